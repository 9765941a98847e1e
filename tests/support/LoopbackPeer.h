#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QVariant>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace tw::test {

// A scriptable HTTP peer on 127.0.0.1 (a free port chosen by the system),
// served from its own thread. It records every request and answers as told,
// per path or for every path. The destructor stops it promptly, also while
// a handler is holding a request without answering.
//
//   LoopbackPeer peer;
//   peer.answerWith(LoopbackPeer::Response::xmlPlist(QVariantMap{{"result", "ok"}}));
//   ... askService(peer.url("/list"), ...) ...
//   EXPECT_EQ(peer.requests().at(0).body, "login=bob");
class LoopbackPeer
{
public:
    using Milliseconds = std::chrono::milliseconds;

    struct Request
    {
        QByteArray method;
        QByteArray path; // without the query
        QByteArray query;
        QByteArray body; // as received
        QList<QPair<QByteArray, QByteArray>> headers;

        // The value of the first header field of that name (any case).
        QByteArray header(const QByteArray& name) const;
        bool hasHeader(const QByteArray& name) const;
        // The body read as a form: "name=value" pairs joined by "&", the
        // values percent-decoded ("+" stays "+").
        QMap<QString, QString> formFields() const;
    };

    struct Response
    {
        enum class Mode {
            Complete,     // status, header fields and the whole body
            NeverAnswer,  // read the request, then hold it until the peer stops
            Drip,         // announce the whole body, then send it a chunk per interval
            CloseMidBody, // announce the whole body, send its first half, close
        };

        Mode mode = Mode::Complete;
        int status = 200;
        QByteArray contentType;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers; // extra header fields
        QByteArray redirectPath;                      // answer with a redirection to this path of the peer
        Milliseconds delay{0};                        // wait this long before answering
        Milliseconds dripInterval{50};                // Drip: pause before each chunk
        int dripChunkBytes = 1;                       // Drip: bytes per chunk

        static Response xmlPlist(const QVariant& value);
        static Response binaryPlist(const QVariant& value);
        static Response bytes(const QByteArray& body,
                              const QByteArray& contentType = "application/octet-stream", int status = 200);
        static Response empty();
        static Response htmlErrorPage(int status = 500);
        static Response redirect(const QByteArray& path, int status = 307);
        static Response neverAnswer();
        static Response drip(const QByteArray& body, Milliseconds interval, int chunkBytes = 1);
        static Response closeMidBody(const QByteArray& body);

        // The same answer, given after `delay`.
        Response after(Milliseconds pause) const;
        // The same answer with one more header field.
        Response withHeader(const QByteArray& name, const QByteArray& value) const;
    };

    using Handler = std::function<Response(const Request&)>;

    struct Options
    {
        // Keep connections open between requests. Off by default: every
        // answer then closes its connection, so the peer stops at once.
        // With it on, stopping can take up to a second.
        bool keepAlive = false;
        // Serve HTTPS with this certificate and private key (PEM files)
        // instead of plain HTTP.
        QString certificatePath{};
        QString privateKeyPath{};
        // Requests served at once; 0 keeps the server's default pool (a few
        // threads on a small machine), too few for a client that sends many.
        int threads = 0;
    };

    LoopbackPeer();
    explicit LoopbackPeer(const Options& options);
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    bool isListening() const { return m_port > 0; }
    int port() const { return m_port; }
    // "http://127.0.0.1:<port><path>", or "https://..." when serving HTTPS
    QString url(const QString& path = QStringLiteral("/")) const;

    // The answer for every path without an answer or handler of its own.
    void answerWith(const Response& response);
    void answerWith(const QByteArray& path, const Response& response);
    void setHandler(const QByteArray& path, Handler handler);

    // Every request so far, in the order they arrived. Thread-safe.
    QList<Request> requests() const;
    int requestCount() const;
    void clearRequests();

    // A port on 127.0.0.1 where nothing listens: connecting is refused.
    static int closedPort();

private:
    void serve(const httplib::Request& request, httplib::Response& response);
    Handler handlerFor(const QByteArray& path) const;
    // Waits `duration`, or less when the peer stops; false when it stopped.
    bool pause(Milliseconds duration);
    void waitUntilStopped();

    std::unique_ptr<httplib::Server> const m_server;
    std::thread m_thread;
    int m_port = 0;
    bool m_secure = false;

    mutable std::mutex m_mutex;
    std::condition_variable m_stopCondition;
    bool m_stopping = false;
    QList<Request> m_requests;
    std::map<QByteArray, Handler> m_handlers;
    Handler m_defaultHandler;
};

} // namespace tw::test
