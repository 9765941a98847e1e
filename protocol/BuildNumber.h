#pragma once

#include <string>

namespace tw::protocol {

/// The plug-in's build number: the plug-in sends it with every request and the
/// service answers "bad build number" to any other. The bundle's Info.plist
/// carries the same number (both come from TW_PLUGIN_BUILD_NUMBER).
int pluginBuildNumber();
/// The build number as it travels: decimal text.
const std::string& pluginBuildNumberText();

} // namespace tw::protocol
