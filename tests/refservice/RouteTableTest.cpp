// The service's one route table: each route's body rule fits its method, and
// every address the service gives out is answered by one of its routes.
#include "StoreResult.h"

#include "refservice/Database.h"
#include "refservice/Routes.h"
#include "refservice/Service.h"
#include "refservice/TakeAway.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <regex>

using namespace tw::refservice;

namespace {

// The path (and query) of an address given out, without its scheme and host.
std::string pathOf(const std::string& address)
{
    const std::size_t scheme = address.find("://");
    const std::size_t path = address.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    const std::string rest = path == std::string::npos ? "/" : address.substr(path);
    // Without a '?' find gives npos, and substr then keeps the whole rest.
    return rest.substr(0, rest.find('?'));
}

} // namespace

TEST(RouteTable, EveryBodyRuleFitsItsMethod)
{
    // Declared first and so destroyed last: the directory outlives the database in it, and the
    // database outlives the service.
    tw::test::TempDir dir;
    auto database = Database::open(dir.path().toStdString() + "/tidewell.db");
    ASSERT_TRUE(tw::test::isOk(database));
    Service service(**database, PublicAddresses{"http://svc.example"});
    for (const Route& route : service.routes()) {
        SCOPED_TRACE(route.method + " " + route.pattern);
        // A GET route takes no body and has the plain handler alone; the others have the body
        // handler alone and a limit above zero. A route with a third method, such as DELETE, fails
        // in the else branch until a rule is added for it.
        if (route.method == "GET") {
            EXPECT_EQ(route.bodyLimit, 0u);
            EXPECT_TRUE(route.handler);
            EXPECT_FALSE(route.bodyHandler);
        } else {
            EXPECT_TRUE(route.method == "POST" || route.method == "PUT");
            EXPECT_GT(route.bodyLimit, 0u);
            EXPECT_TRUE(route.bodyHandler);
            EXPECT_FALSE(route.handler);
        }
    }
}

TEST(RouteTable, EveryAddressGivenOutHasItsRoute)
{
    tw::test::TempDir dir;
    auto database = Database::open(dir.path().toStdString() + "/tidewell.db");
    ASSERT_TRUE(tw::test::isOk(database));
    const PublicAddresses addresses{"https://cal.example.org"};
    Service service(**database, addresses);
    const std::vector<Route> routes = service.routes();
    const std::string page = "0123456789abcdef01234567";
    const struct
    {
        const char* name;
        std::string address;
        const char* method;
    } cases[] = {
        {"script", addresses.visit(page), "GET"},
        {"drawing code", addresses.code(), "GET"},
        {"month data", addresses.monthData(page), "GET"},
        {"feed", addresses.rss(page), "GET"},
        {"subscription", addresses.webcal(page), "GET"},
        {"account page", addresses.publish("demo"), "GET"},
        {"published calendar", addresses.publish("demo") + "Work.ics", "PUT"},
        {"whole event", eventFileBase(addresses.base, page) + "one%40example.org.ics", "GET"},
        {"one instance", eventFileBase(addresses.base, page) + "one%40example.org/20270112T190000Z.ics",
         "GET"},
    };
    // Paths are matched with their percent escapes, so a pattern has to accept
    // "one%40example.org.ics" as it stands. regex_match wants the whole path, and a pattern that
    // fits just its beginning does not count.
    for (const auto& c : cases) {
        const std::string path = pathOf(c.address);
        bool routed = false;
        for (const Route& route : routes)
            routed =
                routed || (route.method == c.method && std::regex_match(path, std::regex(route.pattern)));
        EXPECT_TRUE(routed) << c.name << ": no route answers " << c.method << " " << path;
    }
}
