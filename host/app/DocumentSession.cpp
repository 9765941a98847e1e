#include "host/app/DocumentSession.h"

#include <QFileInfo>
#include <QSettings>

namespace host {

namespace {
constexpr int kRecentLimit = 8;
const QString kRecentKey = QStringLiteral("recentDocuments");
} // namespace

DocumentSession::DocumentSession(QObject* parent) : QObject(parent) {}

DocumentSession::~DocumentSession() = default;

bool DocumentSession::loadPlugin(const QString& bundlePath, QString* error)
{
    if (!m_site.loader.load(bundlePath, error))
        return false;
    m_loaded = true;
    return true;
}

bool DocumentSession::read(const QString& path, bool mayBeMissing, SiteDocument* document,
                           std::vector<std::unique_ptr<HostAbstractPlugin>>* plugins, QString* error)
{
    if (!document->read(path, mayBeMissing, error))
        return false;
    HostPluginClass& pluginClass = *m_site.loader.pluginClass();
    pluginClass.beginOpeningPages();
    bool opened = true;
    for (const SiteDocument::Page& page : document->pages) {
        plugins->emplace_back(pluginClass.createPluginWithCoder(HostCoder(page.record)));
        if (!plugins->back()) {
            *error = tr("A page of %1 could not be opened.").arg(path);
            opened = false;
            break;
        }
    }
    pluginClass.endOpeningPages();
    return opened;
}

void DocumentSession::replace(SiteDocument document, std::vector<std::unique_ptr<HostAbstractPlugin>> plugins,
                              const QString& path)
{
    emit documentAboutToBeReplaced();
    m_site.plugins = std::move(plugins);
    m_site.document = std::move(document);
    m_path = path;
    m_diskStamp = FileStamp::of(path);
    setModified(false);
    emit documentReplaced();
}

bool DocumentSession::open(const QString& path, bool mayBeMissing, QString* error)
{
    SiteDocument document;
    std::vector<std::unique_ptr<HostAbstractPlugin>> plugins;
    if (!read(path, mayBeMissing, &document, &plugins, error))
        return false;
    replace(std::move(document), std::move(plugins), QFileInfo(path).absoluteFilePath());
    if (QFileInfo::exists(path))
        addRecent(m_path);
    return true;
}

void DocumentSession::startNew()
{
    replace(SiteDocument(), {}, QString());
}

bool DocumentSession::revert(QString* error)
{
    SiteDocument document;
    std::vector<std::unique_ptr<HostAbstractPlugin>> plugins;
    if (!read(m_path, false, &document, &plugins, error))
        return false;
    replace(std::move(document), std::move(plugins), m_path);
    return true;
}

bool DocumentSession::save(const QString& path, QString* error)
{
    if (!saveSite(m_site, path, error))
        return false;
    m_path = QFileInfo(path).absoluteFilePath();
    m_diskStamp = FileStamp::of(m_path);
    setModified(false);
    addRecent(m_path);
    return true;
}

bool DocumentSession::changedOnDisk(const QString& path) const
{
    return QFileInfo(path).absoluteFilePath() == m_path && FileStamp::of(m_path) != m_diskStamp;
}

void DocumentSession::setModified(bool modified)
{
    if (modified == m_modified)
        return;
    m_modified = modified;
    emit modifiedChanged(modified);
}

bool DocumentSession::canRevert() const
{
    return m_modified && !m_path.isEmpty() && QFileInfo::exists(m_path);
}

QStringList DocumentSession::recentDocuments()
{
    return QSettings().value(kRecentKey).toStringList();
}

void DocumentSession::addRecent(const QString& path)
{
    QSettings settings;
    QStringList recent = settings.value(kRecentKey).toStringList();
    recent.removeAll(path);
    recent.prepend(path);
    while (recent.size() > kRecentLimit)
        recent.removeLast();
    settings.setValue(kRecentKey, recent);
    emit recentDocumentsChanged();
}

void DocumentSession::clearRecent()
{
    QSettings().remove(kRecentKey);
    emit recentDocumentsChanged();
}

} // namespace host
