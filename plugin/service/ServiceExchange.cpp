/*
 * Performs one exchange with the service and sorts its outcome. askService builds the request, has
 * TWURLConnection send it and passes a body that arrived to ServiceReply::read. Failures sit on
 * two levels: a transport failure is the outer Result's error, while a body that can't be read is
 * a successful outer Result whose answer() holds the error. outcomeName turns both levels into one
 * phrase.
 */
#include "plugin/service/ServiceExchange.h"

#include "platform/LogCategories.h"
#include "platform/PropertyList.h"
#include "platform/SystemLog.h"
#include "plugin/service/POSTMethod.h"
#include "protocol/Answers.h"

namespace tw {

ServiceReply ServiceReply::read(const QByteArray& body, qint64 maximumBodySize)
{
    if (body.isEmpty())
        return ServiceReply(true, Error{ErrorCode::BadAnswer, "The answer is empty."});
    // The transport cuts a long body at the limit plus one byte, so with the default limit
    // 16777216 bytes pass and 16777217 mean the answer was cut off.
    if (body.size() > maximumBodySize) {
        systemLog(QStringLiteral("Answer not read: longer than %1 bytes").arg(maximumBodySize));
        return ServiceReply(false, Error{ErrorCode::TooLarge, "The answer is too long."});
    }
    const PropertyListResult parsed = parsePropertyList(body);
    if (!parsed.errorDescription.isEmpty())
        systemLog(parsed.errorDescription);
    if (!parsed)
        return ServiceReply(false, Error{ErrorCode::BadAnswer, parsed.errorDescription.toStdString()});
    // Without this check toMap() would turn another type into an empty map, which would pass for a
    // readable answer.
    if (parsed.value.typeId() != QMetaType::QVariantMap) {
        systemLog(QStringLiteral("Answer not read: its top level is not a dictionary"));
        return ServiceReply(false,
                            Error{ErrorCode::BadAnswer, "The answer's top level is not a dictionary."});
    }
    return ServiceReply(false, parsed.value.toMap());
}

QString ServiceReply::result() const
{
    return m_answer ? m_answer->value(QLatin1String(protocol::answer::result)).toString() : QString();
}

Result<ServiceReply> askService(const QString& endpointAddress, const QMap<QString, QString>& parameters,
                                double timeoutInterval)
{
    TWURLRequest request = TWURLRequest::requestWithURL(
        QUrl(endpointAddress, QUrl::StrictMode), TWURLRequest::CachePolicy::ReloadIgnoringLocalCacheData,
        timeoutInterval);
    setPOSTParameters(request, parameters);
    const Result<QByteArray> body = TWURLConnection::send(request);
    Result<ServiceReply> reply =
        body ? Result<ServiceReply>(ServiceReply::read(*body, request.maximumBodySize)) : body.error();
    qCDebug(lcExchange, "%s: %s",
            qUtf8Printable(request.url.toString(QUrl::RemovePassword | QUrl::RemoveQuery)),
            outcomeName(reply));
    return reply;
}

const char* outcomeName(const Result<ServiceReply>& reply)
{
    if (!reply)
        return reply.code() == ErrorCode::Cancelled ? "no answer" : "transport error";
    // Tested before answer(), because an empty reply also holds an error there and would be called
    // unreadable.
    if (reply->isEmpty())
        return "empty answer";
    return reply->answer() ? "readable answer" : "unreadable answer";
}

} // namespace tw
