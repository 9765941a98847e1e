#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <optional>

class QWidget;

namespace host {

class HostCoder;

// The host's page parameters for every request for HTML: texts under "mode"
// ("preview" or "export"), "title", "base", "location", "name", "filesfoldername".
using PageParameters = QVariantMap;

// Base class of every page plug-in object. The host calls the virtual
// operations; the plug-in calls broadcastPluginChanged when its page changed.
// Nothing here throws, and neither may an implementation.
class HostAbstractPlugin
{
public:
    HostAbstractPlugin();
    virtual ~HostAbstractPlugin();
    HostAbstractPlugin(const HostAbstractPlugin&) = delete;
    HostAbstractPlugin& operator=(const HostAbstractPlugin&) = delete;

    // Writes the page's share of the document.
    virtual void encodeWithCoder(HostCoder& coder) = 0;
    // The view the host embeds in its page-editing area.
    virtual QWidget* userInteractionAndEditingView() = 0;

    virtual QString contentHTML(const PageParameters& params) = 0;
    virtual QString sidebarHTML(const PageParameters& params) = 0;
    // Files the host copies into the page's files folder; nullopt for none.
    virtual std::optional<QStringList> extraFilesNeededInExportFolder(const PageParameters& params) = 0;
    // What the page leaves out at export of what the author chose, in words
    // for the author; the host reports the page as failed with these. Empty
    // when the page is whole. Called on the thread of the HTML requests.
    virtual QStringList exportProblems(const PageParameters& params) { return {}; }
    // Another extension for the page's file; nullopt keeps the host's own.
    virtual std::optional<QString> overrideFileExtension() { return std::nullopt; }
    virtual void cancelExport() {}

    virtual void setDocumentWindow(QWidget* window) = 0;
    virtual QWidget* documentWindow() const = 0;

    // Tells the host that the page's settings changed: the document is marked
    // modified and the preview refreshed.
    void broadcastPluginChanged();

    // The host's side: who hears broadcastPluginChanged.
    void setChangeHandler(std::function<void()> handler);

private:
    std::function<void()> m_changeHandler;
};

} // namespace host
