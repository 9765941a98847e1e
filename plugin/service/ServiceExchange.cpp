#include "plugin/service/ServiceExchange.h"

#include "platform/PropertyList.h"
#include "platform/SystemLog.h"
#include "plugin/service/POSTMethod.h"
#include "protocol/Answers.h"

namespace tw {

const char* outcomeName(ExchangeOutcome outcome)
{
    switch (outcome) {
    case ExchangeOutcome::ReadableAnswer:
        return "readable answer";
    case ExchangeOutcome::UnreadableAnswer:
        return "unreadable answer";
    case ExchangeOutcome::TransportError:
        return "transport error";
    case ExchangeOutcome::NoAnswer:
        return "no answer";
    case ExchangeOutcome::EmptyAnswer:
        return "empty answer";
    }
    return "?";
}

bool ExchangeResult::isNoConnection() const
{
    return outcome == ExchangeOutcome::TransportError && error &&
           error->code == URLError::NotConnectedToInternet;
}

QString ExchangeResult::result() const
{
    return answer.value(QLatin1String(protocol::answer::result)).toString();
}

ExchangeResult classifyExchange(const std::optional<QByteArray>& data, const std::optional<TWError>& error,
                                qint64 maximumBodySize)
{
    ExchangeResult result;
    if (data && !error && !data->isEmpty()) {
        result.outcome = ExchangeOutcome::UnreadableAnswer;
        if (data->size() > maximumBodySize) {
            systemLog(QStringLiteral("Answer not read: longer than %1 bytes").arg(maximumBodySize));
            return result;
        }
        const PropertyListResult parsed = parsePropertyList(*data);
        if (!parsed.errorDescription.isEmpty())
            systemLog(parsed.errorDescription);
        if (!parsed)
            return result;
        if (parsed.value.typeId() != QMetaType::QVariantMap) {
            systemLog(QStringLiteral("Answer not read: its top level is not a dictionary"));
            return result;
        }
        result.outcome = ExchangeOutcome::ReadableAnswer;
        result.answer = parsed.value.toMap();
        return result;
    }
    if (error) {
        result.outcome = ExchangeOutcome::TransportError;
        result.error = error;
        return result;
    }
    result.outcome = data ? ExchangeOutcome::EmptyAnswer : ExchangeOutcome::NoAnswer;
    return result;
}

ExchangeResult exchangeWithService(const QString& endpointAddress, const QMap<QString, QString>& parameters,
                                   double timeoutInterval)
{
    TWURLRequest request = TWURLRequest::requestWithURL(
        QUrl(endpointAddress, QUrl::StrictMode), TWURLRequest::CachePolicy::ReloadIgnoringLocalCacheData,
        timeoutInterval);
    setPOSTParameters(request, parameters);
    std::optional<TWURLResponse> response;
    std::optional<TWError> error;
    const std::optional<QByteArray> data =
        TWURLConnection::sendSynchronousRequest(request, &response, &error);
    // The response head plays no part: neither the status nor any header field.
    return classifyExchange(data, error, request.maximumBodySize);
}

ServiceReply ServiceReply::read(const QByteArray& body, qint64 maximumBodySize)
{
    if (body.isEmpty())
        return ServiceReply(true, Error{ErrorCode::BadAnswer, "The answer is empty."});
    if (body.size() > maximumBodySize) {
        systemLog(QStringLiteral("Answer not read: longer than %1 bytes").arg(maximumBodySize));
        return ServiceReply(false, Error{ErrorCode::TooLarge, "The answer is too long."});
    }
    const PropertyListResult parsed = parsePropertyList(body);
    if (!parsed.errorDescription.isEmpty())
        systemLog(parsed.errorDescription);
    if (!parsed)
        return ServiceReply(false, Error{ErrorCode::BadAnswer, parsed.errorDescription.toStdString()});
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
    if (!body)
        return body.error();
    return ServiceReply::read(*body, request.maximumBodySize);
}

const char* outcomeName(const Result<ServiceReply>& reply)
{
    if (!reply)
        return reply.code() == ErrorCode::Cancelled ? "no answer" : "transport error";
    if (reply->isEmpty())
        return "empty answer";
    return reply->answer() ? "readable answer" : "unreadable answer";
}

} // namespace tw
