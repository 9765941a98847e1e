#pragma once

#include <QString>

namespace tw {

// The file that holds "ProductVersion": $TIDEWELL_SYSTEM_VERSION_PLIST when set,
// otherwise the one the platform ships beside its library
// (lib/tidewell/SystemVersion.plist).
QString systemVersionFilePath();

// "ProductVersion" of that file, or empty text when missing or unreadable.
QString systemProductVersion();

} // namespace tw
