#pragma once

#include "host/sdk/HostPluginClass.h"

#include <QString>
#include <memory>
#include <vector>

namespace host {

// Loads a plug-in bundle at run time: reads Contents/Info.plist for the
// module's file name, opens Contents/Linux/<module>, finds the class entry and
// hands the class its bundle. The first object the class offers is asked for
// only when the host makes its first new page, and becomes that page: a verb
// that only opens or exports pages never makes a page object it throws away.
class PluginLoader
{
public:
    ~PluginLoader();

    bool load(const QString& bundlePath, QString* error);

    HostPluginClass* pluginClass() const { return m_class; }
    const QString& bundlePath() const { return m_bundlePath; }
    // A new page: the object pluginsAvailable offers the first time, then
    // createPlugin. Null when the plug-in could not make one.
    std::unique_ptr<HostAbstractPlugin> newPage();

private:
    void* m_handle = nullptr;
    HostPluginClass* m_class = nullptr;
    QString m_bundlePath;
    bool m_askedForAvailable = false;
};

} // namespace host
