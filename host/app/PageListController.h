#pragma once

#include "host/app/DocumentSession.h"

#include <QObject>
#include <QPointer>
#include <map>

class QLabel;
class QLineEdit;
class QListWidget;
class QStackedWidget;
class QWidget;

namespace host {

// The document's pages as the window lists and edits them: adding,
// duplicating, reordering and removing pages, which page is selected, the
// selected page's own fields and the settings view its plug-in object gives.
// The window builds the widgets; this keeps them and the document agreeing.
class PageListController : public QObject
{
    Q_OBJECT
public:
    struct FieldWidgets
    {
        QLineEdit* editor = nullptr;
        QLabel* error = nullptr;
    };
    struct Widgets
    {
        QListWidget* list = nullptr;
        QLabel* heading = nullptr;              // "Page 2 of 5"
        QLabel* message = nullptr;              // hidden when another page is shown
        QStackedWidget* views = nullptr;        // the pages' settings views
        std::map<QString, FieldWidgets> fields; // by page field key
    };

    // `window` is the document window that the pages' objects are told of.
    PageListController(DocumentSession& session, QWidget* window, Widgets widgets, QObject* parent = nullptr);
    ~PageListController() override;

    int pageCount() const { return int(m_session.site().plugins.size()); }
    int currentPage() const;
    void selectPage(int index);
    // The list written again from the document, the selection kept.
    void refresh();
    QString pageLabel(int index) const;
    const FieldWidgets* field(const QString& key) const;

    // Around the session's change of the whole document: the old pages'
    // views are let go, the new pages listed and the first one selected.
    void leaveDocument();
    void showDocument();
    // Lets every page's view go before the pages' objects do.
    void releaseAll();

    // Puts the fields' texts that pass their checks into the document.
    void commitFields();
    void addPage();
    void duplicatePage();
    void removePage();
    void movePage(int delta);

signals:
    // Another page is about to be shown (or none).
    void selectionChanged();
    // The document changed: pages, their fields or their settings.
    void changed();
    // The page's object is let go; nothing may hold on to it.
    void pageReleased(HostAbstractPlugin* plugin);
    // A page could not be added; the window says so.
    void failed(const QString& title, const QString& message);

private:
    void showPage(int index);
    void fieldEdited(const QString& key, const QString& text);
    void adopt(HostAbstractPlugin* plugin);
    void release(HostAbstractPlugin* plugin);
    void insertPage(size_t at, SiteDocument::Page page, std::unique_ptr<HostAbstractPlugin> plugin);
    QString uniqueName(const QString& wanted, const char* key) const;

    DocumentSession& m_session;
    QWidget* m_window;
    Widgets m_widgets;
    std::map<HostAbstractPlugin*, QPointer<QWidget>> m_views;
    bool m_showingPage = false;
    int m_fieldsPage = -1; // the page whose parameters the fields show
};

} // namespace host
