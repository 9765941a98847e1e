#pragma once

#include "host/sdk/HostAbstractPlugin.h"
#include "host/sdk/HostCoder.h"

#include <QImage>
#include <QString>
#include <vector>

namespace host {

// The class operations of a page plug-in. A plug-in module exports
// `extern "C" host::HostPluginClass* HostPluginClassEntry()`, that returns the
// module's class object, and the interface version it was built for (below);
// the host loads the module at run time and never links against it.
class HostPluginClass
{
public:
    virtual ~HostPluginClass() = default;

    // First call keeps the bundle (its folder path) and returns true; any
    // later call returns false and keeps the first bundle.
    virtual bool initializeClass(const QString& bundlePath) = 0;
    // Creates the first plug-in object; empty when creation failed. The host
    // owns what it gets.
    virtual std::vector<HostAbstractPlugin*> pluginsAvailable() = 0;
    virtual QString pluginName() = 0;
    virtual QString pluginAuthor() = 0;
    virtual QImage pluginIcon() = 0;
    virtual QString pluginDescription() = 0;

    // A new page (`init`); null when creation failed.
    virtual HostAbstractPlugin* createPlugin() = 0;
    // A page read from a document (`initWithCoder:`); may be called from any
    // thread; null when creation failed.
    virtual HostAbstractPlugin* createPluginWithCoder(const HostCoder& coder) = 0;

    // Bracket a batch of pages the host opens in one go, as for an export:
    // between the two calls the plug-in may share among the new objects what
    // each would otherwise fetch again. Called on the main thread.
    virtual void beginOpeningPages() {}
    virtual void endOpeningPages() {}
};

using HostPluginClassEntryFunction = HostPluginClass* (*)();
inline constexpr const char* kHostPluginClassEntryName = "HostPluginClassEntry";

// The layout of the classes above as host and module share them. A module
// exports `extern "C" int HostPluginInterfaceVersion()` returning the value it
// was built with; the host reads it before it touches the class entry, so a
// module built against another layout is refused with a message instead of
// calling through a mismatched vtable. Raise it with every change above or in
// HostAbstractPlugin.
inline constexpr int kHostPluginInterfaceVersion = 2;
using HostPluginInterfaceVersionFunction = int (*)();
inline constexpr const char* kHostPluginInterfaceVersionName = "HostPluginInterfaceVersion";

} // namespace host
