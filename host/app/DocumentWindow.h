#pragma once

#include "host/app/DocumentSession.h"
#include "host/app/WindowExportRun.h"
#include "platform/Alerts.h"

#include <QDialog>
#include <QMainWindow>
#include <QPointer>
#include <QTemporaryDir>
#include <QUrl>
#include <functional>
#include <map>
#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QMessageBox;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QTimer;

namespace host {

class ExportPresenter;
class PageListController;
class PreviewServer;
class SheetAlertPresenter;

// The host's editing window for one site document: the list of its calendar
// pages beside the selected page's own settings and the settings view its
// plug-in object gives, with the document, preview and export commands.
// It builds the widgets and asks the author's questions; the document
// session, the page list controller and the export presenter do the work.
class DocumentWindow : public QMainWindow
{
    Q_OBJECT
public:
    enum class SaveAnswer { Save, Discard, Cancel };
    enum class FileChoice { OpenDocument, SaveDocument, ExportFolder };

    // Where the window asks the desktop. Each empty one uses the real dialog
    // or QDesktopServices; tests set them so that nothing blocks.
    struct DesktopHooks
    {
        std::function<SaveAnswer(DocumentWindow&)> askToSave;
        std::function<QString(DocumentWindow&, FileChoice)> chooseFile; // empty text: cancelled
        std::function<bool(const QUrl&)> openUrl;
        std::function<void(QMessageBox&)> alertShown; // a sheet is up and waiting
        std::function<void(QDialog&)> exportSummary;  // the summary is up
    };
    static DesktopHooks& desktopHooks();

    explicit DocumentWindow(QString bundlePath, QWidget* parent = nullptr);
    ~DocumentWindow() override;

    // Loads the plug-in (its first-run alert comes up as a sheet on this
    // window, so show the window first), then opens `documentPath`; a
    // missing file starts an empty document to be saved there.
    bool start(const QString& documentPath, QString* error);

    // The commands of the menus, also for tests.
    void newDocument();
    bool openDocument(const QString& chosen);
    bool save();
    bool saveAs(const QString& chosen);
    bool revert();
    void addPage();
    void duplicatePage();
    void removePage();
    void movePage(int delta);
    void previewPage();
    void exportTo(const QString& chosen);
    // Asks Save / Discard / Cancel when the document is modified; true when
    // the window may go on (saved or discarded, or nothing to ask).
    bool settleModifications();

    const QString& documentPath() const { return m_session->path(); }
    int pageCount() const { return int(m_session->site().plugins.size()); }
    int currentPage() const;
    void selectPage(int index);
    HostAbstractPlugin* plugin(int index) const { return m_session->site().plugins[size_t(index)].get(); }
    const SiteDocument& document() const { return m_session->site().document; }
    DocumentSession& session() const { return *m_session; }
    QLineEdit* pageFieldEditor(const QString& key) const;
    QLabel* pageFieldError(const QString& key) const;
    QListWidget* pageList() const { return m_pageList; }
    QLabel* pageMessage() const { return m_pageMessage; }
    QWidget* emptyHint() const { return m_emptyHint; }
    QAction* action(const QString& objectName) const;
    WindowExportRun* exportRun() const { return m_exportRun; }
    QDialog* exportProgress() const;
    QString previewFolder() const;
    PreviewServer* previewServer() const { return m_previewServer; }

    // Shows an alert as a window-modal sheet and waits until it is closed.
    void runSheet(tw::AlertStyle style, const QString& title, const QString& message);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildMenus();
    void buildCentre();
    void retranslate();
    void updateTitle();
    void updateActions();
    void markModified();
    void leaveDocument();
    void showDocument();
    bool writeDocument(const QString& path);
    // The document's file changed on disk since this window read or wrote
    // it: true to write over it; otherwise the window may have reverted.
    bool mayOverwriteChangeOnDisk();
    // The window of this process that shows the document at `path`, if any.
    static DocumentWindow* windowShowing(const QString& path);
    void bringToFront();
    void refreshRecentMenu();
    QString chooseFile(FileChoice choice);
    bool openUrl(const QUrl& url);
    void startRun(std::vector<WindowExportRun::Page> pages, const QString& folder, bool preview);
    void previewFinished();
    void schedulePreviewRefresh();
    void refreshPreview();
    WindowExportRun::Page runPage(int index) const;

    QString m_bundlePath;
    DocumentSession* m_session;
    PageListController* m_pages = nullptr;
    ExportPresenter* m_exportPresenter;
    std::unique_ptr<SheetAlertPresenter> m_alerts;

    QSplitter* m_splitter = nullptr;
    QListWidget* m_pageList = nullptr;
    QLabel* m_pagesLabel = nullptr;
    QStackedWidget* m_rightSide = nullptr;
    QWidget* m_emptyHint = nullptr;
    QLabel* m_emptyText = nullptr;
    QPushButton* m_emptyAdd = nullptr;
    QWidget* m_pageEditor = nullptr;
    std::vector<QLabel*> m_fieldLabels;
    QLabel* m_pageMessage = nullptr;
    std::vector<QPushButton*> m_listButtons;
    QMenu* m_fileMenu = nullptr;
    QMenu* m_pageMenu = nullptr;
    QMenu* m_recentMenu = nullptr;
    std::map<QString, QAction*> m_actions;
    bool m_splitterPlaced = false;

    QTemporaryDir* m_previewDir = nullptr;
    PreviewServer* m_previewServer = nullptr;
    HostAbstractPlugin* m_livePreview = nullptr; // the page Preview Page showed last
    QTimer* m_previewTimer = nullptr;
    bool m_previewWanted = false;     // a change came while a run was on its way
    bool m_refreshingPreview = false; // the run writes the preview again
    QPointer<QWidget> m_focusBeforeRun;
    QPointer<WindowExportRun> m_exportRun;
    bool m_runIsPreview = false;
};

// Installs the host's French or English texts for `locale` (English needs
// none); false when there is no translation for it.
bool installHostTranslation(const QLocale& locale);

} // namespace host
