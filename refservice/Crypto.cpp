/*
 * Wraps OpenSSL for the service's hashes, message tags, random text and stored credential secrets.
 * A new secret gets a fresh salt and a PBKDF2 hash; a later check derives again with the stored
 * salt and count and compares the results. New hashes, checks and the padding of short checks go
 * through one derivation helper, which also adds to the process-wide work counter. Failures of the
 * library come back as empty text or false.
 */
#include "refservice/Crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <array>
#include <atomic>

namespace tw::refservice {

namespace {

// The length of new salts only; a check accepts a stored salt of any length but zero.
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;
// More than any count this service has made or will make soon: a stored
// count beyond it is not a hash of ours and is not derived.
constexpr int kMostIterations = 100 * kHashIterations;

// A plain tally that orders no other memory, hence the relaxed operations on it.
std::atomic<std::uint64_t> g_derivedIterations{0};

// Fetched once: naming the algorithm at every call makes the library look it
// up again each time, about half the cost of an answer's tag.
const EVP_MD* sha256()
{
    // Initialised once even when threads race to it, and kept for the life of the process.
    static EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return algorithm;
}

std::string toHex(const unsigned char* bytes, std::size_t count)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        // High half first: the byte 0xaf becomes "af".
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0x0f]);
    }
    return out;
}

bool derive(std::string_view digest, const std::string& salt, int iterations, std::string* out)
{
    std::array<unsigned char, kHashBytes> key{};
    // Counted before the derivation runs, so a failed one is in the tally too.
    g_derivedIterations.fetch_add(static_cast<std::uint64_t>(iterations), std::memory_order_relaxed);
    if (PKCS5_PBKDF2_HMAC(digest.data(), static_cast<int>(digest.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                          iterations, sha256(), static_cast<int>(key.size()), key.data()) != 1)
        return false;
    out->assign(reinterpret_cast<const char*>(key.data()), key.size());
    return true;
}

} // namespace

std::string sha256Hex(std::string_view bytes)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), md.data(), &length, sha256(), nullptr) != 1)
        return {};
    // Only the length reported is converted: 32 bytes of the larger buffer, giving 64 digits.
    return toHex(md.data(), length);
}

std::string hmacHex(std::string_view key, std::string_view message)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
    unsigned int length = 0;
    if (!HMAC(sha256(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(message.data()), message.size(), md.data(), &length))
        return {};
    return toHex(md.data(), length);
}

bool sameText(std::string_view a, std::string_view b)
{
    // The sizes must be compared first, since CRYPTO_memcmp reads the same number of bytes from
    // both sides.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string randomHex(std::size_t count)
{
    // The count is in bytes, so 16 gives 32 characters.
    std::string bytes(count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1)
        return {};
    return toHex(reinterpret_cast<const unsigned char*>(bytes.data()), count);
}

bool hashDigest(std::string_view digest, StoredSecret* out, std::string* error, int iterations)
{
    if (iterations < 1 || iterations > kMostIterations) {
        *error = "the iteration count is out of range";
        return false;
    }
    std::string salt(kSaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), static_cast<int>(salt.size())) != 1) {
        *error = "the system's random source failed";
        return false;
    }
    std::string hash;
    if (!derive(digest, salt, iterations, &hash)) {
        *error = "hashing the credential failed";
        return false;
    }
    // The secret is filled in only once everything has succeeded; on failure the caller's stays as
    // it was.
    out->salt = std::move(salt);
    out->hash = std::move(hash);
    out->iterations = iterations;
    return true;
}

bool digestMatches(std::string_view digest, const StoredSecret& stored)
{
    const bool readable = !stored.salt.empty() && stored.hash.size() == kHashBytes &&
                          stored.iterations >= 1 && stored.iterations <= kMostIterations;
    // An unreadable secret counts as 0 iterations done, so the padding below runs the full 600000;
    // one stored at 20000 is padded with 580000, and one at or above the current count with none.
    const int iterations = readable ? stored.iterations : 0;
    std::string hash;
    const bool derived = readable && derive(digest, stored.salt, iterations, &hash);
    if (iterations < kHashIterations) {
        // The rest of the current count, on a salt of its own, so that an
        // account whose hash is not yet remade takes as long as any other.
        static const std::string padding(kSaltBytes, '\x5a');
        std::string ignored;
        derive(digest, padding, kHashIterations - iterations, &ignored);
    }
    // The test of derived comes first because hash is empty without it, and the comparison reads
    // kHashBytes from each side.
    return derived && CRYPTO_memcmp(hash.data(), stored.hash.data(), kHashBytes) == 0;
}

bool isOutdated(const StoredSecret& stored)
{
    return stored.iterations < kHashIterations;
}

int storedIterations(std::int64_t count)
{
    // The range is tested at 64 bits, before narrowing: 4294967297 would otherwise turn into 1 and
    // pass for a real count. The upper bound is 60000000.
    return count >= 1 && count <= kMostIterations ? static_cast<int>(count) : 0;
}

std::uint64_t keyDerivationWork()
{
    return g_derivedIterations.load(std::memory_order_relaxed);
}

bool isDigestText(std::string_view text)
{
    // Upper-case digits are refused, not converted, so a digest has one accepted spelling.
    if (text.size() != 32)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

} // namespace tw::refservice
