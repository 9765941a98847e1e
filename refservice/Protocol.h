#pragma once

#include "protocol/Answers.h"
#include "protocol/BuildNumber.h"
#include "refservice/Text.h"

#include <string>

namespace tw::refservice {

/// The `result` texts of the protocol.
namespace result = tw::protocol::result;

/// Limits of the form bodies the plug-in posts.
FormLimits protocolFormLimits();

/// Checks the page settings of a "create" or "update" upload: every parameter
/// present and well-formed. On success `settings` holds the values to keep
/// for the page (the account's credentials and the action are not kept).
bool validatePageSettings(const Params& params, Params* settings, std::string* error);

/// A kept interval unit: "event", "day", "week" or "month"; empty when unknown.
std::string intervalUnit(const std::string& value);

/// The truth value of a kept flag or number ("1", "2": true; "0", "": false).
bool isOn(const Params& settings, const std::string& name);
/// A kept text, or empty text.
std::string text(const Params& settings, const std::string& name);
/// A kept number, or `fallback`.
long long number(const Params& settings, const std::string& name, long long fallback);

} // namespace tw::refservice
