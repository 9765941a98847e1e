#pragma once

#include "refservice/AccountPage.h"
#include "refservice/CalendarShelf.h"
#include "refservice/Caller.h"
#include "refservice/CredentialCheck.h"
#include "refservice/CredentialThrottle.h"
#include "refservice/Database.h"
#include "refservice/Limits.h"
#include "refservice/Paths.h"
#include "refservice/Plist.h"
#include "refservice/ProtocolEndpoints.h"
#include "refservice/Publishing.h"
#include "refservice/Script.h"
#include "refservice/VisitorPages.h"

#include <string>
#include <vector>

namespace tw::refservice {

class HttpServer;
struct Route;

/// The calendar service's HTTP side: the plug-in's protocol, publishing,
/// the calendar script, the RSS feed and the webcal subscription. It holds
/// what its parts share and lists their routes.
class Service
{
public:
    Service(Database& database, PublicAddresses addresses, CredentialThrottle::Rules throttle = {});

    /// Every route of the service, in the order in which they are tried. A
    /// route that reads a request body takes a content reader and declares
    /// its size; any other request with a body is refused before it is read.
    std::vector<Route> routes();
    /// Registers every route on the server.
    void install(HttpServer& server);

    using Caller = tw::refservice::Caller;

    /// The protocol's three form endpoints, callable without HTTP.
    PlistAnswer calendarList(const std::string& body, Caller* caller = nullptr);
    PlistAnswer account(const std::string& body, Caller* caller = nullptr);
    PlistAnswer calendar(const std::string& body, Caller* caller = nullptr);

private:
    Database& m_database;
    CredentialCheck m_credentials;
    CalendarShelf m_calendars;
    PublicAddresses m_addresses;
    ProtocolEndpoints m_protocol;
    Publishing m_publishing;
    AccountPage m_accountPage;
    VisitorPages m_visitors;
};

} // namespace tw::refservice
