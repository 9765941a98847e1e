#pragma once

#include "refservice/CredentialCheck.h"
#include "refservice/Database.h"
#include "refservice/Script.h"

#include <string>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace tw::refservice {

/// The owner's page at the publishing address, behind the account's Basic
/// credentials: its calendars and calendar pages, each with a button that
/// deletes it.
class AccountPage
{
public:
    AccountPage(Database& database, CredentialCheck& credentials, const PublicAddresses& addresses)
        : m_database(database), m_credentials(credentials), m_addresses(addresses)
    {
    }

    void handlePage(const httplib::Request& request, httplib::Response& response);
    /// The page's forms: deleting a page or a calendar, behind the
    /// credentials and the form's token.
    void handleForm(const httplib::Request& request, const std::string& body, httplib::Response& response);

private:
    Database& m_database;
    CredentialCheck& m_credentials;
    const PublicAddresses& m_addresses;
};

/// The token the account page's forms carry: made from the account's stored
/// secret, so it changes with the password and no other site can know it.
std::string accountFormToken(const Account& account);

} // namespace tw::refservice
