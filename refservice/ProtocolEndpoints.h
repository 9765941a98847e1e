#pragma once

#include "refservice/Caller.h"
#include "refservice/CredentialCheck.h"
#include "refservice/Database.h"
#include "refservice/Plist.h"
#include "refservice/Script.h"

#include <string>

namespace tw::refservice {

/// The plug-in's protocol: its three form endpoints (the calendar list, the
/// account's validation, a page's create and update), callable without HTTP.
class ProtocolEndpoints
{
public:
    ProtocolEndpoints(Database& database, CredentialCheck& credentials, const PublicAddresses& addresses)
        : m_database(database), m_credentials(credentials), m_addresses(addresses)
    {
    }

    PlistAnswer calendarList(const std::string& body, Caller* caller = nullptr);
    PlistAnswer account(const std::string& body, Caller* caller = nullptr);
    PlistAnswer calendar(const std::string& body, Caller* caller = nullptr);

private:
    /// Parses a form body and applies the checks every request shares; on
    /// failure `answer` holds the result to send.
    bool begin(const std::string& body, Params* params, Account* account, PlistAnswer* answer,
               Caller* caller);

    Database& m_database;
    CredentialCheck& m_credentials;
    const PublicAddresses& m_addresses;
};

} // namespace tw::refservice
