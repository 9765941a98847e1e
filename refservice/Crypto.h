#pragma once

#include "protocol/CredentialDigest.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tw::refservice {

/// The protocol's credential digest, the only form in which a password travels.
using protocol::credentialDigest;

/// Lower-case hexadecimal SHA-256 of the bytes given.
std::string sha256Hex(std::string_view bytes);

/// Lower-case hexadecimal HMAC-SHA256 of `message` under `key`.
std::string hmacHex(std::string_view key, std::string_view message);

/// Compares two texts in time that depends on their length only.
bool sameText(std::string_view a, std::string_view b);

/// `count` bytes from the system's secure random source, as lower-case hex;
/// empty text when the source fails.
std::string randomHex(std::size_t count);

/// PBKDF2-HMAC-SHA256 iterations of every hash made now.
constexpr int kHashIterations = 600000;
/// The iterations of the hashes stored before the count was stored with
/// each: what a row without a count was made with.
constexpr int kFirstHashIterations = 20000;

/// What the service keeps of a credential digest: a random salt and a slow
/// salted hash of the digest (PBKDF2-HMAC-SHA256) with its iteration count,
/// never the digest itself.
struct StoredSecret
{
    std::string salt; // raw bytes
    std::string hash; // raw bytes
    int iterations = kHashIterations;
};

/// Salts and hashes a credential digest for storage, at `iterations`
/// (the current count unless an older one is asked for).
bool hashDigest(std::string_view digest, StoredSecret* out, std::string* error,
                int iterations = kHashIterations);

/// True when `digest` hashes to the stored secret at its own count;
/// compares in constant time. Costs at least kHashIterations iterations
/// whatever was stored (a secret of fewer, or an unreadable one, is made up
/// for with the rest), so that no stored secret is quicker to test.
bool digestMatches(std::string_view digest, const StoredSecret& stored);

/// True when the stored secret was made with fewer iterations than hashes
/// are made with now, and should be made again at the next good check.
bool isOutdated(const StoredSecret& stored);

/// A count as read from the store: one out of range reads as 0, which no
/// digest matches.
int storedIterations(std::int64_t count);

/// PBKDF2 iterations this process has run in all: the work the credential
/// checks cost, read by the tests to compare checks without timing them.
std::uint64_t keyDerivationWork();

/// True for text of exactly 32 lower-case hexadecimal digits.
bool isDigestText(std::string_view text);

} // namespace tw::refservice
