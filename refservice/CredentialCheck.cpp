#include "refservice/CredentialCheck.h"

#include "refservice/FailureLog.h"

namespace tw::refservice {

namespace {

// What a name without an account is checked against: a salt and a hash that
// no digest is known to derive, at the current count.
const StoredSecret& unknownAccountSecret()
{
    static const StoredSecret secret{std::string(16, '\x33'), std::string(32, '\0'), kHashIterations};
    return secret;
}

} // namespace

CredentialCheck::CredentialCheck(Database& database, CredentialThrottle::Rules throttle,
                                 VerifiedCredentials::Rules verified)
    : m_database(database), m_throttle(throttle), m_verified(verified)
{
}

CredentialCheck::Result CredentialCheck::check(const std::string& name, const std::string& digest,
                                               const std::string& client, Account* account,
                                               std::chrono::seconds* retryAfter)
{
    // A name or client that failed too often waits before any check, the
    // kept good ones too; the wait is decided before the name is looked up,
    // so it tells nothing.
    const auto now = CredentialThrottle::Clock::now();
    if (const auto wait = m_throttle.wait(name, client, now); wait.count() > 0) {
        if (retryAfter)
            *retryAfter = wait;
        return Result::Throttled;
    }
    tw::Result<Account> found = m_database.findAccount(name);
    const bool failed = found.code() == ErrorCode::StoreFailed;
    const bool missing = found.code() == ErrorCode::NotFound;
    if (failed)
        logFailure(found.error());
    const bool known = found.ok();
    if (known)
        *account = std::move(found).value();
    const bool wellFormed = isDigestText(digest);
    if (known && wellFormed && m_verified.contains(name, digest, account->secret, now)) {
        m_throttle.succeeded(name, client);
        return Result::Ok;
    }
    // Exactly one key derivation's work of a digest-shaped input otherwise,
    // whether the name exists and whatever the digest looks like, so that
    // the time taken tells nothing about either.
    static const std::string placeholder(32, '0');
    const bool matches =
        digestMatches(wellFormed ? digest : placeholder, known ? account->secret : unknownAccountSecret());
    if (failed)
        return Result::Failed;
    if (missing)
        m_verified.forget(name);
    if (known && wellFormed && matches) {
        if (isOutdated(account->secret))
            renew(digest, account);
        m_verified.remember(name, digest, account->secret, now);
        m_throttle.succeeded(name, client);
        return Result::Ok;
    }
    // The wait starts when the failure is known, after the derivation, so
    // that a slow check on a busy machine does not use the wait up.
    m_throttle.failed(name, client, CredentialThrottle::Clock::now());
    return Result::Refused;
}

void CredentialCheck::renew(const std::string& digest, Account* account)
{
    StoredSecret renewed;
    std::string error;
    if (!hashDigest(digest, &renewed, &error)) {
        logFailure(error);
        return;
    }
    const tw::Result<void> stored = m_database.renewAccountSecret(account->name, account->secret, renewed);
    if (stored) {
        m_verified.forget(account->name);
        account->secret = std::move(renewed);
    } else if (stored.code() != ErrorCode::NotFound) {
        logFailure(stored.error());
    }
    // NotFound: changed meanwhile; the newer secret stays, and is checked next time.
}

} // namespace tw::refservice
