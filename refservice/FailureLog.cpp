/*
 * Prints prefixed failure reasons through C stdio.
 */
#include "refservice/FailureLog.h"

#include <cstdio>

namespace tw::refservice {

void logFailure(std::string_view reason)
{
    // The precision bounds the read, as a string_view may lack a terminating null.
    std::fprintf(stderr, "tidewell-service: %.*s\n", static_cast<int>(reason.size()), reason.data());
}

} // namespace tw::refservice
