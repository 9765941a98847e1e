#pragma once

#include "refservice/CalendarShelf.h"
#include "refservice/CredentialCheck.h"
#include "refservice/Database.h"

#include <string>

namespace httplib {
class ContentReader;
struct Request;
struct Response;
} // namespace httplib

namespace tw::refservice {

/// An account's calendars at its publishing address, behind its Basic
/// credentials: read with GET, published with PUT.
class Publishing
{
public:
    Publishing(Database& database, CredentialCheck& credentials, CalendarShelf& calendars)
        : m_database(database), m_credentials(credentials), m_calendars(calendars)
    {
    }

    /// GET (no reader) or PUT of a published calendar; the credentials are
    /// checked before any of the body is read.
    void handle(const httplib::Request& request, httplib::Response& response,
                const httplib::ContentReader* reader);

private:
    Database& m_database;
    CredentialCheck& m_credentials;
    CalendarShelf& m_calendars;
};

/// The calendar name of a file name ("Work.ics" -> "Work"); empty when the
/// name is not acceptable.
std::string calendarNameOfFile(const std::string& fileName);

} // namespace tw::refservice
