#include "plugin/core/PasswordStorage.h"

#include "platform/SecretStore.h"
#include "platform/SystemLog.h"

namespace tw {
namespace {

const QByteArray kServiceName = QByteArrayLiteral("Tidewell");

// UTF-8 bytes up to the first zero byte, as the store is given them.
QByteArray storeBytes(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return bytes;
}

QByteArray accountBytes(const CalendarInfo& record)
{
    return storeBytes(recordText(record, key::accountName));
}

} // namespace

// Failed lookups are kept too, so a missing entry is also asked for only once. Answers are keyed
// by account alone, so one object must serve a single service name. The returned reference lasts
// only until the table next changes.
const PasswordLookups::Answer& PasswordLookups::find(const QByteArray& service, const QByteArray& account)
{
    auto it = m_answers.find(account);
    if (it == m_answers.end()) {
        Answer answer;
        answer.status = secret::findGenericPassword(service, account, &answer.secret);
        it = m_answers.insert(account, answer);
    }
    return *it;
}

void PasswordStorage::getPassword(const CalendarInfo& record, PasswordLookups* lookups)
{
    // Cleared first, so that a failed or skipped read ends in empty text rather than the password
    // of an earlier record.
    m_password.reset();
    if (recordFlag(record, key::useKeyChain))
        getPasswordInKeyChain(record, lookups);
    if (!m_password)
        m_password = QString("");
}

void PasswordStorage::getPasswordInKeyChain(const CalendarInfo& record, PasswordLookups* lookups)
{
    const QByteArray account = accountBytes(record);
    if (account.isEmpty())
        return;
    QByteArray secret;
    int status;
    if (lookups) {
        const PasswordLookups::Answer& answer = lookups->find(kServiceName, account);
        status = answer.status;
        // Copied out, since the reference points into the table of lookups.
        secret = answer.secret;
    } else {
        status = secret::findGenericPassword(kServiceName, account, &secret);
    }
    if (status == secret::kSuccess) {
        m_password = QString::fromUtf8(secret);
        return;
    }
    systemLog(
        QStringLiteral("Tidewell encountered an error while getting password in keychain. Error code = %1.")
            .arg(status));
}

void PasswordStorage::savePassword(const CalendarInfo& record)
{
    if (recordFlag(record, key::useKeyChain))
        savePasswordInKeyChain(record);
}

void PasswordStorage::savePasswordInKeyChain(const CalendarInfo& record)
{
    const QByteArray account = accountBytes(record);
    if (!account.isEmpty() && !m_replaced.contains(account)) {
        QByteArray previous;
        if (secret::findGenericPassword(kServiceName, account, &previous) == secret::kSuccess)
            m_replaced.insert(account, previous);
        else
            m_replaced.insert(account, std::nullopt);
    }
    // The entry is replaced by deleting and adding, never modified in place.
    deletePasswordInKeyChain(record);
    if (account.isEmpty())
        return;
    const int status = secret::addGenericPassword(kServiceName, account, storeBytes(password()));
    if (status != secret::kSuccess)
        systemLog(QStringLiteral(
                      "Tidewell encountered an error while writing password in keychain. Error code = %1.")
                      .arg(status));
}

void PasswordStorage::restoreRefusedPassword(const CalendarInfo& record)
{
    const QByteArray account = accountBytes(record);
    const auto it = m_replaced.find(account);
    if (account.isEmpty() || it == m_replaced.end())
        return;
    const std::optional<QByteArray> previous = it.value();
    m_replaced.erase(it);
    deletePasswordInKeyChain(record);
    if (!previous)
        return;
    const int status = secret::addGenericPassword(kServiceName, account, *previous);
    if (status != secret::kSuccess)
        systemLog(QStringLiteral(
                      "Tidewell encountered an error while writing password in keychain. Error code = %1.")
                      .arg(status));
}

void PasswordStorage::passwordAccepted(const CalendarInfo& record)
{
    m_replaced.remove(accountBytes(record));
}

void PasswordStorage::deletePasswordInKeyChain(const CalendarInfo& record)
{
    const QByteArray account = accountBytes(record);
    if (account.isEmpty())
        return;
    const int status = secret::deleteGenericPassword(kServiceName, account);
    if (status == secret::kSuccess)
        return;
    const QString line =
        QStringLiteral("Tidewell encountered an error while deleting password in keychain. Error code = %1.")
            .arg(status);
    // No entry to delete is how every first save starts: the line goes to
    // the system log's debug level, not to the author's terminal.
    if (status == secret::kItemNotFound)
        systemLogDebug(line);
    else
        systemLog(line);
}

} // namespace tw
