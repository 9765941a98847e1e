#pragma once

// The options of the load benches that can set the service against another
// build of it: how long each load runs, and the other build.

#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tw::bench {

struct LoadOptions
{
    double seconds;   // each load's time, 0.2 at least
    QString baseline; // another service binary to measure first; empty for none
};

/// Reads `--seconds S` and `--baseline SERVICE_BINARY`; false, after printing
/// how to call `program`, on anything else.
inline bool readLoadOptions(int argc, char** argv, const char* program, LoadOptions* options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc) {
            options->seconds = std::max(0.2, std::atof(argv[++i]));
        } else if (arg == "--baseline" && i + 1 < argc) {
            options->baseline = QString::fromLocal8Bit(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--seconds S] [--baseline SERVICE_BINARY]\n", program);
            return false;
        }
    }
    return true;
}

} // namespace tw::bench
