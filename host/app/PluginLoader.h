#pragma once

#include "host/sdk/HostPluginClass.h"

#include <QString>
#include <memory>
#include <vector>

namespace host {

// Loads a plug-in bundle at run time: reads Contents/Info.plist for the
// module's file name, opens Contents/Linux/<module>, finds the class entry,
// hands the class its bundle and takes the first object it offers.
class PluginLoader
{
public:
    ~PluginLoader();

    // With `classOnly`, the class is asked for nothing but its bundle: no
    // page object is made, so no view loads and no preferences are read or
    // written (what `info` needs).
    bool load(const QString& bundlePath, QString* error, bool classOnly = false);

    HostPluginClass* pluginClass() const { return m_class; }
    const QString& bundlePath() const { return m_bundlePath; }
    // The objects pluginsAvailable gave at load time, owned here.
    const std::vector<std::unique_ptr<HostAbstractPlugin>>& available() const { return m_available; }

private:
    void* m_handle = nullptr;
    HostPluginClass* m_class = nullptr;
    QString m_bundlePath;
    std::vector<std::unique_ptr<HostAbstractPlugin>> m_available;
};

} // namespace host
