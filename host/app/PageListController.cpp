/*
 * Keeps the page list, the form fields and the plug-in views in step with the open document, and
 * adds, duplicates, removes and moves pages. Typed text flows through commitFields() into the page
 * at m_fieldsPage, the page the editors were filled from; -1 means they belong to none. The
 * document's pages and the plug-in objects are parallel lists, so a structural change touches both
 * at the same index, then refreshes the list, selects a page and emits changed(). When documents
 * are switched, leaveDocument() must run while the old plug-in objects still exist, and
 * showDocument() once the new ones are in place.
 */
#include "host/app/PageListController.h"

#include "host/app/PageFields.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QStackedWidget>

namespace host {

PageListController::PageListController(DocumentSession& session, QWidget* window, Widgets widgets,
                                       QObject* parent)
    : QObject(parent), m_session(session), m_window(window), m_widgets(std::move(widgets))
{
    connect(m_widgets.list, &QListWidget::currentRowChanged, this, [this](int row) { showPage(row); });
    for (auto& [key, widgets] : m_widgets.fields) {
        // textEdited reports typing but not setText(), so filling the form does not count as
        // editing. The key is copied into the lambda because the handler outlives the loop.
        connect(widgets.editor, &QLineEdit::textEdited, this,
                [this, field = key](const QString& text) { fieldEdited(field, text); });
        connect(widgets.editor, &QLineEdit::editingFinished, this, &PageListController::commitFields);
    }
}

PageListController::~PageListController() = default;

// `index` must name an existing page. Trimming affects just the label: a title of spaces shows as
// "Untitled page" while the stored title stays as it is.
QString PageListController::pageLabel(int index) const
{
    const QString title = m_session.site()
                              .document.pages[size_t(index)]
                              .parameters.value(QStringLiteral("title"))
                              .toString()
                              .trimmed();
    return title.isEmpty() ? tr("Untitled page") : title;
}

void PageListController::refresh()
{
    QListWidget* list = m_widgets.list;
    const int row = list->currentRow();
    // clear() and setCurrentRow() would otherwise emit currentRowChanged and run showPage() on a
    // half-built list. Callers therefore show the page themselves afterwards.
    const QSignalBlocker blocker(list);
    list->clear();
    for (int i = 0; i < pageCount(); ++i) {
        auto* item = new QListWidgetItem(pageLabel(i), list);
        const QString name =
            m_session.site().document.pages[size_t(i)].parameters.value(QStringLiteral("name")).toString();
        item->setToolTip(name);
        item->setData(Qt::AccessibleDescriptionRole,
                      tr("Page %1 of %2, file %3").arg(i + 1).arg(pageCount()).arg(name));
    }
    // An empty list is skipped because std::clamp needs its lower bound not above its upper one.
    // If the last of three pages went, row 2 becomes clamp(2, 0, 1) = 1; a row of -1 becomes 0.
    if (pageCount())
        list->setCurrentRow(std::clamp(row, 0, pageCount() - 1));
}

int PageListController::currentPage() const
{
    const int row = m_widgets.list->currentRow();
    return row >= 0 && row < pageCount() ? row : -1;
}

// setCurrentRow() signals only a changed row, and refresh() may already have set this one
// silently, so the page is shown explicitly. If the signal did fire, the second showPage() finds
// index equal to m_fieldsPage and commits nothing.
void PageListController::selectPage(int index)
{
    m_widgets.list->setCurrentRow(index);
    showPage(index);
}

void PageListController::showPage(int index)
{
    // Must come before m_fieldsPage changes and the editors are refilled, or the text typed for
    // the previous page would be lost.
    if (index != m_fieldsPage)
        commitFields();
    emit selectionChanged();
    // Recorded even when the index is out of range, so that after showing -1 commitFields() has no
    // page to write to.
    m_fieldsPage = index;
    if (index < 0 || index >= pageCount())
        return;
    // While set, fieldEdited() and commitFields() return at once, so a form holding a mix of two
    // pages' values cannot reach the document.
    m_showingPage = true;
    const SiteDocument& document = m_session.site().document;
    const QVariantMap params =
        document.pageParameters(document.pages[size_t(index)], QStringLiteral("export"));
    for (auto& [key, widgets] : m_widgets.fields) {
        widgets.editor->setText(params.value(key).toString());
        widgets.error->hide();
    }
    m_showingPage = false;
    m_widgets.heading->setText(tr("Page %1 of %2").arg(index + 1).arg(pageCount()));
    m_widgets.message->hide();
    // A page's settings view is asked for when the page is first shown.
    HostAbstractPlugin* plugin = m_session.site().plugins[size_t(index)].get();
    // Views are keyed by plug-in object, not by row, so they stay with their page when it moves.
    // The QPointer turns null if the widget is deleted elsewhere, and the view is then asked for
    // again.
    QPointer<QWidget>& view = m_views[plugin];
    if (!view) {
        view = plugin->userInteractionAndEditingView();
        if (view)
            m_widgets.views->addWidget(view);
    }
    if (view)
        m_widgets.views->setCurrentWidget(view);
}

const PageListController::FieldWidgets* PageListController::field(const QString& key) const
{
    auto found = m_widgets.fields.find(key);
    return found == m_widgets.fields.end() ? nullptr : &found->second;
}

// A field says at once, while the author types, when the export would refuse
// its text. The text goes into the document when the author is done with the
// field (Return, leaving it, or any command), and only when it passes.
void PageListController::fieldEdited(const QString& key, const QString& text)
{
    // An unknown key must stop here, before the [] lookup below, which would insert an empty entry
    // for it.
    const PageField* field = pageField(key);
    if (m_showingPage || !field)
        return;
    FieldWidgets& widgets = m_widgets.fields[key];
    const QString problem = field->check(text);
    widgets.error->setText(problem);
    widgets.error->setVisible(!problem.isEmpty());
    // Gives assistive technology the same message; an empty text clears it once the value is
    // acceptable.
    widgets.editor->setAccessibleDescription(problem);
}

void PageListController::commitFields()
{
    const int index = m_fieldsPage;
    if (m_showingPage || index < 0 || index >= pageCount())
        return;
    bool changed = false;
    SiteDocument& document = m_session.site().document;
    SiteDocument::Page& page = document.pages[size_t(index)];
    for (const PageField& field : pageFields()) {
        const QString key = QLatin1String(field.key);
        const QString text = m_widgets.fields[key].editor->text();
        const QString stored = field.siteWide ? document.base : page.parameters.value(key).toString();
        // Unchanged text is skipped, so repeated commits do not mark the document as changed. Text
        // that fails its check stays in the editor and out of the document, while the other fields
        // are still stored.
        if (text == stored || !field.check(text).isEmpty())
            continue;
        if (field.siteWide)
            document.base = text;
        else
            page.parameters.insert(key, text);
        changed = true;
    }
    if (!changed)
        return;
    // The row is updated in place, which requires that list rows and page indexes still agree;
    // commands therefore commit before they insert or swap pages.
    QListWidgetItem* item = m_widgets.list->item(index);
    item->setText(pageLabel(index));
    item->setToolTip(page.parameters.value(QStringLiteral("name")).toString());
    // `this->` is needed because the local bool `changed` hides the signal of the same name.
    emit this->changed();
}

// ---------------------------------------------------------------------------
// Pages

void PageListController::adopt(HostAbstractPlugin* plugin)
{
    plugin->setDocumentWindow(m_window);
    // An automatic connection emits at once on this object's thread and queues the call from
    // another one. With `this` as context, a queued call is dropped if the controller is gone by
    // then.
    plugin->setChangeHandler([this] {
        // Heard on the main thread, from an editor action of the page.
        QMetaObject::invokeMethod(
            this, [this] { emit changed(); }, Qt::AutoConnection);
    });
}

// The view belongs to the plug-in object: take it out before the object goes.
void PageListController::release(HostAbstractPlugin* plugin)
{
    // Announced first, while the object and its view are still whole, so listeners can let go of
    // them.
    emit pageReleased(plugin);
    plugin->setChangeHandler({});
    auto found = m_views.find(plugin);
    // A page that was never shown has no view entry, so there is nothing more to undo.
    if (found == m_views.end())
        return;
    if (QWidget* view = found->second) {
        // removeWidget() leaves the stack as the widget's parent, so the parent is cleared as
        // well; otherwise the stack would also delete a view that belongs to the plug-in object.
        m_widgets.views->removeWidget(view);
        view->hide();
        view->setParent(nullptr);
    }
    // The key is a bare address, which a later plug-in object could reuse; a stale entry would
    // then give it the wrong view.
    m_views.erase(found);
}

void PageListController::releaseAll()
{
    for (const auto& plugin : m_session.site().plugins)
        release(plugin.get());
}

// Text not yet committed is dropped, so a caller that wants to keep it calls commitFields() first.
// Resetting the index keeps the old form text from being written into the next document.
void PageListController::leaveDocument()
{
    m_fieldsPage = -1;
    releaseAll();
}

void PageListController::showDocument()
{
    for (const auto& plugin : m_session.site().plugins)
        adopt(plugin.get());
    {
        // Emptying the list silently makes refresh() start from row -1, so the new document opens
        // on its first page and not on the row last used in the old one.
        const QSignalBlocker blocker(m_widgets.list);
        m_widgets.list->clear();
    }
    refresh();
    // With no pages, -1 is still passed on so that selectionChanged() is emitted.
    selectPage(pageCount() ? 0 : -1);
}

// Takes over both the page and its plug-in object; `at` may equal the page count, which appends.
void PageListController::insertPage(size_t at, SiteDocument::Page page,
                                    std::unique_ptr<HostAbstractPlugin> plugin)
{
    commitFields();
    // The insertion shifts later pages. With the old index kept, showPage() could commit the
    // editors' text into whichever page now sits there.
    m_fieldsPage = -1;
    adopt(plugin.get());
    OpenSite& site = m_session.site();
    site.document.pages.insert(site.document.pages.begin() + std::ptrdiff_t(at), std::move(page));
    site.plugins.insert(site.plugins.begin() + std::ptrdiff_t(at), std::move(plugin));
    refresh();
    selectPage(int(at));
    emit changed();
}

// A file or folder name no other page uses: the wanted one, else with -2, -3...
QString PageListController::uniqueName(const QString& wanted, const char* key) const
{
    // Compares exact text across all pages, whatever folder they are in.
    auto taken = [&](const QString& name) {
        for (const SiteDocument::Page& page : m_session.site().document.pages) {
            if (page.parameters.value(QLatin1String(key)).toString() == name)
                return true;
        }
        return false;
    };
    if (!taken(wanted))
        return wanted;
    const QFileInfo info(wanted);
    QString stem = info.completeBaseName().isEmpty() ? wanted : info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    // "calendar-2" numbers on from "calendar", not to "calendar-2-2".
    stem.remove(QRegularExpression(QStringLiteral("-[0-9]+$")));
    // Ends because the pages are finite in number. With "calendar.html" and "calendar-2.html"
    // taken, asking for either tries "calendar-2.html" and returns "calendar-3.html".
    for (int n = 2;; ++n) {
        QString candidate = QStringLiteral("%1-%2%3").arg(stem).arg(n).arg(suffix);
        if (!taken(candidate))
            return candidate;
    }
}

void PageListController::addPage()
{
    // Created before anything is touched, so a failure leaves the document as it was.
    std::unique_ptr<HostAbstractPlugin> plugin = m_session.site().loader.newPage();
    if (!plugin) {
        emit failed(tr("The page could not be added"), tr("The calendar plug-in could not create a page."));
        return;
    }
    SiteDocument::Page page;
    const QString name = uniqueName(QStringLiteral("calendar.html"), "name");
    page.parameters.insert(QStringLiteral("title"), tr("Calendar"));
    page.parameters.insert(QStringLiteral("name"), name);
    page.parameters.insert(QStringLiteral("location"), QString());
    // Derived from the name just chosen: "calendar-2.html" asks for "calendar-2_files".
    page.parameters.insert(
        QStringLiteral("filesfoldername"),
        uniqueName(QFileInfo(name).completeBaseName() + QStringLiteral("_files"), "filesfoldername"));
    const int at = currentPage();
    // The new page goes right after the selected one, or to the end when none is selected.
    insertPage(at < 0 ? size_t(pageCount()) : size_t(at + 1), std::move(page), std::move(plugin));
}

void PageListController::duplicatePage()
{
    const int index = currentPage();
    if (index < 0)
        return;
    // Brings typed text into the page first, so that the copy has it too.
    commitFields();
    OpenSite& site = m_session.site();
    HostCoder coder;
    // The live object is encoded instead of using page.record, which saveSite() refreshes only on
    // saving and which may lack later edits.
    site.plugins[size_t(index)]->encodeWithCoder(coder);
    std::unique_ptr<HostAbstractPlugin> plugin(site.loader.pluginClass()->createPluginWithCoder(coder));
    if (!plugin) {
        emit failed(tr("The page could not be duplicated"),
                    tr("The calendar plug-in could not read the page's settings."));
        return;
    }
    // A copy, not a reference: it is changed below and then inserted into the same container.
    SiteDocument::Page page = site.document.pages[size_t(index)];
    page.record = coder.storedObject();
    page.parameters.insert(QStringLiteral("title"), tr("%1 (copy)").arg(pageLabel(index)));
    page.parameters.insert(QStringLiteral("name"),
                           uniqueName(page.parameters.value(QStringLiteral("name")).toString(), "name"));
    page.parameters.insert(
        QStringLiteral("filesfoldername"),
        uniqueName(page.parameters.value(QStringLiteral("filesfoldername")).toString(), "filesfoldername"));
    insertPage(size_t(index) + 1, std::move(page), std::move(plugin));
}

void PageListController::removePage()
{
    const int index = currentPage();
    if (index < 0)
        return;
    OpenSite& site = m_session.site();
    // The editors' text belonged to the page being removed, so it is dropped instead of committed.
    m_fieldsPage = -1;
    // Must precede the erase, which destroys the plug-in object that owns the view.
    release(site.plugins[size_t(index)].get());
    site.plugins.erase(site.plugins.begin() + index);
    site.document.pages.erase(site.document.pages.begin() + index);
    refresh();
    // Selects the page that took the removed one's place, or the new last one: removing index 2 of
    // 3 selects min(2, 1) = 1.
    if (pageCount())
        selectPage(std::min(index, pageCount() - 1));
    emit changed();
}

// Swaps the selected page with the one `delta` rows away, -1 being one up. A move past either end
// does nothing.
void PageListController::movePage(int delta)
{
    const int index = currentPage();
    const int target = index + delta;
    if (index < 0 || target < 0 || target >= pageCount())
        return;
    commitFields();
    // After the swap the old index names the other page, so showPage() must not commit the editors
    // to it.
    m_fieldsPage = -1;
    OpenSite& site = m_session.site();
    std::swap(site.plugins[size_t(index)], site.plugins[size_t(target)]);
    std::swap(site.document.pages[size_t(index)], site.document.pages[size_t(target)]);
    refresh();
    selectPage(target);
    emit changed();
}

} // namespace host
