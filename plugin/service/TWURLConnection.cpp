#include "plugin/service/TWURLConnection.h"

#include "platform/LogCategories.h"
#include "platform/SystemLog.h"
#include "plugin/service/HttpTransfer.h"
#include "plugin/service/URLErrorTable.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <memory>

namespace tw {

namespace {

QString addressForDisplay(const QUrl& url)
{
    return url.toString(QUrl::RemovePassword);
}

} // namespace

TWURLRequest TWURLRequest::requestWithURL(const QUrl& url, CachePolicy cachePolicy, double timeoutInterval)
{
    TWURLRequest request;
    request.url = url;
    request.cachePolicy = cachePolicy;
    request.timeoutInterval = timeoutInterval;
    return request;
}

bool TWURLConnection::canHandleURL(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

Result<QByteArray> TWURLConnection::send(const TWURLRequest& request, std::optional<TWURLResponse>* response)
{
    TWURLConnection connection;
    Result<QByteArray> body = connection.transfer(request);
    if (response)
        *response = connection.m_response;
    return body;
}

std::optional<QByteArray> TWURLConnection::sendSynchronousRequest(const TWURLRequest& request,
                                                                  std::optional<TWURLResponse>* response,
                                                                  std::optional<TWError>* error)
{
    if (response)
        response->reset();
    if (error)
        error->reset();
    TWURLConnection connection;
    return connection.sendRequest(request, response, error);
}

std::optional<QByteArray> TWURLConnection::sendRequest(const TWURLRequest& request,
                                                       std::optional<TWURLResponse>* response,
                                                       std::optional<TWError>* error)
{
    Result<QByteArray> body = transfer(request);
    if (m_response && response)
        *response = m_response;
    if (!body && m_error && error)
        *error = m_error;
    if (!body)
        return std::nullopt;
    return std::move(body).value();
}

Result<QByteArray> TWURLConnection::transfer(const TWURLRequest& request)
{
    m_receivedData.clear();
    m_error.reset();

    if (!canHandleURL(request.url)) {
        qCWarning(lcExchange, "Connection not made: the address is not a valid web address");
        return Error{ErrorCode::Cancelled, "The address is not a valid web address."};
    }
    if (!QCoreApplication::instance()) {
        // Without an application object the event loop of a thread that Qt
        // did not start never fires its timers, and the deadline would not hold.
        qCWarning(lcExchange, "Connection not made: no application object");
        return Error{ErrorCode::Cancelled, "The exchange needs an application object."};
    }
    // The deadline is fixed once, here: it bounds the whole exchange however
    // steadily data arrives.
    const double timeoutSeconds =
        std::isnan(request.timeoutInterval) ? 0.0 : std::clamp(request.timeoutInterval, 0.0, 1.0e6);
    const auto timeoutMs = qint64(std::ceil(timeoutSeconds * 1000.0));
    const QDeadlineTimer deadline(timeoutMs, Qt::PreciseTimer);

    // The loop comes first: a thread that Qt did not start gets its event
    // dispatcher with it, which the transfer's socket needs.
    QEventLoop loop;
    m_isWaitingForCompletion = true;
    m_cancelled = false;
    m_cutOff = false;

    HttpTransfer::Handlers handlers;
    handlers.response = [&](const TWURLResponse& head) {
        m_response = head;
        // A later response (after a redirection) starts the body anew.
        m_receivedData.clear();
    };
    handlers.data = [&](QByteArrayView bytes) {
        // Never more than one byte beyond the limit is kept.
        const qsizetype room = qsizetype(request.maximumBodySize + 1 - m_receivedData.size());
        m_receivedData.append(bytes.first(std::min(room, bytes.size())));
        if (m_receivedData.size() > request.maximumBodySize) {
            m_cutOff = true;
            m_cancelled = true;
            loop.quit();
            return false;
        }
        return true;
    };
    handlers.finished = [&] {
        m_isWaitingForCompletion = false;
        loop.quit();
    };
    handlers.failed = [&](const Error& failure, const QString& failingURLString) {
        m_error = twErrorOf(failure, failingURLString);
        systemLog(QStringLiteral("Connection failed! Error - %1 %2")
                      .arg(m_error->localizedDescription, m_error->failingURLString));
        m_isWaitingForCompletion = false;
        loop.quit();
    };
    HttpTransfer transfer(request, std::move(handlers));
    transfer.start();

    QTimer deadlineTimer;
    deadlineTimer.setTimerType(Qt::PreciseTimer);
    deadlineTimer.setSingleShot(true);
    QObject::connect(&deadlineTimer, &QTimer::timeout, &loop, &QEventLoop::quit);
    while (m_isWaitingForCompletion && !m_cancelled && !deadline.hasExpired()) {
        deadlineTimer.start(std::chrono::milliseconds(deadline.remainingTime()));
        loop.exec();
    }
    deadlineTimer.stop();
    // Whatever ended the wait, the transfer stops here: its connection is
    // closed and nothing of it is left running.
    transfer.cancel();

    if (m_cutOff) {
        m_receivedData.truncate(request.maximumBodySize + 1);
        qCWarning(lcExchange, "Answer cut off: longer than %lld bytes %s", qint64(request.maximumBodySize),
                  qUtf8Printable(addressForDisplay(m_response ? m_response->url : request.url)));
        return std::move(m_receivedData);
    }
    if (m_isWaitingForCompletion) {
        // The deadline passed: the transfer is cancelled; drop what came so far.
        m_receivedData.clear();
        return Error{ErrorCode::Cancelled, "No answer came before the deadline."};
    }
    if (m_error) {
        m_receivedData.clear();
        return errorOf(*m_error);
    }
    return std::move(m_receivedData);
}

} // namespace tw
