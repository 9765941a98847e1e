/*
 * Walks a route table and registers each entry on the server, announcing its body limit before its
 * handler. Methods are compared exactly, and a limit of 0 makes no acceptBody call.
 */
#include "refservice/Routes.h"

namespace tw::refservice {

void installRoutes(HttpServer& server, const std::vector<Route>& routes)
{
    for (const Route& route : routes) {
        if (route.bodyLimit > 0)
            server.acceptBody(route.method, route.pattern, route.bodyLimit, route.oversize);
        if (route.method == "GET")
            server.Get(route.pattern, route.handler);
        else if (route.method == "POST")
            server.Post(route.pattern, route.bodyHandler);
        else if (route.method == "PUT")
            server.Put(route.pattern, route.bodyHandler);
    }
}

} // namespace tw::refservice
