#include "refservice/Crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <array>

namespace tw::refservice {

namespace {

constexpr int kIterations = 20000;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;

std::string toHex(const unsigned char* bytes, std::size_t count)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0x0f]);
    }
    return out;
}

bool derive(std::string_view digest, const std::string& salt, std::string* out)
{
    std::array<unsigned char, kHashBytes> key{};
    if (PKCS5_PBKDF2_HMAC(digest.data(), static_cast<int>(digest.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                          kIterations, EVP_sha256(), static_cast<int>(key.size()), key.data()) != 1)
        return false;
    out->assign(reinterpret_cast<const char*>(key.data()), key.size());
    return true;
}

} // namespace

std::string sha256Hex(std::string_view bytes)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), md.data(), &length, EVP_sha256(), nullptr) != 1)
        return {};
    return toHex(md.data(), length);
}

std::string hmacHex(std::string_view key, std::string_view message)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(message.data()), message.size(), md.data(), &length))
        return {};
    return toHex(md.data(), length);
}

bool sameText(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string randomHex(std::size_t count)
{
    std::string bytes(count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1)
        return {};
    return toHex(reinterpret_cast<const unsigned char*>(bytes.data()), count);
}

bool hashDigest(std::string_view digest, StoredSecret* out, std::string* error)
{
    std::string salt(kSaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), static_cast<int>(salt.size())) != 1) {
        *error = "the system's random source failed";
        return false;
    }
    std::string hash;
    if (!derive(digest, salt, &hash)) {
        *error = "hashing the credential failed";
        return false;
    }
    out->salt = std::move(salt);
    out->hash = std::move(hash);
    return true;
}

bool digestMatches(std::string_view digest, const StoredSecret& stored)
{
    std::string hash;
    if (stored.salt.empty() || stored.hash.size() != kHashBytes || !derive(digest, stored.salt, &hash))
        return false;
    return CRYPTO_memcmp(hash.data(), stored.hash.data(), kHashBytes) == 0;
}

bool isDigestText(std::string_view text)
{
    if (text.size() != 32)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

} // namespace tw::refservice
