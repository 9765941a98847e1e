/*
 * Compares a dotted version text with a wanted major, minor and fix number, most significant part
 * first.
 */
#include "plugin/core/TWSystemVersion.h"

#include "platform/SystemVersion.h"
#include "plugin/core/SettingsRecord.h"

#include <QStringList>

namespace tw {

bool TWSystemVersion::systemVersionEqualsOrBetterThanMajor(int major, int minor, int fix)
{
    return versionEqualsOrBetter(systemProductVersion(), major, minor, fix);
}

bool TWSystemVersion::versionEqualsOrBetter(const QString& productVersion, int major, int minor, int fix)
{
    if (productVersion.isEmpty())
        return false;
    const QStringList pieces = productVersion.split(u'.');
    // Absent parts count as 0, so "13" satisfies 13.0.0 but not 13.0.1.
    auto piece = [&pieces](int i) { return i < pieces.size() ? intValueOfText(pieces.at(i)) : 0; };
    const int have[3] = {piece(0), piece(1), piece(2)};
    if (have[0] != major)
        return have[0] > major;
    // The first part that differs decides, compared as a number: "10.10" passes for 10.9.5 because
    // 10 is above 9.
    if (have[1] != minor)
        return have[1] > minor;
    return have[2] >= fix;
}

} // namespace tw
