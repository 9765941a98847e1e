#pragma once

#include "plugin/service/TWURLConnection.h"
#include "protocol/Result.h"

#include <QMap>
#include <QString>
#include <QVariantMap>
#include <optional>

namespace tw {

// How an exchange with the calendar service ended, in the order the
// classification tests them.
enum class ExchangeOutcome {
    ReadableAnswer,   // a property list whose top level is a dictionary
    UnreadableAnswer, // bytes that are not such a property list, or too many
    TransportError,   // the transport reported a failure
    NoAnswer,         // the deadline passed, or no transfer could be made
    EmptyAnswer,      // the transfer finished with a body of zero bytes
};

const char* outcomeName(ExchangeOutcome outcome);

struct ExchangeResult
{
    ExchangeOutcome outcome = ExchangeOutcome::NoAnswer;
    QVariantMap answer;           // the answer's dictionary, for a readable answer
    std::optional<TWError> error; // the transport's failure, for a transport error

    // A transport error because the computer has no network connection.
    bool isNoConnection() const;
    // The answer's "result" entry, empty when there is none.
    QString result() const;
};

// Classifies what a transfer returned: bytes without error are parsed (the
// parser's description of a fault goes to the system log); then an error is
// a transport error; then no bytes is no answer; else an empty answer. More
// than `maximumBodySize` bytes, a top level that is not a dictionary, or a
// tree nested too deeply count as unreadable.
ExchangeResult classifyExchange(const std::optional<QByteArray>& data, const std::optional<TWError>& error,
                                qint64 maximumBodySize = kMaxAnswerBytes);

// One request to the service: a form-encoded POST of `parameters` to
// `endpointAddress`, local cache ignored, awaited for at most
// `timeoutInterval` seconds, then classified. A missing or invalid address
// ends as no answer without any network traffic.
ExchangeResult exchangeWithService(const QString& endpointAddress, const QMap<QString, QString>& parameters,
                                   double timeoutInterval = kServiceRequestTimeout);

// What the service sent back, read as its answer.
class ServiceReply
{
public:
    // Reads `body`: a property list whose top level is a dictionary is the
    // answer, and the parser's description of a fault goes to the system log.
    // An empty body, more than `maximumBodySize` bytes, another top level, or
    // a tree nested too deeply are no answer (BadAnswer).
    static ServiceReply read(const QByteArray& body, qint64 maximumBodySize = kMaxAnswerBytes);

    // The transfer finished with a body of zero bytes.
    bool isEmpty() const { return m_empty; }
    // The answer's dictionary, or why the body is none.
    const Result<QVariantMap>& answer() const { return m_answer; }
    // The answer's "result" entry, empty when there is none.
    QString result() const;

private:
    ServiceReply(bool empty, Result<QVariantMap> answer) : m_empty(empty), m_answer(std::move(answer)) {}

    bool m_empty;
    Result<QVariantMap> m_answer;
};

// One request to the service: a form-encoded POST of `parameters` to
// `endpointAddress`, local cache ignored, awaited for at most
// `timeoutInterval` seconds. Fails when no reply came: a transport failure
// (Offline when the computer has no network connection), or Cancelled when
// the deadline passed or no transfer could be made (a missing or invalid
// address ends so without any network traffic). The response head plays no
// part: neither the status nor any header field.
Result<ServiceReply> askService(const QString& endpointAddress, const QMap<QString, QString>& parameters,
                                double timeoutInterval = kServiceRequestTimeout);

// The exchange's outcome in the words the callers' reactions use: "readable
// answer", "unreadable answer", "transport error", "no answer" or "empty
// answer".
const char* outcomeName(const Result<ServiceReply>& reply);

} // namespace tw
