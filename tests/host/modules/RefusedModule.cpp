// A plug-in module the host must refuse before it calls into it: built with
// TW_MODULE_INTERFACE_VERSION it reports that version, without it it reports
// none. Its class entry aborts, so a loader that reached it fails loudly.
#include <cstdlib>

#ifdef TW_MODULE_INTERFACE_VERSION
extern "C" __attribute__((visibility("default"))) int HostPluginInterfaceVersion()
{
    return TW_MODULE_INTERFACE_VERSION;
}
#endif

extern "C" __attribute__((visibility("default"))) void* HostPluginClassEntry()
{
    std::abort();
}
