#pragma once

#include "protocol/Result.h"

#include <string_view>

namespace tw::refservice {

/// Writes why a request could not be answered as asked, one line on
/// standard error, for the administrator: the visitor or the plug-in is
/// told only that the service failed.
void logFailure(std::string_view reason);
inline void logFailure(const Error& error)
{
    logFailure(error.message);
}

} // namespace tw::refservice
