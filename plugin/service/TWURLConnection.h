#pragma once

#include "protocol/Result.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <optional>

namespace tw {

// The time-out of every service request: it bounds the whole exchange.
inline constexpr double kServiceRequestTimeout = 15.0;

// The largest answer body kept in memory. A longer body is cut off at this
// size plus one byte, so that a reader can tell it was cut off.
inline constexpr qint64 kMaxAnswerBytes = qint64(16) * 1024 * 1024;

// Error codes of the platform's URL loading that the transport reports.
namespace URLError {
inline constexpr int Unknown = -1;
inline constexpr int Cancelled = -999;
inline constexpr int TimedOut = -1001;
inline constexpr int UnsupportedURL = -1002;
inline constexpr int CannotFindHost = -1003;
inline constexpr int CannotConnectToHost = -1004;
inline constexpr int NetworkConnectionLost = -1005;
inline constexpr int HTTPTooManyRedirects = -1007;
// A redirection to another origin, which is not followed.
inline constexpr int RedirectRefused = -1010;
// An answer whose head or framing breaks the protocol or our bounds.
inline constexpr int BadServerResponse = -1011;
inline constexpr int NotConnectedToInternet = -1009;
inline constexpr int SecureConnectionFailed = -1200;
inline constexpr int ServerCertificateUntrusted = -1202;
} // namespace URLError

// A request as the service client builds it.
struct TWURLRequest
{
    enum class CachePolicy {
        UseProtocolCachePolicy = 0,
        // Every request reaches the server; no local cache is read or written.
        ReloadIgnoringLocalCacheData = 1,
    };

    QUrl url;
    CachePolicy cachePolicy = CachePolicy::ReloadIgnoringLocalCacheData;
    double timeoutInterval = kServiceRequestTimeout; // seconds, bounds the whole exchange
    QByteArray method = "GET";
    QByteArray body;
    // Longer bodies are cut off (see kMaxAnswerBytes).
    qint64 maximumBodySize = kMaxAnswerBytes;

    static TWURLRequest requestWithURL(const QUrl& url, CachePolicy cachePolicy, double timeoutInterval);
};

// The head of the last response the transport delivered.
struct TWURLResponse
{
    QUrl url;
    int statusCode = 0;
    QList<QPair<QByteArray, QByteArray>> headerFields;
};

// A failure the transport reported.
struct TWError
{
    int code = URLError::Unknown;
    QString localizedDescription;
    QString failingURLString; // without any password part
};

// The synchronous exchange. It waits by running the calling thread's event
// loop, so it works on the main thread and on any other thread, including one
// that Qt did not start, as long as the process has a QCoreApplication. The
// transfer itself (HttpTransfer, on libcurl) sends the request once, through
// the environment's proxy if any, bounds the answer's head, inflates a
// compressed body as it arrives and follows redirections within the first
// address's origin only; at the deadline nothing of it runs on.
class TWURLConnection
{
public:
    // Sends `request` and waits until the answer is complete, the transport
    // fails, or `request.timeoutInterval` seconds have passed since the start.
    //  - complete: the body (possibly empty).
    //  - failure: logs "Connection failed! Error - <description> <address>"
    //    and gives the transport's error, its code from the URL error table.
    //  - deadline: cancels the transfer, drops the partial body and gives
    //    Cancelled; nothing is logged.
    //  - no transfer possible (invalid address, no application object):
    //    Cancelled as well, without any network traffic.
    //  - body longer than request.maximumBodySize (after decompression):
    //    cancels the transfer as soon as it grows beyond, and gives the
    //    first maximumBodySize + 1 bytes.
    // `response`, when given, receives the last response head, also after a
    // failure or the deadline.
    static Result<QByteArray> send(const TWURLRequest& request,
                                   std::optional<TWURLResponse>* response = nullptr);

    // The same exchange in the platform's terms: the body, or nothing with
    // the transport's failure in `error` (which stays empty at the deadline
    // and when no transfer was possible). Either place may be null.
    static std::optional<QByteArray> sendSynchronousRequest(const TWURLRequest& request,
                                                            std::optional<TWURLResponse>* response,
                                                            std::optional<TWError>* error);

    // Whether the transport can carry `url` at all: http or https with a host.
    static bool canHandleURL(const QUrl& url);

private:
    TWURLConnection() = default;
    Result<QByteArray> transfer(const TWURLRequest& request);
    std::optional<QByteArray> sendRequest(const TWURLRequest& request, std::optional<TWURLResponse>* response,
                                          std::optional<TWError>* error);

    QByteArray m_receivedData;
    std::optional<TWError> m_error;
    std::optional<TWURLResponse> m_response;
    bool m_isWaitingForCompletion = false;
    bool m_cancelled = false; // cancelled by us: at the deadline or for size
    bool m_cutOff = false;    // the body outgrew maximumBodySize
};

} // namespace tw
