#pragma once

#include <string>

namespace tw::refservice {

/// A whole page of the service's own (help, the account page) with its
/// title and the service's style, around `body`.
std::string htmlPage(const std::string& title, const std::string& body);

} // namespace tw::refservice
