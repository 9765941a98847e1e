#pragma once

#include "plugin/service/TWURLConnection.h"
#include "protocol/Result.h"

#include <QMap>
#include <QString>
#include <QVariantMap>

namespace tw {

// What the service sent back, read as its answer.
class ServiceReply
{
public:
    // Reads `body`: a property list whose top level is a dictionary is the
    // answer, and the parser's description of a fault goes to the system log.
    // An empty body, another top level or a tree nested too deeply is no
    // answer (BadAnswer), nor is a body of more than `maximumBodySize` bytes
    // (TooLarge).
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
