#include "protocol/BuildNumber.h"

namespace tw::protocol {

int pluginBuildNumber()
{
    return TW_PLUGIN_BUILD_NUMBER;
}

const std::string& pluginBuildNumberText()
{
    static const std::string text = std::to_string(TW_PLUGIN_BUILD_NUMBER);
    return text;
}

} // namespace tw::protocol
