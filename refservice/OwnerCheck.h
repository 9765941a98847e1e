#pragma once

#include "refservice/CredentialCheck.h"
#include "refservice/Database.h"

#include <string>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace tw::refservice {

/// The account named `owner` when the request's Basic credentials are its
/// own; otherwise false with the 401 (or 429) answer filled in. Costs the
/// same whatever was given.
bool checkOwner(CredentialCheck& credentials, const httplib::Request& request, const std::string& owner,
                Account* account, httplib::Response& response);

/// The 401 answer that asks for the owner's credentials.
void refuseCredentials(httplib::Response& response);

} // namespace tw::refservice
