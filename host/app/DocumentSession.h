#pragma once

#include "host/app/FileStamp.h"
#include "host/app/OpenSite.h"

#include <QObject>
#include <QStringList>

namespace host {

// One site document as a window edits it, without the window: where it is
// stored, whether it changed since it was read or written, opening, saving
// and reverting it, the check that no other program wrote the file in
// between, and the list of recent documents.
class DocumentSession : public QObject
{
    Q_OBJECT
public:
    explicit DocumentSession(QObject* parent = nullptr);
    ~DocumentSession() override;

    bool loadPlugin(const QString& bundlePath, QString* error);
    bool isLoaded() const { return m_loaded; }

    // Reads `path` and makes one plug-in object per page; a missing file is
    // an empty document to be saved there when `mayBeMissing`. An existing
    // file goes first into the recent documents.
    bool open(const QString& path, bool mayBeMissing, QString* error);
    // An empty, untitled document.
    void startNew();
    // Reads the document's file again, dropping the changes made since.
    bool revert(QString* error);
    // Has each page's object encode itself into the document and writes it
    // to `path` (through a temporary file renamed over the old one).
    bool save(const QString& path, QString* error);

    // The file at `path` is the document's own and was written by someone
    // else since this session read or wrote it.
    bool changedOnDisk(const QString& path) const;

    const QString& path() const { return m_path; }
    OpenSite& site() { return m_site; }
    const OpenSite& site() const { return m_site; }
    bool isModified() const { return m_modified; }
    void setModified(bool modified);
    // A document of a newer format is shown, never written.
    bool isReadOnly() const { return m_site.document.needsNewerReader(); }
    // There is a saved file to go back to, and changes to drop.
    bool canRevert() const;

    // The documents opened or saved last, newest first, for every window.
    static QStringList recentDocuments();
    void addRecent(const QString& path);
    void clearRecent();

signals:
    // Around a change of the whole document (open, new, revert): the page
    // objects of the old one are still there before, gone after.
    void documentAboutToBeReplaced();
    void documentReplaced();
    void modifiedChanged(bool modified);
    void recentDocumentsChanged();

private:
    bool read(const QString& path, bool mayBeMissing, SiteDocument* document,
              std::vector<std::unique_ptr<HostAbstractPlugin>>* plugins, QString* error);
    void replace(SiteDocument document, std::vector<std::unique_ptr<HostAbstractPlugin>> plugins,
                 const QString& path);

    OpenSite m_site;
    QString m_path;
    FileStamp m_diskStamp; // the document's file as this session last read or wrote it
    bool m_loaded = false;
    bool m_modified = false;
};

} // namespace host
