#pragma once

#include "plugin/core/SettingsRecord.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>

namespace tw {

// The answers of the secret store for a batch of pages opened together:
// each account's entry is asked for once, and the store is still asked,
// never a copy kept anywhere else. Main thread only.
class PasswordLookups
{
public:
    struct Answer
    {
        int status = 0;
        QByteArray secret;
    };
    const Answer& find(const QByteArray& service, const QByteArray& account);
    void forget(const QByteArray& account) { m_answers.remove(account); }

private:
    QHash<QByteArray, Answer> m_answers;
};

// The account password of one plug-in object: held in memory and, when the
// record's useKeyChain is on, kept in the secret store under service
// "Tidewell" and the record's accountName. Failures go to the log with their
// status, never the password or the account name, and the object goes on.
class PasswordStorage
{
public:
    // The held password; empty text stands for none.
    QString password() const { return m_password.value_or(QString()); }
    void setPassword(const QString& password) { m_password = password; }

    // Forgets the held password, reads the entry when useKeyChain is on, and
    // holds the empty text when nothing was found.
    // With `lookups`, an account already asked for in the batch is not asked again.
    void getPassword(const CalendarInfo& record, PasswordLookups* lookups = nullptr);
    void getPasswordInKeyChain(const CalendarInfo& record, PasswordLookups* lookups = nullptr);
    // Replaces the entry with the held password when useKeyChain is on.
    void savePassword(const CalendarInfo& record);
    void savePasswordInKeyChain(const CalendarInfo& record);
    void deletePasswordInKeyChain(const CalendarInfo& record);

    // The service refused the held password: the store gets back the entry
    // it held before this object last replaced it (or none), so that a
    // mistyped password does not break the other documents of the account.
    // The held password stays, for another try.
    void restoreRefusedPassword(const CalendarInfo& record);
    // The service accepted the held password: the entry it replaced is gone for good.
    void passwordAccepted(const CalendarInfo& record);

private:
    std::optional<QString> m_password;
    // Per account, what the store held before the first replacement since
    // the service last accepted a password (nullopt: no entry).
    QHash<QByteArray, std::optional<QByteArray>> m_replaced;
};

} // namespace tw
