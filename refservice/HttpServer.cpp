#include "refservice/HttpServer.h"

#include "refservice/RequestHead.h"
#include "refservice/Text.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tw::refservice {

namespace {

using Clock = std::chrono::steady_clock;

std::string lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

void refuse(httplib::Response& response, int status, const char* message)
{
    response.status = status;
    response.set_header("Connection", "close");
    response.set_content(std::string(message) + "\n", "text/plain; charset=utf-8");
}

/// The address of a peer as text ("127.0.0.1", "::1"); IPv4 seen through an
/// IPv6 socket counts as the IPv4 address.
std::string addressText(const sockaddr_storage& address, int* port)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        *port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        *port = ntohs(v6.sin6_port);
        if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr))
            inet_ntop(AF_INET, &v6.sin6_addr.s6_addr[12], text, sizeof text);
        else
            inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    }
    return text;
}

constexpr char kBusyAnswer[] = "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\n"
                               "Retry-After: 5\r\nCache-Control: no-store\r\n"
                               "Content-Type: text/plain; charset=utf-8\r\n"
                               "Content-Length: 40\r\n\r\nToo many connections from your address.\n";
constexpr char kNoDescriptorsAnswer[] =
    "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\n"
    "Retry-After: 5\r\nCache-Control: no-store\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "Content-Length: 44\r\n\r\nThe service has too many connections open.\n";

void sendAndClose(int fd, const char* answer, std::size_t size)
{
    ssize_t sent = ::send(fd, answer, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    static_cast<void>(sent);
    ::close(fd);
}

/// Follows the framing of a chunked body as its bytes are handed out, so that
/// reading never passes its end and its decoded size is known as it streams.
class ChunkedFraming
{
public:
    enum class State { Size, Extension, SizeEnd, Data, DataCr, DataLf, FinalCr, FinalLf, Done, Bad };

    explicit ChunkedFraming(std::size_t limit) : m_limit(limit) {}

    /// How many bytes may be read next without passing the body's end or the limit.
    std::size_t nextReadLimit() const
    {
        return m_state == State::Data ? std::min(m_remaining, m_limit - m_decoded) : 1;
    }
    /// True when the body goes on past the limit.
    bool exceeded() const { return m_state == State::Data && m_decoded == m_limit; }

    void feed(const char* data, std::size_t size)
    {
        for (std::size_t i = 0; i < size && m_state != State::Bad; ++i) {
            const char c = data[i];
            switch (m_state) {
            case State::Size:
                if (int digit = hexValue(c); digit >= 0 && m_digits < 15) {
                    m_size = m_size * 16 + static_cast<std::size_t>(digit);
                    ++m_digits;
                } else if (m_digits > 0 && (c == ';' || c == ' ' || c == '\t')) {
                    m_state = State::Extension;
                } else if (m_digits > 0 && c == '\r') {
                    m_state = State::SizeEnd;
                } else {
                    m_state = State::Bad;
                }
                break;
            case State::Extension:
                if (c == '\r')
                    m_state = State::SizeEnd;
                else if (c == '\n' || ++m_extension > 256)
                    m_state = State::Bad;
                break;
            case State::SizeEnd:
                if (c != '\n') {
                    m_state = State::Bad;
                } else if (m_size == 0) {
                    m_state = State::FinalCr;
                } else {
                    m_remaining = m_size;
                    m_state = State::Data;
                }
                break;
            case State::Data: {
                // The caller never hands out more than nextReadLimit() here.
                const std::size_t take = std::min(m_remaining, size - i);
                m_remaining -= take;
                m_decoded += take;
                i += take - 1;
                if (m_remaining == 0)
                    m_state = State::DataCr;
                break;
            }
            case State::DataCr:
                m_state = c == '\r' ? State::DataLf : State::Bad;
                break;
            case State::DataLf:
                if (c == '\n') {
                    m_state = State::Size;
                    m_size = 0;
                    m_digits = 0;
                    m_extension = 0;
                } else {
                    m_state = State::Bad;
                }
                break;
            case State::FinalCr:
                m_state = c == '\r' ? State::FinalLf : State::Bad;
                break;
            case State::FinalLf:
                m_state = c == '\n' ? State::Done : State::Bad;
                break;
            case State::Done:
            case State::Bad:
                m_state = State::Bad;
                break;
            }
        }
    }

    bool done() const { return m_state == State::Done; }
    bool bad() const { return m_state == State::Bad; }
    /// After the last chunk: the trailer section, then the empty line.
    bool atEnd() const { return m_state == State::FinalCr || m_state == State::FinalLf; }
    /// The next byte of the empty line that ends the body.
    char endByte() const { return m_state == State::FinalCr ? '\r' : '\n'; }

private:
    std::size_t m_limit;
    State m_state = State::Size;
    std::size_t m_size = 0;
    int m_digits = 0;
    int m_extension = 0;
    std::size_t m_remaining = 0;
    std::size_t m_decoded = 0;
};

/// Marks a connection as waiting for its client while in scope.
class WaitingMark
{
public:
    explicit WaitingMark(std::atomic<Clock::rep>& since) : m_since(since)
    {
        m_since = Clock::now().time_since_epoch().count();
    }
    ~WaitingMark() { m_since = 0; }
    WaitingMark(const WaitingMark&) = delete;
    WaitingMark& operator=(const WaitingMark&) = delete;

private:
    std::atomic<Clock::rep>& m_since;
};

} // namespace

bool SharedBytes::operator()(std::size_t offset, std::size_t length, httplib::DataSink& sink) const
{
    constexpr std::size_t kSlice = 64 * 1024;
    return offset <= bytes.size() &&
           sink.write(bytes.data() + offset, std::min({length, kSlice, bytes.size() - offset}));
}

void setSharedContent(httplib::Response& response, std::shared_ptr<const void> owner, std::string_view bytes,
                      const std::string& type)
{
    response.set_content_provider(bytes.size(), type, SharedBytes{std::move(owner), bytes});
}

/// One client connection as the request reader sees it: the stream that
/// cpp-httplib reads requests from and writes answers to, with the deadline,
/// size and framing of the request at hand.
class HttpServer::Connection final : public httplib::Stream
{
public:
    enum class Framing { None, Length, Chunked };

    Connection(int fd, int wakeFd, const ServerLimits& limits, std::string client, int port)
        : m_fd(fd), m_wakeFd(wakeFd), m_limits(limits), m_client(std::move(client)), m_port(port)
    {
    }

    /// When the current request began (its first byte was at hand).
    Clock::time_point started() const { return m_started; }

    /// Waits for the first byte of a next request on a kept connection.
    bool waitForRequest()
    {
        if (m_begin < m_end)
            return true;
        m_deadline = Clock::now() + m_limits.idleTimeout;
        return waitReadable(m_deadline, true) && fill() > 0;
    }

    /// The request line and headers must be complete by `deadline`.
    void beginRequest(Clock::time_point deadline)
    {
        m_started = Clock::now();
        m_phase = Phase::Head;
        m_deadline = deadline;
        m_head.clear();
        m_headAt = 0;
        m_headFacts = {};
        m_trailerSkipped = false;
        m_framing = Framing::None;
        m_chunked.reset();
        m_length = 0;
        m_consumed = 0;
        m_limit = 0;
        m_refusal = 0;
        m_stopped = false;
        m_headRefused = false;
        m_continuePending = false;
        m_answering = false;
    }

    enum class HeadRead { Complete, Malformed, TooLarge, Ended };

    /// Reads the request line and headers whole, before the HTTP library
    /// sees any of them, and checks them (see checkRequestHead); what the
    /// library then reads is the checked head. `reason` says what is wrong
    /// with a malformed one.
    HeadRead readHead(std::string* reason)
    {
        std::string raw;
        for (;;) {
            if (m_begin == m_end) {
                if (!waitReadable(m_deadline, true) || fill() <= 0)
                    return HeadRead::Ended;
            }
            const char c = m_buffer[m_begin++];
            if (c == '\n' && (raw.empty() || raw.back() != '\r')) {
                // A bare line feed: nothing that follows can be framed safely.
                *reason = "A line of the request ends without CR LF.";
                m_headRefused = true;
                return HeadRead::Malformed;
            }
            raw += c;
            if (raw == "\r\n") {
                raw.clear(); // an empty line before the request line
                continue;
            }
            if (raw.size() >= 4 && raw.compare(raw.size() - 4, 4, "\r\n\r\n") == 0)
                break;
            if (raw.size() >= m_limits.maxHeaderBytes) {
                m_headRefused = true;
                return HeadRead::TooLarge;
            }
        }
        *reason = checkRequestHead(raw, &m_head, &m_headFacts);
        if (!reason->empty()) {
            m_headRefused = true;
            return HeadRead::Malformed;
        }
        return HeadRead::Complete;
    }

    /// Answers a request the HTTP library never saw; the connection then ends.
    void refuseHead(int status, const std::string& message)
    {
        const std::string body = message + "\n";
        const std::string answer = "HTTP/1.1 " + std::to_string(status) +
                                   (status == 400 ? " Bad Request" : " Error") +
                                   "\r\nConnection: close\r\nCache-Control: no-store\r\n"
                                   "Content-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                                   std::to_string(body.size()) + "\r\n\r\n" + body;
        m_phase = Phase::Head;
        write(answer.data(), answer.size());
    }

    /// Takes the answer's body from the library, to be sent from its shared
    /// buffer after the head (see sendBody), and counts it against the
    /// server's total until it is sent; false when that is full.
    bool takeBody(HttpServer& server, const httplib::Request& request, httplib::Response& response)
    {
        SharedBytes body;
        if (const auto* shared = response.content_provider_.target<SharedBytes>()) {
            body = *shared;
        } else if (!response.body.empty()) {
            auto owned = std::make_shared<const std::string>(std::move(response.body));
            body.bytes = *owned;
            body.owner = std::move(owned);
        } else {
            return true;
        }
        response.body.clear();
        response.content_provider_ = nullptr;
        // The length stays for the access log; the head already carries it.
        response.content_length_ = body.bytes.size();
        if (request.method == "HEAD" || body.bytes.empty())
            return true;
        if (!server.holdAnswer(body.owner.get(), body.bytes.size()))
            return false;
        m_server = &server;
        m_body = std::move(body);
        return true;
    }

    /// Writes the body taken by takeBody, as the client takes it.
    bool sendBody()
    {
        constexpr std::size_t kSlice = 64 * 1024;
        const std::string_view bytes = m_body.bytes;
        for (std::size_t at = 0; at < bytes.size() && !m_failed; at += kSlice)
            write(bytes.data() + at, std::min(kSlice, bytes.size() - at));
        return !m_failed;
    }

    /// The answer was written (or will never be).
    void releaseAnswer()
    {
        if (m_body.owner)
            m_server->releaseAnswer(m_body.owner.get());
        m_body = {};
    }

    /// How long the connection has waited for its client (to send or to
    /// take bytes); zero while it is not waiting.
    Clock::duration waiting() const
    {
        const auto since = m_waitingSince.load();
        return since ? Clock::now().time_since_epoch() - Clock::duration(since) : Clock::duration::zero();
    }
    /// Ends the connection from another thread: whatever it waits for fails.
    void pushOut() { ::shutdown(m_fd, SHUT_RDWR); }

    /// The client asked for the connection to end after this answer.
    bool closeAsked() const { return m_headFacts.closeAsked; }

    /// The headers are in: reads from here on are the body's, framed as the
    /// headers say. Strips what the connection layer answers itself.
    void beginBody(httplib::Request& request)
    {
        m_phase = Phase::Body;
        m_deadline = Clock::now() + m_limits.bodyDeadline;
        // Ranges would let one request multiply an answer in memory; every
        // answer here is small and whole.
        request.ranges.clear();
        if (request.has_header("Expect")) {
            m_continuePending = lower(request.get_header_value("Expect")) == "100-continue";
            request.headers.erase("Expect");
        }
        const std::size_t lengths = request.get_header_value_count("Content-Length");
        const bool chunkedHeader = request.has_header("Transfer-Encoding");
        if (lengths > 1 || (lengths == 1 && chunkedHeader)) {
            m_refusal = 400;
            return;
        }
        if (chunkedHeader) {
            if (request.get_header_value_count("Transfer-Encoding") != 1 ||
                lower(request.get_header_value("Transfer-Encoding")) != "chunked") {
                m_refusal = 501;
                return;
            }
            m_framing = Framing::Chunked;
        } else if (lengths == 1) {
            const std::string text = request.get_header_value("Content-Length");
            if (text.empty() || text.size() > 18 ||
                !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                m_refusal = 400;
                return;
            }
            m_length = std::stoull(text);
            m_framing = m_length > 0 ? Framing::Length : Framing::None;
        }
        if (m_framing != Framing::None && request.has_header("Content-Encoding") &&
            lower(request.get_header_value("Content-Encoding")) != "identity")
            m_refusal = 415;
    }

    bool hasBody() const { return m_framing != Framing::None; }
    Framing framing() const { return m_framing; }
    std::size_t declaredLength() const { return m_length; }
    int refusal() const { return m_refusal; }

    /// The body may be read, up to `limit` decoded bytes.
    void allowBody(std::size_t limit)
    {
        m_limit = limit;
        if (m_framing == Framing::Chunked)
            m_chunked.emplace(limit);
    }

    /// True when the client may still be sending what was not read: a body
    /// left unread or refused, or headers past their limit.
    bool leftUnread() const
    {
        if (m_failed || m_peerClosed)
            return false;
        if (m_phase == Phase::Head)
            return m_headRefused;
        return m_phase == Phase::Body && (m_refusal != 0 || !bodyComplete());
    }

    /// True when the connection can carry another request: the headers were
    /// read, the body to its end, and nothing failed or was refused.
    bool canContinue() const
    {
        return !m_failed && !m_stopped && m_refusal == 0 && m_phase == Phase::Body && bodyComplete() &&
               !m_headFacts.closeAsked;
    }

    /// Ends the connection. When a body was left unread, the answer is sent
    /// off first and what the client still sends is read and dropped for a
    /// moment, so that closing does not reset the connection under it.
    void close(bool drain)
    {
        if (drain) {
            ::shutdown(m_fd, SHUT_WR);
            const auto until = Clock::now() + m_limits.drainTime;
            char scrap[16 * 1024];
            while (waitReadable(until, false)) {
                ssize_t n = ::recv(m_fd, scrap, sizeof scrap, 0);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                    break;
            }
        }
        ::close(m_fd);
    }

    bool is_readable() const override { return !m_failed; }
    bool is_writable() const override { return !m_failed; }

    ssize_t read(char* ptr, size_t size) override
    {
        if (m_failed || m_stopped)
            return -1;
        if (m_answering)
            return 0;
        if (m_phase == Phase::Head) {
            // The checked head, as readHead left it.
            const std::size_t n = std::min(size, m_head.size() - m_headAt);
            if (n == 0)
                return stop();
            std::memcpy(ptr, m_head.data() + m_headAt, n);
            m_headAt += n;
            return static_cast<ssize_t>(n);
        }
        if (m_phase != Phase::Body || m_framing == Framing::None)
            return 0;
        if (m_continuePending) {
            // The route asked for the body: now the client may send it.
            m_continuePending = false;
            if (!writeContinue())
                return fail();
        }
        if (m_framing == Framing::Length) {
            const std::size_t left = std::min<std::size_t>(m_length - m_consumed, m_limit - m_consumed);
            if (m_consumed >= m_limit && m_consumed < m_length)
                return stop();
            if (left == 0)
                return 0;
            ssize_t n = take(ptr, std::min(size, left));
            if (n > 0)
                m_consumed += static_cast<std::size_t>(n);
            return n;
        }
        if (!m_chunked || m_chunked->exceeded())
            return stop();
        if (m_chunked->bad())
            return stop();
        if (m_chunked->done())
            return 0;
        if (m_chunked->atEnd()) {
            // The library does not read trailer fields: they are read and
            // dropped here, and it is handed the empty line that follows.
            if (!m_trailerSkipped && !(m_trailerSkipped = skipTrailer()))
                return stop();
            *ptr = m_chunked->endByte();
            m_chunked->feed(ptr, 1);
            return 1;
        }
        ssize_t n = take(ptr, std::min(size, m_chunked->nextReadLimit()));
        if (n > 0) {
            m_chunked->feed(ptr, static_cast<std::size_t>(n));
            if (m_chunked->bad())
                return stop();
        }
        return n;
    }

    ssize_t write(const char* ptr, size_t size) override
    {
        if (m_failed)
            return -1;
        if (!m_answering) {
            // From the first byte of an answer the client has a deadline to take it.
            m_answering = true;
            m_writeDeadline = Clock::now() + m_limits.writeDeadline;
        }
        // Whole or not at all, as a blocking socket would: the library does
        // not always go on after a partial write.
        for (std::size_t done = 0; done < size;) {
            ssize_t n = writeSome(ptr + done, size - done);
            if (n <= 0)
                return fail();
            done += static_cast<std::size_t>(n);
        }
        return static_cast<ssize_t>(size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override
    {
        ip = m_client;
        port = m_port;
    }

    void get_local_ip_and_port(std::string& ip, int& port) const override
    {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            ip = addressText(address, &port);
    }

    socket_t socket() const override { return m_fd; }

private:
    enum class Phase { Idle, Head, Body };

    bool bodyComplete() const
    {
        switch (m_framing) {
        case Framing::None:
            return true;
        case Framing::Length:
            return m_consumed == m_length;
        case Framing::Chunked:
            return m_chunked && m_chunked->done();
        }
        return false;
    }

    /// Reads a chunked body's trailer fields up to the empty line that ends
    /// them; false when they are malformed or too long.
    bool skipTrailer()
    {
        std::string line;
        for (std::size_t total = 0; total < 8192; ++total) {
            char c = 0;
            if (take(&c, 1) != 1)
                return false;
            if (c != '\n') {
                line += c;
                continue;
            }
            if (line.empty() || line.back() != '\r')
                return false;
            line.pop_back();
            if (line.empty())
                return true;
            if (line.front() == ' ' || line.front() == '\t' || line.find(':') == std::string::npos)
                return false;
            line.clear();
        }
        return false;
    }

    ssize_t fail()
    {
        m_failed = true;
        return -1;
    }

    ssize_t stop()
    {
        m_stopped = true;
        return -1;
    }

    /// Waits until the socket has bytes to read, the deadline passes or the
    /// server stops (only while idle or reading a request, never while answering).
    bool waitReadable(Clock::time_point until, bool wakeOnStop)
    {
        const WaitingMark mark(m_waitingSince);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            if (left.count() <= 0)
                return false;
            pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
            int ready =
                ::poll(fds, wakeOnStop ? 2 : 1, static_cast<int>(std::min<long long>(left.count(), 60000)));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0 || (wakeOnStop && (fds[1].revents & POLLIN)))
                return false;
            if (ready > 0 && fds[0].revents)
                return true;
        }
    }

    /// Reads what the socket has into the buffer; 0 at the end of the stream.
    ssize_t fill()
    {
        for (;;) {
            ssize_t n = ::recv(m_fd, m_buffer, sizeof m_buffer, 0);
            if (n > 0) {
                m_begin = 0;
                m_end = static_cast<std::size_t>(n);
                return n;
            }
            if (n == 0) {
                m_peerClosed = true;
                return 0;
            }
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (!waitReadable(m_deadline, true))
                    return stop();
                continue;
            }
            return fail();
        }
    }

    /// Hands out up to `size` bytes, from the buffer or the socket, waiting
    /// at most until the phase's deadline.
    ssize_t take(char* ptr, std::size_t size)
    {
        if (size == 0)
            return 0;
        if (m_begin == m_end) {
            if (!waitReadable(m_deadline, true))
                return stop();
            ssize_t n = fill();
            if (n <= 0)
                return n;
        }
        const std::size_t n = std::min(size, m_end - m_begin);
        std::memcpy(ptr, m_buffer + m_begin, n);
        m_begin += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t writeSome(const char* ptr, std::size_t size)
    {
        for (;;) {
            ssize_t n = ::send(m_fd, ptr, size, MSG_NOSIGNAL);
            if (n >= 0)
                return n;
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return fail();
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(m_writeDeadline - Clock::now());
            const WaitingMark mark(m_waitingSince);
            pollfd fd{m_fd, POLLOUT, 0};
            if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0)
                return fail();
        }
    }

    bool writeContinue()
    {
        static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
        m_writeDeadline = Clock::now() + m_limits.writeDeadline;
        for (std::size_t done = 0; done < sizeof kContinue - 1;) {
            ssize_t n = writeSome(kContinue + done, sizeof kContinue - 1 - done);
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    int m_fd;
    int m_wakeFd;
    const ServerLimits& m_limits;
    std::string m_client;
    int m_port;

    char m_buffer[16 * 1024];
    std::size_t m_begin = 0;
    std::size_t m_end = 0;

    Phase m_phase = Phase::Idle;
    Clock::time_point m_deadline;
    Clock::time_point m_writeDeadline;
    std::string m_head; // the checked head, handed to the library
    std::size_t m_headAt = 0;
    RequestHeadFacts m_headFacts;
    bool m_trailerSkipped = false;
    HttpServer* m_server = nullptr;
    SharedBytes m_body;
    std::atomic<Clock::rep> m_waitingSince{0};
    Framing m_framing = Framing::None;
    std::optional<ChunkedFraming> m_chunked;
    std::size_t m_length = 0;
    std::size_t m_consumed = 0;
    std::size_t m_limit = 0;
    int m_refusal = 0;
    /// Reading was stopped by a limit or deadline; an answer can still go out.
    bool m_stopped = false;
    /// The head was refused or too large: what the client still sends is dropped.
    bool m_headRefused = false;
    bool m_continuePending = false;
    bool m_answering = false;
    bool m_failed = false;
    Clock::time_point m_started{};
    bool m_peerClosed = false;
};

thread_local HttpServer::Connection* HttpServer::s_connection = nullptr;

std::chrono::steady_clock::time_point HttpServer::requestStart()
{
    return s_connection ? s_connection->started() : std::chrono::steady_clock::now();
}

std::string clientSlotKey(const std::string& address)
{
    in6_addr v6{};
    if (address.find(':') == std::string::npos || inet_pton(AF_INET6, address.c_str(), &v6) != 1)
        return address;
    std::memset(v6.s6_addr + 8, 0, 8);
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, &v6, text, sizeof text);
    return std::string(text) + "/64";
}

HttpServer::HttpServer(ServerLimits limits) : m_limits(limits)
{
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_spareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    set_keep_alive_max_count(m_limits.maxRequestsPerConnection);
    set_keep_alive_timeout(
        std::max<time_t>(1, std::chrono::duration_cast<std::chrono::seconds>(m_limits.idleTimeout).count()));
    httplib::Server::set_pre_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response) {
            return s_connection ? admit(*s_connection, request, response) : HandlerResponse::Unhandled;
        });
    httplib::Server::set_post_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response) {
            // Answers waiting for slow clients hold memory: past the total, the
            // client is asked to come back rather than the answer kept.
            if (s_connection && !s_connection->takeBody(*this, request, response)) {
                static const std::string kBusy = "The service is busy: try again in a moment.\n";
                response.status = 503;
                response.headers.clear();
                response.set_header("Retry-After", "5");
                response.set_header("Connection", "close");
                response.set_header("Content-Length", std::to_string(kBusy.size()));
                response.set_content(kBusy, "text/plain; charset=utf-8");
            }
            // Every answer says how it may be kept: routes set their own; the
            // rest are checked again each time, and refusals are never kept.
            if (!response.has_header("Cache-Control"))
                response.set_header("Cache-Control", response.status >= 400 ? "no-store" : "no-cache");
            // A connection whose request was not read to its end cannot carry
            // another; the answer says so once.
            if ((s_connection && !s_connection->canContinue()) ||
                response.get_header_value("Connection") == "close") {
                response.headers.erase("Connection");
                response.headers.erase("Keep-Alive");
                response.set_header("Connection", "close");
            }
        });
}

HttpServer::~HttpServer()
{
    requestStop();
    {
        std::lock_guard lock(m_jobsMutex);
        for (const Job& job : m_jobs)
            ::close(job.fd);
        m_jobs.clear();
    }
    m_jobsReady.notify_all();
    for (auto& [id, worker] : m_workers)
        if (worker.joinable())
            worker.join();
    if (m_listenFd >= 0)
        ::close(m_listenFd);
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
    if (m_spareFd >= 0)
        ::close(m_spareFd);
}

void HttpServer::acceptBody(const std::string& method, const std::string& pattern, std::size_t maxBytes,
                            Oversize oversize)
{
    m_bodyRules.push_back({method, std::regex(pattern), maxBytes, oversize});
}

const HttpServer::BodyRule* HttpServer::bodyRule(const httplib::Request& request) const
{
    for (const BodyRule& rule : m_bodyRules)
        if (rule.method == request.method && std::regex_match(request.path, rule.pattern))
            return &rule;
    return nullptr;
}

httplib::Server::HandlerResponse HttpServer::admit(Connection& connection, const httplib::Request& request,
                                                   httplib::Response& response) const
{
    switch (connection.refusal()) {
    case 0:
        break;
    case 415:
        refuse(response, 415, "Request bodies are taken without a content encoding.");
        return HandlerResponse::Handled;
    case 501:
        refuse(response, 501, "Only the chunked transfer encoding is understood.");
        return HandlerResponse::Handled;
    default:
        refuse(response, 400, "The request's length is malformed or given twice.");
        return HandlerResponse::Handled;
    }
    if (!connection.hasBody())
        return HandlerResponse::Unhandled;
    const BodyRule* rule = bodyRule(request);
    if (!rule) {
        refuse(response, 413, "This address takes no request body.");
        return HandlerResponse::Handled;
    }
    if (connection.framing() == Connection::Framing::Length && connection.declaredLength() > rule->maxBytes &&
        rule->oversize == Oversize::Refuse) {
        refuse(response, 413, "The request body is too large.");
        return HandlerResponse::Handled;
    }
    // One byte past the limit lets the route see that the body was larger.
    connection.allowBody(rule->maxBytes + 1);
    return HandlerResponse::Unhandled;
}

int HttpServer::bindTo(const std::string& host, int port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return -1;
    int fd = -1;
    int failure = 0;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0)
            continue;
        int yes = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, 511) != 0) {
            failure = errno;
            ::close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd < 0) {
        // The caller reports why ("Address already in use").
        errno = failure;
        return -1;
    }
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    int bound = -1;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        addressText(address, &bound);
    m_listenFd = fd;
    return bound;
}

bool HttpServer::holdAnswer(const void* owner, std::size_t bytes)
{
    std::lock_guard lock(m_heldMutex);
    auto it = m_heldAnswers.find(owner);
    if (it != m_heldAnswers.end()) {
        ++it->second.takers;
        return true;
    }
    if (m_heldAnswerBytes + bytes > m_limits.maxHeldAnswerBytes && m_heldAnswerBytes > 0)
        return false;
    m_heldAnswers.emplace(owner, HeldAnswer{bytes, 1});
    m_heldAnswerBytes += bytes;
    return true;
}

void HttpServer::releaseAnswer(const void* owner)
{
    std::lock_guard lock(m_heldMutex);
    auto it = m_heldAnswers.find(owner);
    if (it == m_heldAnswers.end() || --it->second.takers > 0)
        return;
    m_heldAnswerBytes -= it->second.bytes;
    m_heldAnswers.erase(it);
}

bool HttpServer::pushOutLongestWaiting()
{
    std::lock_guard lock(m_liveMutex);
    Connection* longest = nullptr;
    Clock::duration most = m_limits.pushOutAfter;
    for (Connection* connection : m_live) {
        const auto waited = connection->waiting();
        if (waited >= most) {
            most = waited;
            longest = connection;
        }
    }
    if (!longest)
        return false;
    // Its thread sees the connection fail and ends it; it leaves the list
    // (under this lock) before its descriptor is closed.
    longest->pushOut();
    m_live.erase(std::find(m_live.begin(), m_live.end(), longest));
    return true;
}

void HttpServer::refuseWithoutDescriptors()
{
    // Out of descriptors: the spare one makes room to accept the client and
    // tell it so, instead of leaving it waiting in the queue unanswered.
    if (m_spareFd < 0)
        m_spareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (m_spareFd < 0)
        return;
    ::close(m_spareFd);
    m_spareFd = -1;
    int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0)
        sendAndClose(fd, kNoDescriptorsAnswer, sizeof kNoDescriptorsAnswer - 1);
    m_spareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

HttpServer::Admission HttpServer::admitClient(const std::string& client, bool overLimit)
{
    std::lock_guard lock(m_clientsMutex);
    std::size_t& count = m_clients[client];
    const bool clientFull = count >= m_limits.maxConnectionsPerClient;
    if (clientFull || (m_open >= m_limits.maxConnections && !overLimit)) {
        if (count == 0)
            m_clients.erase(client);
        return clientFull ? Admission::ClientFull : Admission::ServerFull;
    }
    ++count;
    ++m_open;
    return Admission::Admitted;
}

void HttpServer::releaseClient(const std::string& client)
{
    std::lock_guard lock(m_clientsMutex);
    auto it = m_clients.find(client);
    if (it != m_clients.end() && --it->second == 0)
        m_clients.erase(it);
    --m_open;
}

bool HttpServer::serve()
{
    if (m_listenFd < 0 || m_wakeFd < 0)
        return false;
    bool ok = true;
    while (!m_stopping) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        if (fds[1].revents)
            break;
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        int fd =
            accept4(m_listenFd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            switch (errno) {
            case EMFILE:
            case ENFILE:
                refuseWithoutDescriptors();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            case ENOBUFS:
            case ENOMEM:
                // Out of descriptors or memory for now: let connections end.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            case EBADF:
            case EINVAL:
            case ENOTSOCK:
                std::fprintf(stderr, "tidewell-service: accepting failed: %s\n", std::strerror(errno));
                ok = false;
                break;
            default:
                // The client went away before it was accepted, or a signal came.
                continue;
            }
            break;
        }
        int port = 0;
        std::string client = addressText(peer, &port);
        std::string slot = clientSlotKey(client);
        Admission admission = admitClient(slot);
        // A full service makes room for a client that has none open yet
        // rather than leave it refused behind clients that do not read.
        if (admission == Admission::ServerFull && pushOutLongestWaiting())
            admission = admitClient(slot, true);
        if (admission != Admission::Admitted) {
            sendAndClose(fd, kBusyAnswer, sizeof kBusyAnswer - 1);
            continue;
        }
        int yes = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        if (m_limits.sendBufferBytes > 0)
            setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &m_limits.sendBufferBytes, sizeof m_limits.sendBufferBytes);
        dispatch({fd, std::move(client), std::move(slot), port});
    }
    requestStop();
    m_jobsReady.notify_all();
    {
        std::unique_lock lock(m_jobsMutex);
        auto workers = std::move(m_workers);
        m_workers.clear();
        m_endedWorkers.clear();
        lock.unlock();
        for (auto& [id, worker] : workers)
            if (worker.joinable())
                worker.join();
    }
    ::close(m_listenFd);
    m_listenFd = -1;
    return ok;
}

void HttpServer::requestStop()
{
    if (m_stopping.exchange(true))
        return;
    if (m_wakeFd >= 0) {
        const std::uint64_t one = 1;
        ssize_t written = ::write(m_wakeFd, &one, sizeof one);
        static_cast<void>(written);
    }
    m_jobsReady.notify_all();
}

void HttpServer::joinEndedWorkers()
{
    // Called with m_jobsMutex held; an ended thread has only its return left.
    for (const std::thread::id& id : m_endedWorkers) {
        auto it = m_workers.find(id);
        if (it != m_workers.end()) {
            it->second.join();
            m_workers.erase(it);
        }
    }
    m_endedWorkers.clear();
}

void HttpServer::dispatch(Job job)
{
    std::lock_guard lock(m_jobsMutex);
    joinEndedWorkers();
    m_jobs.push_back(std::move(job));
    // Every open connection has a thread: the number of connections is capped
    // instead, so that slow clients never queue the others behind them.
    if (m_idleWorkers < m_jobs.size()) {
        std::thread worker([this] { work(); });
        const auto id = worker.get_id();
        m_workers.emplace(id, std::move(worker));
    } else {
        m_jobsReady.notify_one();
    }
}

void HttpServer::work()
{
    std::unique_lock lock(m_jobsMutex);
    for (;;) {
        ++m_idleWorkers;
        const bool woken = m_jobsReady.wait_for(lock, m_limits.idleThreadTime,
                                                [this] { return !m_jobs.empty() || m_stopping; });
        --m_idleWorkers;
        if (m_jobs.empty()) {
            // Stopping, or idle for long: the thread ends, and after a burst
            // the service gives its threads back.
            if (!woken && !m_stopping)
                m_endedWorkers.push_back(std::this_thread::get_id());
            return;
        }
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        serveConnection(job);
        releaseClient(job.slot);
        lock.lock();
    }
}

void HttpServer::serveConnection(const Job& job)
{
    Connection connection(job.fd, m_wakeFd, m_limits, job.client, job.port);
    s_connection = &connection;
    {
        std::lock_guard lock(m_liveMutex);
        m_live.push_back(&connection);
    }
    bool drain = false;
    auto deadline = Clock::now() + m_limits.headerDeadline;
    for (std::size_t count = 0; count < m_limits.maxRequestsPerConnection && !m_stopping; ++count) {
        if (count > 0) {
            if (!connection.waitForRequest())
                break;
            deadline = Clock::now() + m_limits.headerDeadline;
        }
        connection.beginRequest(deadline);
        std::string reason;
        const auto head = connection.readHead(&reason);
        if (head == Connection::HeadRead::Ended)
            break;
        if (head != Connection::HeadRead::Complete) {
            connection.refuseHead(400, head == Connection::HeadRead::TooLarge
                                           ? "The request's headers are too large."
                                           : reason);
            drain = connection.leftUnread();
            break;
        }
        bool closed = false;
        const bool last = count + 1 == m_limits.maxRequestsPerConnection;
        bool answered = process_request(connection, last, closed,
                                        [&connection](httplib::Request& r) { connection.beginBody(r); });
        answered = answered && connection.sendBody();
        connection.releaseAnswer();
        if (!answered || closed || !connection.canContinue()) {
            drain = answered && connection.leftUnread();
            break;
        }
    }
    s_connection = nullptr;
    {
        std::lock_guard lock(m_liveMutex);
        if (auto it = std::find(m_live.begin(), m_live.end(), &connection); it != m_live.end())
            m_live.erase(it);
    }
    connection.close(drain);
}

BodyRead readBody(const httplib::ContentReader& reader, std::size_t maxBytes, std::string* body)
{
    bool tooLarge = false;
    const bool complete = reader([&](const char* data, std::size_t length) {
        if (length > maxBytes - body->size()) {
            tooLarge = true;
            return false;
        }
        body->append(data, length);
        return true;
    });
    if (tooLarge)
        return BodyRead::TooLarge;
    return complete ? BodyRead::Complete : BodyRead::Broken;
}

} // namespace tw::refservice
