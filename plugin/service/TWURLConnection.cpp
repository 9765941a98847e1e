#include "plugin/service/TWURLConnection.h"

#include "platform/SystemLog.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkInformation>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QThreadStorage>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

namespace tw {

namespace {

QThreadStorage<QNetworkAccessManager*>& accessManagers()
{
    static QThreadStorage<QNetworkAccessManager*> managers;
    return managers;
}

// Runs while the application object is being destroyed, on its thread.
void deleteMainThreadAccessManager()
{
    accessManagers().setLocalData(nullptr);
}

// One access manager per thread, made on the first exchange of that thread and
// kept: making one costs far more than a loopback round trip, and keeping it
// lets the transport reuse its connections. Qt deletes a thread's manager when
// the thread ends; the main thread's goes while the application object is
// still there, as the manager's secure connections need it.
QNetworkAccessManager* threadAccessManager()
{
    QThreadStorage<QNetworkAccessManager*>& managers = accessManagers();
    if (!managers.hasLocalData() || !managers.localData()) {
        auto* manager = new QNetworkAccessManager;
        manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        manager->setCache(nullptr);
        manager->setAutoDeleteReplies(false);
        managers.setLocalData(manager);
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            qAddPostRoutine(deleteMainThreadAccessManager);
    }
    return managers.localData();
}

// Answers with an error status are answers, not transport failures:
// QtNetwork reports 4xx and 5xx statuses as these errors, but the body that
// came with them is read like any other.
bool isHttpStatusError(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentOperationNotPermittedError:
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::AuthenticationRequiredError:
    case QNetworkReply::ContentReSendError:
    case QNetworkReply::ContentConflictError:
    case QNetworkReply::ContentGoneError:
    case QNetworkReply::UnknownContentError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::InternalServerError:
    case QNetworkReply::OperationNotImplementedError:
    case QNetworkReply::ServiceUnavailableError:
    case QNetworkReply::UnknownServerError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return true;
    default:
        return false;
    }
}

// Whether the computer has no network connection at all. The platform's
// network information says so where a backend is loaded; otherwise, and as a
// second opinion, no interface but loopback is up.
bool computerIsOffline()
{
    // The backend object lives in the thread that loads it, so it is loaded
    // on the main thread only, where it keeps receiving changes; other
    // threads use it once it is there.
    static std::atomic<bool> loadAttempted{false};
    static std::atomic<bool> loaded{false};
    const QCoreApplication* application = QCoreApplication::instance();
    const bool onMainThread = application && QThread::currentThread() == application->thread();
    if (onMainThread && !loadAttempted.exchange(true)) {
        if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
            loaded.store(true, std::memory_order_release);
    }
    const QNetworkInformation* information =
        loaded.load(std::memory_order_acquire) ? QNetworkInformation::instance() : nullptr;
    if (information) {
        if (information->reachability() == QNetworkInformation::Reachability::Disconnected)
            return true;
        if (information->reachability() != QNetworkInformation::Reachability::Unknown)
            return false;
    }
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& interface : interfaces) {
        const auto flags = interface.flags();
        if (flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning) &&
            !flags.testFlag(QNetworkInterface::IsLoopBack))
            return false;
    }
    return true;
}

int urlErrorCode(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return URLError::CannotConnectToHost;
    case QNetworkReply::RemoteHostClosedError:
        return URLError::NetworkConnectionLost;
    case QNetworkReply::HostNotFoundError:
        return URLError::CannotFindHost;
    case QNetworkReply::TimeoutError:
        return URLError::TimedOut;
    case QNetworkReply::OperationCanceledError:
        return URLError::Cancelled;
    case QNetworkReply::SslHandshakeFailedError:
        return URLError::ServerCertificateUntrusted;
    case QNetworkReply::TooManyRedirectsError:
        return URLError::HTTPTooManyRedirects;
    case QNetworkReply::ProtocolUnknownError:
        return URLError::UnsupportedURL;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return URLError::NotConnectedToInternet;
    case QNetworkReply::UnknownNetworkError:
        // "Network unreachable" and the like: without any connection this
        // is the no-connection case, otherwise a failure of its own.
        return computerIsOffline() ? URLError::NotConnectedToInternet : URLError::Unknown;
    default:
        return URLError::Unknown;
    }
}

QString addressForDisplay(const QUrl& url)
{
    return url.toString(QUrl::RemovePassword);
}

TWURLResponse responseOf(const QNetworkReply& reply)
{
    TWURLResponse response;
    response.url = reply.url();
    response.statusCode = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.headerFields = reply.rawHeaderPairs();
    return response;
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
    m_receivedData.clear();
    m_error.reset();

    if (!canHandleURL(request.url)) {
        systemLog(QStringLiteral("Connection not made: the address is not a valid web address"));
        return std::nullopt;
    }
    if (!QCoreApplication::instance()) {
        // Without an application object the event loop of a thread that Qt
        // did not start never fires its timers, and the deadline would not hold.
        systemLog(QStringLiteral("Connection not made: no application object"));
        return std::nullopt;
    }

    QNetworkRequest networkRequest(request.url);
    if (request.cachePolicy == TWURLRequest::CachePolicy::ReloadIgnoringLocalCacheData) {
        networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                                    QNetworkRequest::AlwaysNetwork);
        networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    }
    // Nothing is kept between requests, cookies included.
    networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                QNetworkRequest::NoLessSafeRedirectPolicy);
    // The body's own limit (maximumBodySize) bounds a compressed answer too.
    networkRequest.setDecompressedSafetyCheckThreshold(-1);
    if (!request.body.isEmpty()) {
        // The transport must name the type of a body; this is the type that
        // QtNetwork would supply itself (with a warning on every request).
        networkRequest.setHeader(QNetworkRequest::ContentTypeHeader,
                                 QByteArrayLiteral("application/x-www-form-urlencoded"));
    }

    // The deadline is fixed once, here: it bounds the whole exchange however
    // steadily data arrives.
    const double timeoutSeconds =
        std::isnan(request.timeoutInterval) ? 0.0 : std::clamp(request.timeoutInterval, 0.0, 1.0e6);
    const auto timeoutMs = qint64(std::ceil(timeoutSeconds * 1000.0));
    const QDeadlineTimer deadline(timeoutMs, Qt::PreciseTimer);

    QNetworkAccessManager* manager = threadAccessManager();
    std::unique_ptr<QNetworkReply> reply(
        manager->sendCustomRequest(networkRequest, request.method, request.body));
    if (!reply)
        return std::nullopt;
    m_isWaitingForCompletion = true;
    m_cancelled = false;
    m_cutOff = false;

    QEventLoop loop;
    QNetworkReply* const r = reply.get();
    const auto cancel = [&] {
        // Our own cancellation: abort() reports a cancellation error and
        // finishes the reply at once, which must not count as a failure.
        m_cancelled = true;
        QObject::disconnect(r, nullptr, &loop, nullptr);
        r->abort();
        loop.quit();
    };
    QObject::connect(r, &QNetworkReply::metaDataChanged, &loop, [&] {
        if (m_cancelled)
            return;
        m_response = responseOf(*r);
    });
    QObject::connect(r, &QNetworkReply::redirected, &loop, [&] {
        if (m_cancelled)
            return;
        // A later response starts the body anew.
        m_receivedData.clear();
    });
    QObject::connect(r, &QNetworkReply::readyRead, &loop, [&] {
        if (m_cancelled)
            return;
        m_receivedData += r->readAll();
        if (m_receivedData.size() > request.maximumBodySize) {
            m_cutOff = true;
            cancel();
        }
    });
    QObject::connect(r, &QNetworkReply::finished, &loop, [&] {
        if (m_cancelled)
            return;
        m_isWaitingForCompletion = false;
        m_response = responseOf(*r);
        const QNetworkReply::NetworkError failure = r->error();
        const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (failure == QNetworkReply::NoError || (status >= 400 && isHttpStatusError(failure))) {
            m_receivedData += r->readAll();
            if (m_receivedData.size() > request.maximumBodySize)
                m_cutOff = true;
        } else {
            TWError transportError;
            transportError.code = urlErrorCode(failure);
            transportError.localizedDescription = r->errorString();
            transportError.failingURLString = addressForDisplay(r->url());
            systemLog(QStringLiteral("Connection failed! Error - %1 %2")
                          .arg(transportError.localizedDescription, transportError.failingURLString));
            m_error = transportError;
        }
        loop.quit();
    });

    QTimer deadlineTimer;
    deadlineTimer.setTimerType(Qt::PreciseTimer);
    deadlineTimer.setSingleShot(true);
    QObject::connect(&deadlineTimer, &QTimer::timeout, &loop, &QEventLoop::quit);
    while (m_isWaitingForCompletion && !m_cancelled && !deadline.hasExpired()) {
        deadlineTimer.start(std::chrono::milliseconds(deadline.remainingTime()));
        loop.exec();
    }
    deadlineTimer.stop();

    std::optional<QByteArray> result;
    if (m_cutOff) {
        m_receivedData.truncate(request.maximumBodySize + 1);
        systemLog(QStringLiteral("Answer cut off: longer than %1 bytes %2")
                      .arg(request.maximumBodySize)
                      .arg(addressForDisplay(r->url())));
        result = std::move(m_receivedData);
    } else if (m_isWaitingForCompletion) {
        // The deadline passed: cancel the transfer and drop what came so far.
        cancel();
        m_receivedData.clear();
    } else if (m_error) {
        if (error)
            *error = m_error;
        m_receivedData.clear();
    } else {
        result = std::move(m_receivedData);
    }
    if (m_response && response)
        *response = m_response;
    QObject::disconnect(r, nullptr, &loop, nullptr);
    return result;
}

} // namespace tw
