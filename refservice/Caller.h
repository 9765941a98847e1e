#pragma once

#include "refservice/CredentialCheck.h"
#include "refservice/Database.h"

#include <chrono>
#include <string>

namespace tw::refservice {

/// Who sends a request, for the credential throttle; `retryAfter` tells
/// a caller that was refused without a check how long to wait.
struct Caller
{
    std::string address;
    std::chrono::seconds retryAfter{0};
};

/// What a check of a caller's credentials found.
enum class Auth { Ok, Unknown, Failed, Throttled };

/// Checks the account `name` with its credential digest for `caller` (null:
/// a caller the throttle does not count).
Auth authenticate(CredentialCheck& credentials, const std::string& name, const std::string& digest,
                  Account* account, Caller* caller);

} // namespace tw::refservice
