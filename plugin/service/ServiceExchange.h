#pragma once

#include "plugin/service/TWURLConnection.h"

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

} // namespace tw
