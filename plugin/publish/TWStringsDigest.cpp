#include "plugin/publish/TWStrings.h"

#include "platform/SystemLog.h"

#include <openssl/evp.h>

namespace tw {

QString TWStrings::makeDigestFromAccount(const QString& account, const QString& password)
{
    // UTF-8 without a byte-order mark; a character that UTF-8 cannot carry
    // (an unpaired surrogate) is written as "?".
    const QByteArray credentials = (account + QLatin1String(":Tidewell:") + password).toUtf8();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_Digest(credentials.constData(), size_t(credentials.size()), digest, &digestLength, EVP_md5(),
                   nullptr) != 1 ||
        digestLength != 16) {
        systemLog(QStringLiteral("Credential digest failed: MD5 is not available"));
        return {};
    }
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(digestLength)).toHex());
}

} // namespace tw
