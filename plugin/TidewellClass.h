#pragma once

#include "host/sdk/HostPluginClass.h"
#include "platform/Bundle.h"
#include "plugin/core/PasswordStorage.h"

#include <QPointer>
#include <QWidget>
#include <atomic>
#include <optional>

namespace tw {

// The compiled-in build number that the bundle's Info.plist must match.
inline constexpr int kPluginBuildNumber = 625;

// The class side of the plug-in: the values shared by all plug-in objects of
// the process (the bundle, the host's document window, the build number) and
// the class operations the host calls. Written only on the main thread.
class TidewellClass final : public host::HostPluginClass
{
public:
    TidewellClass() = default;

    bool initializeClass(const QString& bundlePath) override;
    std::vector<host::HostAbstractPlugin*> pluginsAvailable() override;
    QString pluginName() override;
    QString pluginAuthor() override;
    QImage pluginIcon() override;
    QString pluginDescription() override;
    host::HostAbstractPlugin* createPlugin() override;
    host::HostAbstractPlugin* createPluginWithCoder(const host::HostCoder& coder) override;
    void beginOpeningPages() override { m_passwordLookups.emplace(); }
    void endOpeningPages() override { m_passwordLookups.reset(); }

    // The secret store's answers shared by the pages of one batch; null
    // outside a batch.
    PasswordLookups* passwordLookups() { return m_passwordLookups ? &*m_passwordLookups : nullptr; }

    // The kept bundle; null before initializeClass.
    const Bundle* pluginBundle() const { return m_bundle ? &*m_bundle : nullptr; }

    QWidget* hostWindow() const { return m_hostWindow; }
    void setHostWindow(QWidget* window) { m_hostWindow = window; }

    int pluginBuildNumber() const { return m_buildNumber.load(); }
    void setPluginBuildNumber(int number) { m_buildNumber.store(number); }

    // The one class object of the loaded module.
    static TidewellClass& shared();

private:
    std::optional<Bundle> m_bundle;
    QPointer<QWidget> m_hostWindow;
    std::optional<PasswordLookups> m_passwordLookups;
    // Read by uploads on the host's worker threads.
    std::atomic<int> m_buildNumber{kPluginBuildNumber};
};

} // namespace tw
