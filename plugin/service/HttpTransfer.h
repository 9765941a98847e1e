#pragma once

#include "plugin/service/TWURLConnection.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QList>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>
#include <vector>

class QTcpSocket;
typedef struct z_stream_s z_stream;

namespace tw {

// Bounds on what a peer may make the transfer hold before the body.
inline constexpr qsizetype kMaxResponseHeadBytes = 64 * 1024;
inline constexpr int kMaxResponseHeaderFields = 200;
inline constexpr int kMaxRedirections = 5;

// One HTTP/1.1 request over a connection of its own, driven by the calling
// thread's event loop and by nothing else: no thread of the transport's own
// outlives a cancellation.
//  - The request is written once. A connection that breaks after it was sent
//    is a failure, never a reason to send it again.
//  - The head of each answer is bounded (kMaxResponseHeadBytes and
//    kMaxResponseHeaderFields); a peer sending more is refused at once.
//  - A compressed body is inflated piece by piece as it arrives, so the
//    receiver sees (and can stop) the decompressed size as it grows.
//  - Redirections are followed only within the origin of the first address
//    (scheme, host and port), so the request and its credentials never go
//    anywhere else.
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
        std::function<void(const TWError&)> failed;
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
    enum class Framing { None, Length, Chunked, UntilClose };
    enum class ChunkState { Size, Data, DataEnd, Trailer };

    void startHop();
    void resolveThenConnect();
    void connectToNextAddress();
    void sendRequest();
    void readAvailable();
    void processInput();
    bool parseHead();
    bool consumeBody();
    bool deliver(const char* bytes, qsizetype size);
    void endOfStream();
    void socketFailed();
    void complete();
    void fail(int code, const QString& description);

    const TWURLRequest m_request;
    const Handlers m_handlers;
    const QString m_origin;
    QUrl m_url;
    QByteArray m_method;
    QByteArray m_body;
    int m_redirections = 0;
    bool m_done = false;
    bool m_requestSent = false;

    struct Resolution;
    std::shared_ptr<Resolution> m_resolution;
    QTimer m_resolutionPoll;
    QList<QHostAddress> m_addresses;
    int m_nextAddress = 0;

    std::unique_ptr<QTcpSocket> m_socket;
    // Sockets of earlier hops, deleted with the transfer rather than inside
    // their own signal handlers.
    std::vector<std::unique_ptr<QTcpSocket>> m_retired;

    QByteArray m_input;
    qsizetype m_scanFrom = 0;
    bool m_headDone = false;
    Framing m_framing = Framing::None;
    qint64 m_remaining = 0;
    ChunkState m_chunkState = ChunkState::Size;
    qsizetype m_trailerBytes = 0;
    std::unique_ptr<z_stream> m_inflater;
    bool m_inflaterEnded = false;
};

} // namespace tw
