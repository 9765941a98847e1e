#pragma once

#include "protocol/CredentialDigest.h"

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

/// What the service keeps of a credential digest: a random salt and a slow
/// salted hash of the digest (PBKDF2-HMAC-SHA256), never the digest itself.
struct StoredSecret
{
    std::string salt; // raw bytes
    std::string hash; // raw bytes
};

/// Salts and hashes a credential digest for storage.
bool hashDigest(std::string_view digest, StoredSecret* out, std::string* error);

/// True when `digest` hashes to the stored secret; compares in constant time.
bool digestMatches(std::string_view digest, const StoredSecret& stored);

/// True for text of exactly 32 lower-case hexadecimal digits.
bool isDigestText(std::string_view text);

} // namespace tw::refservice
