#include "protocol/CredentialDigest.h"

#include <openssl/evp.h>

namespace tw::protocol {

namespace {

// Fetched once: naming the algorithm at every call makes the library look it
// up again each time, which costs as much as the digest of a short text.
const EVP_MD* md5()
{
    static EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "MD5", nullptr);
    return algorithm;
}

} // namespace

std::string credentialDigest(std::string_view account, std::string_view password)
{
    std::string text;
    text.reserve(account.size() + password.size() + 10);
    text.append(account).append(":Tidewell:").append(password);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, md5(), nullptr) != 1 || length != 16)
        return {};
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 0xf];
    }
    return out;
}

} // namespace tw::protocol
