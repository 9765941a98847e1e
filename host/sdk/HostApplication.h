#pragma once

#include <QVariantMap>

namespace host {

// What the running host tells its plug-ins about itself: its own information
// dictionary (its main bundle's Info.plist, with "CFBundleGetInfoString").
// Set once by the host at start, read by plug-ins.
class HostApplication
{
public:
    static void setMainBundleInfo(const QVariantMap& info);
    static QVariantMap mainBundleInfo();
};

} // namespace host
