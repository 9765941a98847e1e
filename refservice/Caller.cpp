/*
 * Runs a caller's credentials through the credential check and turns its result into the service's
 * own Auth values.
 */
#include "refservice/Caller.h"

namespace tw::refservice {

Auth authenticate(CredentialCheck& credentials, const std::string& name, const std::string& digest,
                  Account* account, Caller* caller)
{
    switch (credentials.check(name, digest, caller ? caller->address : std::string(), account,
                              caller ? &caller->retryAfter : nullptr)) {
    case CredentialCheck::Result::Ok:
        return Auth::Ok;
    // An unknown name and a wrong digest both arrive as Refused, so callers cannot tell them
    // apart.
    case CredentialCheck::Result::Refused:
        return Auth::Unknown;
    case CredentialCheck::Result::Throttled:
        return Auth::Throttled;
    case CredentialCheck::Result::Failed:
        break;
    }
    return Auth::Failed;
}

} // namespace tw::refservice
