#pragma once

#include <string>

namespace tw::refservice {

/// A page's public identifier: lowercase hexadecimal, at most 64 digits.
bool isPageId(const std::string& id);

/// An account name as the service gives them out: lowercase letters and
/// digits, at most 64.
bool isAccountName(const std::string& name);

} // namespace tw::refservice
