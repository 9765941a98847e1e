#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tw::refservice {

/// What keeps slow or hostile clients from holding the service.
struct ServerLimits
{
    /// The request line and every header must have arrived within this time.
    std::chrono::milliseconds headerDeadline{10000};
    /// Request line and headers together, in bytes.
    std::size_t maxHeaderBytes = 32 * 1024;
    /// How long a kept connection waits for its next request.
    std::chrono::milliseconds idleTimeout{5000};
    /// The whole body must have arrived within this time after the headers.
    std::chrono::milliseconds bodyDeadline{60000};
    /// The client must have taken each answer within this time.
    std::chrono::milliseconds writeDeadline{30000};
    /// How long a refused body is still read and thrown away after the answer,
    /// so that the client sees the answer rather than a reset.
    std::chrono::milliseconds drainTime{2000};
    std::size_t maxRequestsPerConnection = 100;
    /// Open connections from one client address; more are answered 503 at once.
    std::size_t maxConnectionsPerClient = 32;
    /// Open connections in all; each is served by a thread of its own.
    std::size_t maxConnections = 1024;
    /// A thread left without a connection for this long ends.
    std::chrono::milliseconds idleThreadTime{30000};
    /// Bytes of answers built for requests and not yet taken by their
    /// clients, all connections together, each shared buffer counted once
    /// however many clients are taking it; past it, answers are 503.
    std::size_t maxHeldAnswerBytes = 128 * 1024 * 1024;
    /// The system's send buffer of each connection: what a client that does
    /// not read can hold besides the answer's shared bytes.
    int sendBufferBytes = 256 * 1024;
    /// At the connection limit, a new client takes the place of the
    /// connection that has waited longest for its client, once it has
    /// waited this long (a client that does not read, or an idle one).
    std::chrono::milliseconds pushOutAfter{1000};
};

/// An answer's body that other answers share (a kept answer): the owner
/// keeps the bytes alive. The connection layer sends it in slices straight
/// from the shared buffer as the client takes them; elsewhere it is an
/// ordinary content provider.
struct SharedBytes
{
    std::shared_ptr<const void> owner;
    std::string_view bytes;

    bool operator()(std::size_t offset, std::size_t length, httplib::DataSink& sink) const;
};

/// Makes `bytes` (kept alive by `owner`) the answer's body, without copying them.
void setSharedContent(httplib::Response& response, std::shared_ptr<const void> owner, std::string_view bytes,
                      const std::string& type);

/// The key under which connections of one client count: its address, or for
/// IPv6 its /64 network (what one subscriber is usually given).
std::string clientSlotKey(const std::string& address);

/// What a route does with a body larger than it declared.
enum class Oversize {
    Refuse,      ///< 413 before any of the body is read
    RouteAnswers ///< the route reads up to its limit and answers in its own way
};

/// The service's HTTP server: cpp-httplib's routing and handlers on a
/// connection layer of our own. Each connection has a thread; the request line
/// and headers have a total deadline and a size limit; a body is read only on
/// routes that declared one (acceptBody), never past the size they declared
/// and never before the route's handler asks for it (a client that sent
/// "Expect: 100-continue" is told to go on only then); connections per client
/// address are limited; kept connections wait a bounded time; TCP_NODELAY is
/// set on every connection. Answers are written as the client takes them,
/// from one buffer per answer that connections share (see SharedBytes);
/// at the connection limit, the connection that has waited longest for its
/// client makes room for a new one.
///
/// The pre-routing, post-routing and 100-continue hooks are this class's own.
class HttpServer : public httplib::Server
{
public:
    explicit HttpServer(ServerLimits limits = {});
    ~HttpServer() override;
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    /// Lets requests of `method` on paths that match `pattern` (the route's
    /// own pattern) carry a body of at most `maxBytes`. Requests with a body
    /// on any other route are refused with 413 before a byte of it is read.
    void acceptBody(const std::string& method, const std::string& pattern, std::size_t maxBytes,
                    Oversize oversize = Oversize::Refuse);

    /// Binds and listens on host:port (port 0: a free port); the port, or -1.
    int bindTo(const std::string& host, int port);
    /// Serves until requestStop(); false when accepting failed for good.
    bool serve();
    /// Stops accepting and ends idle connections; requests being answered
    /// finish. Safe from any thread.
    void requestStop();

    const ServerLimits& limits() const { return m_limits; }

    /// When the request being answered on the calling thread began to arrive
    /// (for the access log's durations); the current time off a connection.
    static std::chrono::steady_clock::time_point requestStart();

    // The hooks are taken by the connection layer.
    Server& set_pre_routing_handler(HandlerWithResponse) = delete;
    Server& set_post_routing_handler(Handler) = delete;
    Server& set_expect_100_continue_handler(Expect100ContinueHandler) = delete;

private:
    struct BodyRule
    {
        std::string method;
        std::regex pattern;
        std::size_t maxBytes;
        Oversize oversize;
    };
    struct Job
    {
        int fd;
        std::string client;
        std::string slot; // clientSlotKey(client)
        int port;
    };
    class Connection;
    /// The connection the current thread serves, for the routing hooks.
    static thread_local Connection* s_connection;

    const BodyRule* bodyRule(const httplib::Request& request) const;
    HandlerResponse admit(Connection& connection, const httplib::Request& request,
                          httplib::Response& response) const;
    enum class Admission { Admitted, ClientFull, ServerFull };
    /// Counts a new connection of `client`; `overLimit` lets it past the
    /// total while a pushed-out connection ends.
    Admission admitClient(const std::string& client, bool overLimit = false);
    void releaseClient(const std::string& client);
    /// Ends the connection that has waited longest for its client (at least
    /// pushOutAfter); false when none has.
    bool pushOutLongestWaiting();
    /// Counts an answer's shared bytes until the last client taking them has
    /// them; false when they would pass maxHeldAnswerBytes.
    bool holdAnswer(const void* owner, std::size_t bytes);
    void releaseAnswer(const void* owner);
    void dispatch(Job job);
    void work();
    void serveConnection(const Job& job);

    ServerLimits m_limits;
    std::vector<BodyRule> m_bodyRules;
    int m_listenFd = -1;
    int m_wakeFd = -1;
    std::atomic<bool> m_stopping{false};

    std::mutex m_clientsMutex;
    std::map<std::string, std::size_t> m_clients;
    std::size_t m_open = 0;

    std::mutex m_jobsMutex;
    std::condition_variable m_jobsReady;
    std::deque<Job> m_jobs;
    std::map<std::thread::id, std::thread> m_workers;
    /// Threads that ended on their own, joined by the next dispatch.
    std::vector<std::thread::id> m_endedWorkers;
    std::size_t m_idleWorkers = 0;
    /// Kept open so that a client can still be told "503" when descriptors run out.
    int m_spareFd = -1;
    struct HeldAnswer
    {
        std::size_t bytes = 0;
        std::size_t takers = 0;
    };
    std::mutex m_heldMutex;
    std::unordered_map<const void*, HeldAnswer> m_heldAnswers;
    std::size_t m_heldAnswerBytes = 0;
    /// Connections being served, for pushOutLongestWaiting.
    std::mutex m_liveMutex;
    std::vector<Connection*> m_live;

    void joinEndedWorkers();
    void refuseWithoutDescriptors();
};

/// How reading a body through a content reader ended.
enum class BodyRead { Complete, TooLarge, Broken };

/// Reads a request body of at most `maxBytes` into `body`, stopping at the
/// first byte past it.
BodyRead readBody(const httplib::ContentReader& reader, std::size_t maxBytes, std::string* body);

} // namespace tw::refservice
