#pragma once

#include "platform/commandline/CommandLine.h"

namespace host {

// Every verb, option, environment variable, file and exit status of
// tidewell-host: what the parser accepts, what --help prints and what the
// manual page is made from.
const tw::cli::Program& hostProgram();

// Where the host looks for the plug-in bundle, relative to the folder of its
// own executable (the same in the build folder and an installed prefix).
inline constexpr const char* kBundleBesideProgram = "../lib/tidewell/plugins/Tidewell.plugin";

} // namespace host
