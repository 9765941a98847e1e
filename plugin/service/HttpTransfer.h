#pragma once

#include "plugin/service/TWURLConnection.h"
#include "protocol/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;

namespace tw {

// Bounds on what a peer may make the transfer hold before the body.
inline constexpr qsizetype kMaxResponseHeadBytes = 64 * 1024;
inline constexpr int kMaxResponseHeaderFields = 200;
inline constexpr int kMaxRedirections = 5;

// One HTTP request on libcurl, driven by the calling thread's event loop: the
// library's sockets are watched by socket notifiers and its time-outs by a
// timer of this thread, so nothing of the transfer runs anywhere else (the
// library's name lookup thread is detached at a cancellation and only
// finishes its lookup).
//  - The request is sent once, over a connection of its own that is never
//    kept or reused; a connection that breaks after it was sent is a failure,
//    never a reason to send it again.
//  - The head of each answer is bounded (kMaxResponseHeadBytes and
//    kMaxResponseHeaderFields); a peer sending more is refused at once.
//  - A compressed body (gzip, zlib or raw deflate) is inflated piece by piece
//    as it arrives, so the receiver sees (and can stop) the decompressed
//    size as it grows.
//  - Redirections are followed here, not by the library, and only within the
//    origin of the first address (scheme, host and port), so the request and
//    its credentials never go anywhere else.
//  - Proxies come from the environment (http_proxy, https_proxy, all_proxy,
//    no_proxy); an https address goes through a proxy by CONNECT.
//  - Certificates are verified against the system's store (or the file and
//    folder that SSL_CERT_FILE and SSL_CERT_DIR name).
// The object must live on the thread that uses it; the handlers run there.
class HttpTransfer
{
public:
    struct Handlers
    {
        // A response head; the body of an earlier one is void after it.
        std::function<void(const TWURLResponse&)> response;
        // Decompressed body bytes; false asks the transfer to stop reading.
        std::function<bool(QByteArrayView)> data;
        std::function<void()> finished;
        // The failure and the address it happened at (without any password).
        std::function<void(const Error&, const QString& failingURLString)> failed;
    };

    HttpTransfer(const TWURLRequest& request, Handlers handlers);
    ~HttpTransfer();
    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;

    void start();
    // Stops at once: the connection is dropped and no handler runs any more.
    void cancel();

    // The origin of an address, "scheme://host:port", for comparing.
    static QString originOf(const QUrl& url);

private:
    struct Watch;

    void startHop();
    void endHop();
    void socketReady(int fd, int events);
    void drive(int fd, int events);
    void hopDone(int code);
    void complete();
    void fail(ErrorCode code, const QString& description);

    // Callbacks of the library.
    static size_t onHeader(char* bytes, size_t size, size_t count, void* self);
    static size_t onData(char* bytes, size_t size, size_t count, void* self);
    static int onSocket(void* easy, int fd, int what, void* self, void* watch);
    static int onTimer(void* multi, long milliseconds, void* self);

    size_t headerLine(QByteArrayView raw);
    bool headEnded();

    const TWURLRequest m_request;
    const Handlers m_handlers;
    const QString m_origin;
    QUrl m_url;
    QByteArray m_method;
    QByteArray m_body;
    int m_redirections = 0;
    bool m_done = false;

    void* m_multi = nullptr;
    void* m_easy = nullptr;
    void* m_headerList = nullptr;
    QTimer m_timer;
    std::map<int, std::unique_ptr<Watch>> m_watches;
    // Watches of sockets the library has given up, disabled and deleted
    // with the transfer rather than inside their own signal handlers.
    std::vector<std::unique_ptr<Watch>> m_retired;
    std::vector<char> m_errorText;

    // The answer of the current hop.
    TWURLResponse m_head;
    qsizetype m_headBytes = 0;
    bool m_headDone = false;
    bool m_bodyStarted = false;
    // Why a callback stopped the transfer: the failure to report, or a
    // redirection to follow.
    std::optional<Error> m_stopFailure;
    std::optional<QUrl> m_redirectTo;
    bool m_stoppedByReceiver = false;
};

} // namespace tw
