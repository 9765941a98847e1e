#pragma once

#include "host/sdk/HostPluginClass.h"
#include "platform/Bundle.h"
#include "plugin/core/PasswordStorage.h"
#include "plugin/core/PluginResources.h"
#include "plugin/core/Preferences.h"
#include "protocol/BuildNumber.h"

#include <QPointer>
#include <QWidget>
#include <atomic>
#include <optional>

namespace tw {

// What the pages of one batch of openings share (see beginOpeningPages):
// each value is read from its file, or asked of the secret store, the first
// time a page of the batch needs it, and only then.
struct PageOpeningBatch
{
    PasswordLookups passwords;
    std::optional<bool> systemVersionOK;
    std::optional<PluginResources> resources;
    // Only a file that exists: on a first run the first page writes it.
    std::optional<PreferencesFile::Contents> preferences;
};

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
    void beginOpeningPages() override { m_batch.emplace(); }
    void endOpeningPages() override { m_batch.reset(); }

    // What the pages of the current batch share; null outside a batch.
    PageOpeningBatch* openingBatch() { return m_batch ? &*m_batch : nullptr; }
    PasswordLookups* passwordLookups() { return m_batch ? &m_batch->passwords : nullptr; }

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
    std::optional<PageOpeningBatch> m_batch;
    // Read by uploads on the host's worker threads.
    // The compiled-in build number, which the bundle's Info.plist must match.
    std::atomic<int> m_buildNumber{protocol::pluginBuildNumber()};
};

} // namespace tw
