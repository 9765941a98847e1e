#pragma once

#include <cstdio>
#include <cstdlib>

namespace tw::fuzz {

/// Ends the run as a finding: what broke, then an abort the fuzzer records
/// with its input.
[[noreturn]] inline void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

} // namespace tw::fuzz
