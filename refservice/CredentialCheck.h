#pragma once

#include "refservice/CredentialThrottle.h"
#include "refservice/Database.h"
#include "refservice/VerifiedCredentials.h"

#include <chrono>
#include <string>

namespace tw::refservice {

/// Checks an account's name and credential digest against the store, behind
/// the credential throttle. A check the throttle allows costs one full key
/// derivation whether the name exists, the digest is well formed or the
/// stored hash is an older, quicker one; only a digest checked good a short
/// while ago against the same stored secret is found without one. A good
/// check of a hash made with fewer iterations than now makes it again.
class CredentialCheck
{
public:
    enum class Result { Ok, Refused, Failed, Throttled };

    CredentialCheck(Database& database, CredentialThrottle::Rules throttle,
                    VerifiedCredentials::Rules verified = {});

    /// Ok with the account filled in; Throttled with `retryAfter` set when
    /// nothing was checked.
    Result check(const std::string& name, const std::string& digest, const std::string& client,
                 Account* account, std::chrono::seconds* retryAfter);

private:
    /// Stores the digest's hash at the current count in place of `account`'s
    /// older one, and hands the account the new secret.
    void renew(const std::string& digest, Account* account);

    Database& m_database;
    CredentialThrottle m_throttle;
    VerifiedCredentials m_verified;
};

} // namespace tw::refservice
