#pragma once

#include <QString>

namespace tw {

class TWSystemVersion
{
public:
    // True when the running system's "ProductVersion" is at least
    // major.minor.fix; false when it is missing or empty.
    static bool systemVersionEqualsOrBetterThanMajor(int major, int minor, int fix);
    // The same test on a given version text.
    static bool versionEqualsOrBetter(const QString& productVersion, int major, int minor, int fix);
};

} // namespace tw
