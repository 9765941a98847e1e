#include "plugin/TidewellClass.h"

// The module's exported symbols: the interface version the host checks first,
// then the entry where it finds the plug-in class.
extern "C" __attribute__((visibility("default"))) int HostPluginInterfaceVersion()
{
    return host::kHostPluginInterfaceVersion;
}

extern "C" __attribute__((visibility("default"))) host::HostPluginClass* HostPluginClassEntry()
{
    return &tw::TidewellClass::shared();
}
