#pragma once

#include "refservice/HttpServer.h"

#include <string>
#include <vector>

namespace tw::refservice {

/// One route of the service: the requests it answers, the body they may
/// carry and the handler that answers them.
struct Route
{
    std::string method;  ///< "GET"; or "POST" or "PUT", which read a body
    std::string pattern; ///< the path, or a regular expression that the whole path matches
    /// The largest body the route reads (HttpServer::acceptBody); 0: the
    /// route takes no body, and a request that carries one is refused.
    std::size_t bodyLimit = 0;
    Oversize oversize = Oversize::Refuse;
    httplib::Server::Handler handler = {};                      ///< GET
    httplib::Server::HandlerWithContentReader bodyHandler = {}; ///< POST and PUT
};

/// Registers `routes` on `server` in their order, each with its body rule:
/// a GET route with its `handler`, a POST or PUT route with its `bodyHandler`.
void installRoutes(HttpServer& server, const std::vector<Route>& routes);

} // namespace tw::refservice
