#include "protocol/BuildNumber.h"

// The number as the compiler was given it, and as text.
#define TW_TEXT_OF(x) #x
#define TW_TEXT(x) TW_TEXT_OF(x)

namespace tw::protocol {

int pluginBuildNumber()
{
    return TW_PLUGIN_BUILD_NUMBER;
}

const std::string& pluginBuildNumberText()
{
    static const std::string text = TW_TEXT(TW_PLUGIN_BUILD_NUMBER);
    return text;
}

} // namespace tw::protocol
