#include "plugin/publish/TWStrings.h"

#include "platform/LogCategories.h"
#include "protocol/CredentialDigest.h"

namespace tw {

QString TWStrings::makeDigestFromAccount(const QString& account, const QString& password)
{
    // UTF-8 without a byte-order mark; a character that UTF-8 cannot carry
    // (an unpaired surrogate) is written as "?". The separator between the
    // two texts keeps a surrogate of one from pairing with the other.
    const std::string digest = protocol::credentialDigest(account.toStdString(), password.toStdString());
    if (digest.empty()) {
        qCCritical(lcPublish, "Credential digest failed: MD5 is not available");
        return {};
    }
    return QString::fromStdString(digest);
}

} // namespace tw
