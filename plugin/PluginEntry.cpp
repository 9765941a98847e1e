#include "plugin/TidewellClass.h"

// The module's one exported symbol: the host finds the plug-in class here.
extern "C" __attribute__((visibility("default"))) host::HostPluginClass* HostPluginClassEntry()
{
    return &tw::TidewellClass::shared();
}
