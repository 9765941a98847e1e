#pragma once

#include <QString>

namespace host {

// Whether a window can be shown at all, checked before Qt is started (a Qt
// platform that cannot connect aborts the process). True when QT_QPA_PLATFORM
// names a platform explicitly, or when the Wayland socket or the X server
// named by the environment accepts a connection within a short deadline;
// otherwise false with the reason in `why`.
bool displayIsUsable(QString* why);

} // namespace host
