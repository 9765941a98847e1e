#pragma once

#include <string>
#include <string_view>

namespace tw::protocol {

/// The credential digest that stands for the password on the wire: 32
/// lower-case hexadecimal digits of MD5("account:Tidewell:password"), both
/// texts in UTF-8. Empty when MD5 is not available.
std::string credentialDigest(std::string_view account, std::string_view password);

} // namespace tw::protocol
