#include "host/app/DocumentWindow.h"

#include "host/app/FolderChoice.h"
#include "host/app/PageFields.h"
#include "host/app/PageLocation.h"
#include "host/app/PreviewServer.h"
#include "platform/Alerts.h"
#include "platform/MainThread.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSettings>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>

namespace host {

// Alerts of the plug-in objects go to the document window as sheets.
class SheetAlertPresenter final : public tw::AlertPresenter
{
public:
    explicit SheetAlertPresenter(DocumentWindow* window) : m_window(window) {}

    void runAlert(tw::AlertStyle style, const QString& title, const QString& message) override
    {
        // Widgets may be touched only on the main thread, so the work is done there while the
        // caller waits. The wait also keeps the captured references valid.
        tw::performOnMainThreadAndWait([&] {
            if (m_window)
                m_window->runSheet(style, title, message);
        });
    }
    void beep() override
    {
        tw::performOnMainThreadAndWait([] { QApplication::beep(); });
    }

private:
    // Becomes null when the window is destroyed, so a late alert is dropped instead of reaching a
    // dead window.
    QPointer<DocumentWindow> m_window;
};

namespace {

constexpr int kRecentLimit = 8;
// Pages sent to the service at once from the window: enough to hide its
// delay, few enough that a cancel has pages left to spare.
constexpr int kExportJobs = 8;
constexpr std::chrono::milliseconds kPreviewPause{250};

// The progress of an export: closing it (Escape, the title bar) asks to cancel.
class ProgressDialog final : public QDialog
{
public:
    using QDialog::QDialog;
    std::function<void()> onCancel;

protected:
    // Does not call the base method, so the dialog stays open while the pages in flight finish;
    // showSummary takes it away.
    void reject() override
    {
        if (onCancel)
            onCancel();
    }
};
const QString kRecentKey = QStringLiteral("recentDocuments");

// The window's commands: object name, menu, text and shortcut, in menu order.
struct Command
{
    // Also the key into m_actions, so updateActions and retranslate must use the same spelling.
    const char* name;
    char menu; // 'f' File, 'p' Page
    const char* text;
    const char* shortcut;
    // A plain function pointer: the table is shared by all windows, so its functions capture
    // nothing and are handed the window.
    void (*run)(DocumentWindow&);
    bool separatorBefore;
};

} // namespace

// One set of hooks serves the whole process. A hook left empty means that the real dialog or
// desktop service is used.
DocumentWindow::DesktopHooks& DocumentWindow::desktopHooks()
{
    static DesktopHooks hooks;
    return hooks;
}

namespace {
// Every window of this process, to find the one that shows a document.
std::vector<host::DocumentWindow*>& openWindows()
{
    static std::vector<host::DocumentWindow*> windows;
    return windows;
}
} // namespace

DocumentWindow::DocumentWindow(QString bundlePath, QWidget* parent)
    : QMainWindow(parent), m_bundlePath(std::move(bundlePath)), m_alerts(new SheetAlertPresenter(this))
{
    setObjectName(QStringLiteral("documentWindow"));
    // Changes follow each other while the author types: the preview is
    // written again once they pause, well within a second.
    m_previewTimer = new QTimer(this);
    m_previewTimer->setSingleShot(true);
    m_previewTimer->setInterval(kPreviewPause);
    connect(m_previewTimer, &QTimer::timeout, this, &DocumentWindow::refreshPreview);
    buildCentre();
    buildMenus();
    retranslate();
    resize(1100, 760);
    tw::setAlertPresenter(m_alerts.get());
    openWindows().push_back(this);
}

DocumentWindow::~DocumentWindow()
{
    std::erase(openWindows(), this);
    delete m_exportRun.data(); // waits for the pages in flight
    if (&tw::alertPresenter() == m_alerts.get())
        tw::setAlertPresenter(nullptr);
    for (const auto& plugin : m_site.plugins)
        release(plugin.get());
    m_site.plugins.clear();
    delete m_previewDir;
}

bool DocumentWindow::start(const QString& documentPath, QString* error)
{
    if (!m_site.loader.load(m_bundlePath, error))
        return false;
    // From here on the commands may use the plug-in class; before this they return without doing
    // anything.
    m_loaded = true;
    SiteDocument document;
    std::vector<std::unique_ptr<HostAbstractPlugin>> plugins;
    // The file may be missing here. The window then keeps the path, and the first save goes to it.
    if (!readDocument(documentPath, true, &document, &plugins, error))
        return false;
    // The absolute path keeps later saves on the same file even if the working directory changes.
    setDocument(std::move(document), std::move(plugins), QFileInfo(documentPath).absoluteFilePath());
    // A file that does not exist yet has no place among the recent documents.
    if (QFileInfo::exists(documentPath))
        addRecent(m_path);
    return true;
}

// ---------------------------------------------------------------------------
// Building

void DocumentWindow::buildCentre()
{
    auto* splitter = new QSplitter(this);
    splitter->setObjectName(QStringLiteral("splitter"));
    splitter->setChildrenCollapsible(false);
    m_splitter = splitter;

    auto* left = new QWidget(splitter);
    auto* leftLayout = new QVBoxLayout(left);
    m_pagesLabel = new QLabel(left);
    m_pageList = new QListWidget(left);
    m_pageList->setObjectName(QStringLiteral("pageList"));
    m_pagesLabel->setBuddy(m_pageList);
    m_pageList->setDragDropMode(QAbstractItemView::NoDragDrop);
    // Rows chosen by the user arrive here; refreshPageList blocks this signal while it rebuilds
    // the list.
    connect(m_pageList, &QListWidget::currentRowChanged, this, [this](int row) { showPage(row); });
    leftLayout->addWidget(m_pagesLabel);
    leftLayout->addWidget(m_pageList, 1);
    // Two rows, so that the list can stay narrow: Add, Duplicate, Remove; Up, Down.
    auto* buttons = new QGridLayout;
    // The grid has six columns: slots 0 to 2 take two each, at columns 0, 2 and 4, and slots 3 and
    // 4 take three each, at columns 0 and 3.
    int slot = 0;
    for (const char* name : {"addPageButton", "duplicatePageButton", "removePageButton", "movePageUpButton",
                             "movePageDownButton"}) {
        auto* button = new QPushButton(left);
        button->setObjectName(QLatin1String(name));
        if (slot < 3)
            buttons->addWidget(button, 0, slot * 2, 1, 2);
        else
            buttons->addWidget(button, 1, (slot - 3) * 3, 1, 3);
        ++slot;
        // The order of the buttons matters: the connections below, the texts in retranslate and
        // the action names in updateActions all go by index.
        m_listButtons.push_back(button);
    }
    connect(m_listButtons[0], &QPushButton::clicked, this, &DocumentWindow::addPage);
    connect(m_listButtons[1], &QPushButton::clicked, this, &DocumentWindow::duplicatePage);
    connect(m_listButtons[2], &QPushButton::clicked, this, &DocumentWindow::removePage);
    connect(m_listButtons[3], &QPushButton::clicked, this, [this] { movePage(-1); });
    connect(m_listButtons[4], &QPushButton::clicked, this, [this] { movePage(1); });
    leftLayout->addLayout(buttons);

    m_rightSide = new QStackedWidget(splitter);
    m_emptyHint = new QWidget(m_rightSide);
    m_emptyHint->setObjectName(QStringLiteral("emptyHint"));
    auto* emptyLayout = new QVBoxLayout(m_emptyHint);
    m_emptyText = new QLabel(m_emptyHint);
    m_emptyText->setWordWrap(true);
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyAdd = new QPushButton(m_emptyHint);
    m_emptyAdd->setObjectName(QStringLiteral("emptyAddPageButton"));
    connect(m_emptyAdd, &QPushButton::clicked, this, &DocumentWindow::addPage);
    emptyLayout->addStretch();
    emptyLayout->addWidget(m_emptyText);
    emptyLayout->addWidget(m_emptyAdd, 0, Qt::AlignCenter);
    emptyLayout->addStretch();
    m_rightSide->addWidget(m_emptyHint);

    m_pageEditor = new QWidget(m_rightSide);
    m_pageEditor->setObjectName(QStringLiteral("pageEditor"));
    auto* editorLayout = new QVBoxLayout(m_pageEditor);
    m_pageHeading = new QLabel(m_pageEditor);
    QFont heading = m_pageHeading->font();
    heading.setBold(true);
    m_pageHeading->setFont(heading);
    editorLayout->addWidget(m_pageHeading);
    auto* form = new QFormLayout;
    for (const PageField& field : pageFields()) {
        const QString key = QLatin1String(field.key);
        auto* box = new QWidget(m_pageEditor);
        auto* boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(0, 0, 0, 0);
        boxLayout->setSpacing(2);
        FieldWidgets widgets;
        widgets.editor = new QLineEdit(box);
        widgets.editor->setObjectName(key + QStringLiteral("Field"));
        widgets.error = new QLabel(box);
        widgets.error->setObjectName(key + QStringLiteral("Error"));
        widgets.error->setWordWrap(true);
        widgets.error->setStyleSheet(QStringLiteral("color: #b00020;"));
        widgets.error->hide();
        boxLayout->addWidget(widgets.editor);
        boxLayout->addWidget(widgets.error);
        auto* label = new QLabel(m_pageEditor);
        label->setBuddy(widgets.editor);
        // Kept in the order of pageFields(), because retranslate walks both side by side.
        m_fieldLabels.push_back(label);
        form->addRow(label, box);
        // textEdited is sent for typing but not for setText, so filling the fields for another
        // page does not start the check.
        connect(widgets.editor, &QLineEdit::textEdited, this,
                [this, key](const QString& text) { fieldEdited(key, text); });
        connect(widgets.editor, &QLineEdit::editingFinished, this, &DocumentWindow::commitFields);
        m_fields[key] = widgets;
    }
    editorLayout->addLayout(form);
    m_pageMessage = new QLabel(m_pageEditor);
    m_pageMessage->setObjectName(QStringLiteral("pageMessage"));
    m_pageMessage->setWordWrap(true);
    m_pageMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_pageMessage->hide();
    editorLayout->addWidget(m_pageMessage);
    auto* scroll = new QScrollArea(m_pageEditor);
    scroll->setWidgetResizable(true);
    m_viewStack = new QStackedWidget(scroll);
    m_viewStack->setObjectName(QStringLiteral("settingsViews"));
    // The stack holds the settings views of the pages shown so far; showPage adds each one when it
    // is first needed.
    scroll->setWidget(m_viewStack);
    editorLayout->addWidget(scroll, 1);
    m_rightSide->addWidget(m_pageEditor);

    splitter->addWidget(left);
    splitter->addWidget(m_rightSide);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    setCentralWidget(splitter);
}

namespace {
const Command* commands(size_t* count);
}

void DocumentWindow::buildMenus()
{
    m_fileMenu = menuBar()->addMenu(QString());
    m_fileMenu->setObjectName(QStringLiteral("fileMenu"));
    m_pageMenu = menuBar()->addMenu(QString());
    m_pageMenu->setObjectName(QStringLiteral("pageMenu"));
    size_t count = 0;
    const Command* table = commands(&count);
    for (size_t i = 0; i < count; ++i) {
        const Command& command = table[i];
        QMenu* menu = command.menu == 'f' ? m_fileMenu : m_pageMenu;
        if (command.separatorBefore)
            menu->addSeparator();
        auto* action = new QAction(this);
        action->setObjectName(QLatin1String(command.name));
        action->setShortcut(QKeySequence(QLatin1String(command.shortcut)));
        action->setShortcutContext(Qt::WindowShortcut);
        // A command runs from the event loop, after whoever triggered it has
        // its answer: a screen reader pressing Export... or Close through the
        // accessibility bus must not wait inside the dialog that comes up.
        auto run = command.run;
        connect(action, &QAction::triggered, this, [this, run] {
            QMetaObject::invokeMethod(
                this, [this, run] { run(*this); }, Qt::QueuedConnection);
        });
        menu->addAction(action);
        m_actions[QLatin1String(command.name)] = action;
        if (QLatin1String(command.name) == QLatin1String("openAction")) {
            m_recentMenu = m_fileMenu->addMenu(QString());
            m_recentMenu->setObjectName(QStringLiteral("recentMenu"));
        }
    }
    refreshRecentMenu();
}

namespace {
const Command* commands(size_t* count)
{
    // Static, so the pointer handed out stays valid. The texts are only marked for translation
    // here; tr looks them up later, and its context must be the one named in the marks.
    static const Command table[] = {
        {"newAction", 'f', QT_TRANSLATE_NOOP("host::DocumentWindow", "&New"), "Ctrl+N",
         [](DocumentWindow& w) { w.newDocument(); }, false},
        {"openAction", 'f', QT_TRANSLATE_NOOP("host::DocumentWindow", "&Open..."), "Ctrl+O",
         [](DocumentWindow& w) { w.openDocument(QString()); }, false},
        {"saveAction", 'f', QT_TRANSLATE_NOOP("host::DocumentWindow", "&Save"), "Ctrl+S",
         [](DocumentWindow& w) { w.save(); }, true},
        {"saveAsAction", 'f', QT_TRANSLATE_NOOP("host::DocumentWindow", "Save &As..."), "Ctrl+Shift+S",
         [](DocumentWindow& w) { w.saveAs(QString()); }, false},
        {"revertAction", 'f', QT_TRANSLATE_NOOP("host::DocumentWindow", "&Revert to Saved"), "Ctrl+Shift+R",
         [](DocumentWindow& w) { w.revert(); }, false},
        {"previewAction", 'f', QT_TRANSLATE_NOOP("host::DocumentWindow", "&Preview Page"), "Ctrl+Shift+P",
         [](DocumentWindow& w) { w.previewPage(); }, true},
        {"exportAction", 'f', QT_TRANSLATE_NOOP("host::DocumentWindow", "&Export..."), "Ctrl+E",
         [](DocumentWindow& w) { w.exportTo(QString()); }, false},
        {"closeAction", 'f', QT_TRANSLATE_NOOP("host::DocumentWindow", "&Close"), "Ctrl+W",
         [](DocumentWindow& w) { w.close(); }, true},
        {"quitAction", 'f', QT_TRANSLATE_NOOP("host::DocumentWindow", "&Quit"), "Ctrl+Q",
         [](DocumentWindow& w) { w.close(); }, false},
        {"addPageAction", 'p', QT_TRANSLATE_NOOP("host::DocumentWindow", "&Add Calendar Page"),
         "Ctrl+Shift+N", [](DocumentWindow& w) { w.addPage(); }, false},
        {"duplicatePageAction", 'p', QT_TRANSLATE_NOOP("host::DocumentWindow", "&Duplicate Page"), "Ctrl+D",
         [](DocumentWindow& w) { w.duplicatePage(); }, false},
        {"removePageAction", 'p', QT_TRANSLATE_NOOP("host::DocumentWindow", "&Remove Page"), "Ctrl+Del",
         [](DocumentWindow& w) { w.removePage(); }, false},
        {"movePageUpAction", 'p', QT_TRANSLATE_NOOP("host::DocumentWindow", "Move Page &Up"), "Ctrl+Shift+Up",
         [](DocumentWindow& w) { w.movePage(-1); }, true},
        {"movePageDownAction", 'p', QT_TRANSLATE_NOOP("host::DocumentWindow", "Move Page Do&wn"),
         "Ctrl+Shift+Down", [](DocumentWindow& w) { w.movePage(1); }, false},
    };
    *count = std::size(table);
    return table;
}
} // namespace

void DocumentWindow::retranslate()
{
    m_fileMenu->setTitle(tr("&File"));
    m_pageMenu->setTitle(tr("&Page"));
    m_recentMenu->setTitle(tr("Open &Recent"));
    size_t count = 0;
    const Command* table = commands(&count);
    for (size_t i = 0; i < count; ++i)
        m_actions[QLatin1String(table[i].name)]->setText(tr(table[i].text));
    refreshRecentMenu();

    m_pagesLabel->setText(tr("Pa&ges"));
    m_pageList->setAccessibleName(tr("Pages"));
    m_pageList->setAccessibleDescription(tr("The site's calendar pages, in the site's order"));
    const QString buttonTexts[] = {tr("Add"), tr("Duplicate"), tr("Remove"), tr("Up"), tr("Down")};
    const QString buttonNames[] = {tr("Add calendar page"), tr("Duplicate page"), tr("Remove page"),
                                   tr("Move page up"), tr("Move page down")};
    for (size_t i = 0; i < m_listButtons.size(); ++i) {
        m_listButtons[i]->setText(buttonTexts[i]);
        m_listButtons[i]->setAccessibleName(buttonNames[i]);
        m_listButtons[i]->setToolTip(buttonNames[i]);
    }
    m_emptyText->setText(tr("This site has no calendar page yet. Add one, then choose its calendar "
                            "and how it looks; Export writes the site's pages into a folder."));
    m_emptyAdd->setText(tr("Add calendar page"));
    m_emptyAdd->setAccessibleName(tr("Add calendar page"));
    size_t row = 0;
    for (const PageField& field : pageFields()) {
        const FieldWidgets& widgets = m_fields[QLatin1String(field.key)];
        const QString label = QCoreApplication::translate("host::PageField", field.label);
        //: A field's label; French puts a no-break space before the colon.
        m_fieldLabels[row++]->setText(tr("%1:").arg(label));
        widgets.editor->setAccessibleName(label);
        widgets.editor->setPlaceholderText(QCoreApplication::translate("host::PageField", field.hint));
        widgets.error->setAccessibleName(tr("%1: problem").arg(label));
        if (field.siteWide)
            widgets.editor->setToolTip(tr("Shared by every page of the site"));
    }
    refreshPageList();
    updateTitle();
}

// The page list starts narrow; the author may widen it.
void DocumentWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Done at the first showing only; otherwise hiding and showing the window would undo a width
    // the author chose.
    if (!m_splitterPlaced) {
        m_splitterPlaced = true;
        // A fifth of the width, but at least 220: a window 1100 wide gives 220 and 880, one 1600
        // wide gives 320 and 1280.
        const int list = std::max(220, width() / 5);
        m_splitter->setSizes({list, std::max(1, width() - list)});
    }
}

void DocumentWindow::changeEvent(QEvent* event)
{
    // A language change can arrive before the menus are built, when retranslate would have no
    // widgets to fill.
    if (event->type() == QEvent::LanguageChange && m_fileMenu)
        retranslate();
    QMainWindow::changeEvent(event);
}

// ---------------------------------------------------------------------------
// State shown

void DocumentWindow::updateTitle()
{
    const QString name = m_path.isEmpty() ? tr("Untitled") : QFileInfo(m_path).fileName();
    setWindowTitle(m_site.document.needsNewerReader() ? tr("%1 (read-only)[*] - Tidewell Host").arg(name)
                                                      : tr("%1[*] - Tidewell Host").arg(name));
    setWindowFilePath(m_path);
}

void DocumentWindow::updateActions()
{
    const int page = currentPage();
    const bool hasPage = page >= 0;
    // While a run asks the pages' objects for their HTML, nothing may change
    // them or the document: only the run's own dialogs answer.
    const bool idle = m_exportRun.isNull() && m_loaded;
    const std::pair<const char*, bool> states[] = {
        {"newAction", idle},
        {"openAction", idle},
        {"saveAction", idle && !m_site.document.needsNewerReader()},
        {"saveAsAction", idle && !m_site.document.needsNewerReader()},
        {"revertAction", idle && isWindowModified() && !m_path.isEmpty() && QFileInfo::exists(m_path)},
        {"previewAction", idle && hasPage},
        {"exportAction", idle && pageCount() > 0},
        {"addPageAction", idle},
        {"duplicatePageAction", idle && hasPage},
        {"removePageAction", idle && hasPage},
        {"movePageUpAction", idle && hasPage && page > 0},
        {"movePageDownAction", idle && hasPage && page + 1 < pageCount()},
    };
    for (const auto& [name, enabled] : states)
        m_actions[QLatin1String(name)]->setEnabled(enabled);
    const QString names[] = {QStringLiteral("addPageAction"), QStringLiteral("duplicatePageAction"),
                             QStringLiteral("removePageAction"), QStringLiteral("movePageUpAction"),
                             QStringLiteral("movePageDownAction")};
    for (size_t i = 0; i < m_listButtons.size(); ++i)
        m_listButtons[i]->setEnabled(m_actions[names[i]]->isEnabled());
    if (m_recentMenu)
        m_recentMenu->setEnabled(idle);
    m_rightSide->setCurrentWidget(pageCount() ? m_pageEditor : m_emptyHint);
    centralWidget()->setEnabled(m_exportRun.isNull());
}

void DocumentWindow::markModified()
{
    setWindowModified(true);
    updateActions();
    schedulePreviewRefresh();
}

// The index must be that of an existing page. A title of nothing but spaces counts as empty.
QString DocumentWindow::pageLabel(int index) const
{
    const QString title =
        m_site.document.pages[size_t(index)].parameters.value(QStringLiteral("title")).toString().trimmed();
    return title.isEmpty() ? tr("Untitled page") : title;
}

void DocumentWindow::refreshPageList()
{
    const int row = m_pageList->currentRow();
    // clear() and setCurrentRow() would otherwise report row changes, and showPage would run on a
    // half-built list. Callers that need the page shown call selectPage afterwards.
    const QSignalBlocker blocker(m_pageList);
    m_pageList->clear();
    for (int i = 0; i < pageCount(); ++i) {
        auto* item = new QListWidgetItem(pageLabel(i), m_pageList);
        const QString name =
            m_site.document.pages[size_t(i)].parameters.value(QStringLiteral("name")).toString();
        item->setToolTip(name);
        item->setData(Qt::AccessibleDescriptionRole,
                      tr("Page %1 of %2, file %3").arg(i + 1).arg(pageCount()).arg(name));
    }
    // Keeps the selected row where possible: row 4 of a list that now has three pages becomes 2,
    // and no row becomes 0.
    if (pageCount())
        m_pageList->setCurrentRow(std::clamp(row, 0, pageCount() - 1));
}

// Gives -1 when no row is selected or the row has no page in the document, so callers need only
// test for a negative number.
int DocumentWindow::currentPage() const
{
    const int row = m_pageList->currentRow();
    return row >= 0 && row < pageCount() ? row : -1;
}

void DocumentWindow::selectPage(int index)
{
    m_pageList->setCurrentRow(index);
    // Called directly as well, because setCurrentRow sends no signal when the row is already
    // current, as it often is after refreshPageList. If the signal did come, the fields are just
    // filled a second time.
    showPage(index);
}

void DocumentWindow::showPage(int index)
{
    // The fields still hold the previous page's text, which must be stored before it is
    // overwritten. Methods that shift or replace pages set m_fieldsPage to -1 first, and
    // commitFields then does nothing.
    if (index != m_fieldsPage)
        commitFields();
    updateActions();
    m_fieldsPage = index;
    if (index < 0 || index >= pageCount())
        return;
    // While this is set, fieldEdited and commitFields return at once, so a half-filled form cannot
    // be stored.
    m_showingPage = true;
    const QVariantMap params =
        m_site.document.pageParameters(m_site.document.pages[size_t(index)], QStringLiteral("export"));
    // Text that failed its check was not stored by commitFields, so the document's value takes its
    // place here and the old error goes.
    for (auto& [key, widgets] : m_fields) {
        widgets.editor->setText(params.value(key).toString());
        widgets.error->hide();
    }
    m_showingPage = false;
    m_pageHeading->setText(tr("Page %1 of %2").arg(index + 1).arg(pageCount()));
    m_pageMessage->hide();
    // A page's settings view is asked for when the page is first shown.
    HostAbstractPlugin* plugin = m_site.plugins[size_t(index)].get();
    // The map holds a guarded pointer, so a view destroyed elsewhere reads as null and is asked
    // for again.
    QPointer<QWidget>& view = m_views[plugin];
    if (!view) {
        view = plugin->userInteractionAndEditingView();
        if (view)
            m_viewStack->addWidget(view);
    }
    if (view)
        m_viewStack->setCurrentWidget(view);
}

QLineEdit* DocumentWindow::pageFieldEditor(const QString& key) const
{
    auto found = m_fields.find(key);
    return found == m_fields.end() ? nullptr : found->second.editor;
}

QLabel* DocumentWindow::pageFieldError(const QString& key) const
{
    auto found = m_fields.find(key);
    return found == m_fields.end() ? nullptr : found->second.error;
}

QAction* DocumentWindow::action(const QString& objectName) const
{
    auto found = m_actions.find(objectName);
    return found == m_actions.end() ? nullptr : found->second;
}

// A field says at once, while the author types, when the export would refuse
// its text. The text goes into the document when the author is done with the
// field (Return, leaving it, or any command), and only when it passes.
void DocumentWindow::fieldEdited(const QString& key, const QString& text)
{
    const PageField* field = pageField(key);
    // An unknown key, or a change while showPage fills the form, is ignored.
    if (m_showingPage || !field)
        return;
    FieldWidgets& widgets = m_fields[key];
    // An empty answer means that the text is acceptable; anything else is the message to show.
    const QString problem = field->check(text);
    widgets.error->setText(problem);
    widgets.error->setVisible(!problem.isEmpty());
    // Lets a screen reader tell the problem together with the field itself.
    widgets.editor->setAccessibleDescription(problem);
}

void DocumentWindow::commitFields()
{
    // Uses the page the fields were filled from, not the selected row: when the user picks another
    // row, the list has already moved on while the text still belongs to the old page.
    const int index = m_fieldsPage;
    if (m_showingPage || index < 0 || index >= pageCount())
        return;
    bool changed = false;
    SiteDocument::Page& page = m_site.document.pages[size_t(index)];
    for (const PageField& field : pageFields()) {
        const QString key = QLatin1String(field.key);
        const QString text = m_fields[key].editor->text();
        // A site-wide field is stored once in the document, so editing it on one page changes it
        // for all of them.
        const QString stored = field.siteWide ? m_site.document.base : page.parameters.value(key).toString();
        // Each field is judged alone: one with a bad text keeps its stored value while the others
        // are still saved.
        if (text == stored || !field.check(text).isEmpty())
            continue;
        if (field.siteWide)
            m_site.document.base = text;
        else
            page.parameters.insert(key, text);
        changed = true;
    }
    // Leaving a field without a change must not mark the document as modified.
    if (!changed)
        return;
    // The title or file name may be new, so this one row is updated in place, without a rebuild of
    // the list.
    QListWidgetItem* item = m_pageList->item(index);
    item->setText(pageLabel(index));
    item->setToolTip(page.parameters.value(QStringLiteral("name")).toString());
    markModified();
}

// ---------------------------------------------------------------------------
// Pages

void DocumentWindow::adopt(HostAbstractPlugin* plugin)
{
    // release undoes this. The handler captures the window, so it must be cleared before either
    // side goes away.
    plugin->setDocumentWindow(this);
    plugin->setChangeHandler([this] {
        // Heard on the main thread, from an editor action of the page.
        QMetaObject::invokeMethod(
            this, [this] { markModified(); }, Qt::AutoConnection);
    });
}

// The view belongs to the plug-in object: take it out before the object goes.
void DocumentWindow::release(HostAbstractPlugin* plugin)
{
    if (plugin == m_livePreview)
        m_livePreview = nullptr;
    plugin->setChangeHandler({});
    auto found = m_views.find(plugin);
    if (found == m_views.end())
        return;
    if (QWidget* view = found->second) {
        m_viewStack->removeWidget(view);
        view->hide();
        view->setParent(nullptr);
    }
    m_views.erase(found);
}

void DocumentWindow::insertPage(size_t at, SiteDocument::Page page,
                                std::unique_ptr<HostAbstractPlugin> plugin)
{
    // Stores the typed text while m_fieldsPage still names the right page; after the insertion the
    // index may belong to another one.
    commitFields();
    // Keeps the showPage call in selectPage from writing the old fields into whichever page now
    // has that index.
    m_fieldsPage = -1;
    adopt(plugin.get());
    // Page and plug-in object go in at the same position, which keeps the two vectors matched.
    m_site.document.pages.insert(m_site.document.pages.begin() + std::ptrdiff_t(at), std::move(page));
    m_site.plugins.insert(m_site.plugins.begin() + std::ptrdiff_t(at), std::move(plugin));
    refreshPageList();
    selectPage(int(at));
    markModified();
}

// A file or folder name no other page uses: the wanted one, else with -2, -3...
QString DocumentWindow::uniqueName(const QString& wanted, const char* key) const
{
    auto taken = [&](const QString& name) {
        for (const SiteDocument::Page& page : m_site.document.pages) {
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
    for (int n = 2;; ++n) {
        QString candidate = QStringLiteral("%1-%2%3").arg(stem).arg(n).arg(suffix);
        if (!taken(candidate))
            return candidate;
    }
}

void DocumentWindow::addPage()
{
    if (!m_loaded || m_exportRun)
        return;
    // The object is made first, so a failure leaves the document as it was.
    std::unique_ptr<HostAbstractPlugin> plugin = m_site.loader.newPage();
    if (!plugin) {
        runSheet(tw::AlertStyle::Critical, tr("The page could not be added"),
                 tr("The calendar plug-in could not create a page."));
        return;
    }
    SiteDocument::Page page;
    // The first page gets calendar.html and calendar_files; the next one gets calendar-2.html and,
    // from that name, calendar-2_files.
    const QString name = uniqueName(QStringLiteral("calendar.html"), "name");
    page.parameters.insert(QStringLiteral("title"), tr("Calendar"));
    page.parameters.insert(QStringLiteral("name"), name);
    page.parameters.insert(QStringLiteral("location"), QString());
    page.parameters.insert(
        QStringLiteral("filesfoldername"),
        uniqueName(QFileInfo(name).completeBaseName() + QStringLiteral("_files"), "filesfoldername"));
    // The new page goes right behind the selected one, or to the end when none is selected.
    const int at = currentPage();
    insertPage(at < 0 ? m_site.plugins.size() : size_t(at + 1), std::move(page), std::move(plugin));
}

void DocumentWindow::duplicatePage()
{
    const int index = currentPage();
    if (index < 0 || m_exportRun)
        return;
    commitFields();
    HostCoder coder;
    m_site.plugins[size_t(index)]->encodeWithCoder(coder);
    std::unique_ptr<HostAbstractPlugin> plugin(m_site.loader.pluginClass()->createPluginWithCoder(coder));
    if (!plugin) {
        runSheet(tw::AlertStyle::Critical, tr("The page could not be duplicated"),
                 tr("The calendar plug-in could not read the page's settings."));
        return;
    }
    SiteDocument::Page page = m_site.document.pages[size_t(index)];
    page.record = coder.storedObject();
    page.parameters.insert(QStringLiteral("title"), tr("%1 (copy)").arg(pageLabel(index)));
    page.parameters.insert(QStringLiteral("name"),
                           uniqueName(page.parameters.value(QStringLiteral("name")).toString(), "name"));
    page.parameters.insert(
        QStringLiteral("filesfoldername"),
        uniqueName(page.parameters.value(QStringLiteral("filesfoldername")).toString(), "filesfoldername"));
    insertPage(size_t(index) + 1, std::move(page), std::move(plugin));
}

void DocumentWindow::removePage()
{
    const int index = currentPage();
    if (index < 0 || m_exportRun)
        return;
    // Drops text typed for the page being removed; kept as it was, the index would make the next
    // showPage store it in a neighbour.
    m_fieldsPage = -1;
    // Must come before the erase, which destroys the object that release works on.
    release(m_site.plugins[size_t(index)].get());
    m_site.plugins.erase(m_site.plugins.begin() + index);
    m_site.document.pages.erase(m_site.document.pages.begin() + index);
    refreshPageList();
    // The page that followed takes the selection, or the new last one: removing index 2 of three
    // pages selects min(2, 1) = 1. With no page left, markModified brings up the empty hint.
    if (pageCount())
        selectPage(std::min(index, pageCount() - 1));
    markModified();
}

void DocumentWindow::movePage(int delta)
{
    const int index = currentPage();
    const int target = index + delta;
    // The index needs its own test: with no selection it is -1, and a move down would give the
    // valid target 0.
    if (index < 0 || target < 0 || target >= pageCount() || m_exportRun)
        return;
    // Typed text is stored before the swap, while m_fieldsPage still matches its page.
    commitFields();
    m_fieldsPage = -1;
    // Swapping the owning pointers leaves the objects at their addresses, so m_views, which is
    // keyed by them, stays valid.
    std::swap(m_site.plugins[size_t(index)], m_site.plugins[size_t(target)]);
    std::swap(m_site.document.pages[size_t(index)], m_site.document.pages[size_t(target)]);
    refreshPageList();
    selectPage(target);
    markModified();
}

// ---------------------------------------------------------------------------
// Documents

bool DocumentWindow::readDocument(const QString& path, bool mayBeMissing, SiteDocument* document,
                                  std::vector<std::unique_ptr<HostAbstractPlugin>>* plugins, QString* error)
{
    // Fills only what the caller passes in, so a failure leaves the open document untouched.
    if (!document->read(path, mayBeMissing, error))
        return false;
    HostPluginClass& pluginClass = *m_site.loader.pluginClass();
    // Paired with endOpeningPages below. A page that fails leaves the loop by break and not by
    // return, so that the closing call is still made.
    pluginClass.beginOpeningPages();
    bool opened = true;
    for (const SiteDocument::Page& page : document->pages) {
        plugins->emplace_back(pluginClass.createPluginWithCoder(HostCoder(page.record)));
        // On failure the last element is null; callers throw the whole vector away when this
        // method returns false.
        if (!plugins->back()) {
            *error = tr("A page of %1 could not be opened.").arg(path);
            opened = false;
            break;
        }
    }
    pluginClass.endOpeningPages();
    return opened;
}

void DocumentWindow::setDocument(SiteDocument document,
                                 std::vector<std::unique_ptr<HostAbstractPlugin>> plugins,
                                 const QString& path)
{
    m_fieldsPage = -1;
    for (const auto& plugin : m_site.plugins)
        release(plugin.get());
    m_site.plugins = std::move(plugins);
    m_site.document = std::move(document);
    for (const auto& plugin : m_site.plugins)
        adopt(plugin.get());
    m_path = path;
    m_diskStamp = FileStamp::of(path);
    setWindowModified(false);
    {
        const QSignalBlocker blocker(m_pageList);
        m_pageList->clear();
    }
    refreshPageList();
    selectPage(pageCount() ? 0 : -1);
    updateTitle();
    updateActions();
    if (m_site.document.needsNewerReader())
        runSheet(tw::AlertStyle::Plain, tr("The document is opened read-only"),
                 m_site.document.newerReaderMessage(QFileInfo(path).fileName()));
}

void DocumentWindow::newDocument()
{
    // The question about unsaved changes comes last in the test, so it is not asked when the
    // command could not run anyway.
    if (!m_loaded || m_exportRun || !settleModifications())
        return;
    // With an empty path, the next save asks for a file name.
    setDocument(SiteDocument(), {}, QString());
}

bool DocumentWindow::openDocument(const QString& chosen)
{
    if (!m_loaded || m_exportRun)
        return false;
    // A document shown in another window of this process is not opened twice.
    if (DocumentWindow* showing = windowShowing(chosen); showing && showing != this) {
        showing->bringToFront();
        return true;
    }
    if (!settleModifications())
        return false;
    const QString path = chosen.isEmpty() ? chooseFile(FileChoice::OpenDocument) : chosen;
    if (path.isEmpty())
        return false;
    if (DocumentWindow* showing = windowShowing(path); showing && showing != this) {
        showing->bringToFront();
        return true;
    }
    SiteDocument document;
    std::vector<std::unique_ptr<HostAbstractPlugin>> plugins;
    QString error;
    if (!readDocument(path, false, &document, &plugins, &error)) {
        runSheet(tw::AlertStyle::Critical, tr("The document could not be opened"), error);
        return false;
    }
    setDocument(std::move(document), std::move(plugins), QFileInfo(path).absoluteFilePath());
    addRecent(m_path);
    return true;
}

// Each page's object encodes itself into the document, which is then written
// through a temporary file renamed over the old one.
bool DocumentWindow::writeDocument(const QString& path)
{
    if (QFileInfo(path).absoluteFilePath() == m_path && FileStamp::of(m_path) != m_diskStamp &&
        !mayOverwriteChangeOnDisk())
        return false;
    QString error;
    if (!saveSite(m_site, path, &error)) {
        runSheet(tw::AlertStyle::Critical, tr("The document could not be saved"),
                 tr("%1 was not saved: %2").arg(path, error));
        return false;
    }
    m_path = QFileInfo(path).absoluteFilePath();
    m_diskStamp = FileStamp::of(m_path);
    setWindowModified(false);
    updateTitle();
    updateActions();
    addRecent(m_path);
    statusBar()->showMessage(tr("Saved %1").arg(m_path), 4000);
    return true;
}

bool DocumentWindow::mayOverwriteChangeOnDisk()
{
    QMessageBox box(QMessageBox::Warning, tr("The document changed on disk"),
                    tr("\"%1\" was changed on disk since this window opened or saved it, by another window "
                       "or program.")
                        .arg(QFileInfo(m_path).fileName()),
                    QMessageBox::NoButton, this);
    box.setObjectName(QStringLiteral("changedOnDiskSheet"));
    box.setInformativeText(tr("Overwrite it with the document shown here, or revert to the file on disk "
                              "and lose the changes made here?"));
    QPushButton* overwrite = box.addButton(tr("Overwrite"), QMessageBox::AcceptRole);
    overwrite->setObjectName(QStringLiteral("overwriteButton"));
    QPushButton* revertToDisk = box.addButton(tr("Revert to the File on Disk"), QMessageBox::DestructiveRole);
    revertToDisk->setObjectName(QStringLiteral("revertToDiskButton"));
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    box.setDefaultButton(cancel);
    box.setWindowModality(Qt::WindowModal);
    QEventLoop loop;
    connect(&box, &QMessageBox::finished, &loop, &QEventLoop::quit);
    box.open();
    if (desktopHooks().alertShown)
        desktopHooks().alertShown(box);
    if (box.isVisible())
        loop.exec();
    if (box.clickedButton() == overwrite)
        return true;
    if (box.clickedButton() == revertToDisk)
        revert();
    return false;
}

DocumentWindow* DocumentWindow::windowShowing(const QString& path)
{
    if (path.isEmpty())
        return nullptr;
    const QString wanted = QFileInfo(path).absoluteFilePath();
    for (DocumentWindow* window : openWindows()) {
        if (window->m_path == wanted)
            return window;
    }
    return nullptr;
}

void DocumentWindow::bringToFront()
{
    show();
    raise();
    activateWindow();
}

// Gives true only when the file was written. A cancelled file dialog gives false, which
// settleModifications passes on to keep the document open.
bool DocumentWindow::save()
{
    if (!m_loaded || m_exportRun)
        return false;
    commitFields();
    return m_path.isEmpty() ? saveAs(QString()) : writeDocument(m_path);
}

bool DocumentWindow::saveAs(const QString& chosen)
{
    if (!m_loaded || m_exportRun)
        return false;
    // Needed here too, because the menu calls this method directly and not through save.
    commitFields();
    QString path = chosen.isEmpty() ? chooseFile(FileChoice::SaveDocument) : chosen;
    if (path.isEmpty())
        return false;
    return writeDocument(path);
}

// Throws away unsaved changes, typed text included, without asking. The file is read completely
// first, so one that cannot be read costs nothing.
bool DocumentWindow::revert()
{
    if (!m_loaded || m_exportRun || m_path.isEmpty())
        return false;
    SiteDocument document;
    std::vector<std::unique_ptr<HostAbstractPlugin>> plugins;
    QString error;
    if (!readDocument(m_path, false, &document, &plugins, &error)) {
        runSheet(tw::AlertStyle::Critical, tr("The document could not be reverted"), error);
        return false;
    }
    // setDocument selects the first page, so the row is noted here and chosen again if the saved
    // document has that many pages.
    const int row = currentPage();
    setDocument(std::move(document), std::move(plugins), m_path);
    if (row >= 0 && row < pageCount())
        selectPage(row);
    statusBar()->showMessage(tr("Reverted to the saved %1").arg(QFileInfo(m_path).fileName()), 4000);
    return true;
}

// Tells whether the current document may be given up: nothing to save, saved now, or discarded by
// the author.
bool DocumentWindow::settleModifications()
{
    // Text typed but not yet stored has to count as a change before the flag is read.
    commitFields();
    if (!isWindowModified())
        return true;
    SaveAnswer answer = SaveAnswer::Cancel;
    if (desktopHooks().askToSave) {
        answer = desktopHooks().askToSave(*this);
    } else {
        const QString name = m_path.isEmpty() ? tr("Untitled") : QFileInfo(m_path).fileName();
        QMessageBox box(QMessageBox::Warning, tr("Save changes?"),
                        tr("Do you want to save the changes made to \"%1\"?").arg(name),
                        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
        box.setInformativeText(tr("Your changes will be lost if you don't save them."));
        box.setDefaultButton(QMessageBox::Save);
        box.setWindowModality(Qt::WindowModal);
        const int button = box.exec();
        // Anything but Save or Discard, such as closing the box with Escape, counts as Cancel.
        answer = button == QMessageBox::Save      ? SaveAnswer::Save
                 : button == QMessageBox::Discard ? SaveAnswer::Discard
                                                  : SaveAnswer::Cancel;
    }
    switch (answer) {
    case SaveAnswer::Save:
        // A save that fails or is called off keeps the document open, just as Cancel does.
        return save();
    case SaveAnswer::Discard:
        return true;
    case SaveAnswer::Cancel:
        break;
    }
    return false;
}

void DocumentWindow::closeEvent(QCloseEvent* event)
{
    // During a run a close request only cancels the export; the window stays and has to be closed
    // again once the run has ended.
    if (m_exportRun) {
        m_exportRun->cancel();
        event->ignore();
        return;
    }
    if (settleModifications()) {
        // After Discard the flag would still be set, and another close event would ask again.
        setWindowModified(false);
        event->accept();
    } else {
        event->ignore();
    }
}

void DocumentWindow::addRecent(const QString& path)
{
    QSettings settings;
    QStringList recent = settings.value(kRecentKey).toStringList();
    // Removing before adding moves a known path to the top and does not list it twice.
    recent.removeAll(path);
    recent.prepend(path);
    while (recent.size() > kRecentLimit)
        recent.removeLast();
    settings.setValue(kRecentKey, recent);
    refreshRecentMenu();
}

void DocumentWindow::refreshRecentMenu()
{
    if (!m_recentMenu)
        return;
    m_recentMenu->clear();
    const QStringList recent = QSettings().value(kRecentKey).toStringList();
    int n = 0;
    for (const QString& path : recent) {
        QAction* entry =
            m_recentMenu->addAction(QStringLiteral("&%1 %2").arg(++n).arg(QFileInfo(path).fileName()));
        entry->setToolTip(path);
        entry->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+%1").arg(n)));
        connect(entry, &QAction::triggered, this, [this, path] {
            QMetaObject::invokeMethod(
                this, [this, path] { openDocument(path); }, Qt::QueuedConnection);
        });
    }
    if (recent.isEmpty())
        m_recentMenu->addAction(tr("No recent documents"))->setEnabled(false);
    else {
        m_recentMenu->addSeparator();
        QAction* clear = m_recentMenu->addAction(tr("Clear Menu"));
        clear->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+0")));
        connect(clear, &QAction::triggered, this, [this] {
            QSettings().remove(kRecentKey);
            refreshRecentMenu();
        });
    }
}

QString DocumentWindow::chooseFile(FileChoice choice)
{
    if (desktopHooks().chooseFile)
        return desktopHooks().chooseFile(*this, choice);
    const QString suffix = QLatin1String(kSiteDocumentSuffix);
    //: The filter of the open and save dialogs; older documents may end in .plist.
    const QString filter = tr("Site documents (*.%1 *.plist);;All files (*)").arg(suffix);
    const QString folder = FolderChoice::startFolderFor(m_path);
    switch (choice) {
    case FileChoice::OpenDocument:
        return QFileDialog::getOpenFileName(this, tr("Open Site Document"), folder, filter);
    case FileChoice::SaveDocument: {
        // The document's name with the site documents' own extension; any
        // other name the author types is kept as typed.
        const QString base = m_path.isEmpty() ? tr("Untitled") : QFileInfo(m_path).completeBaseName();
        QFileDialog dialog(this, tr("Save Site Document"), folder, filter);
        dialog.setObjectName(QStringLiteral("saveDocumentDialog"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(suffix);
        dialog.selectFile(base + u'.' + suffix);
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    }
    case FileChoice::ExportFolder: {
        const QString base = m_path.isEmpty() ? tr("Untitled") : QFileInfo(m_path).completeBaseName();
        //: The folder an export proposes beside the document: "<document> site".
        FolderChoice dialog(this, tr("Export the Site into"), folder, tr("%1 site").arg(base));
        return dialog.exec() == QDialog::Accepted ? dialog.chosenFolder() : QString();
    }
    }
    return {};
}

// Returns whether the address could be handed over, so that the preview can tell the author when
// no browser started.
bool DocumentWindow::openUrl(const QUrl& url)
{
    if (desktopHooks().openUrl)
        return desktopHooks().openUrl(url);
    return QDesktopServices::openUrl(url);
}

// ---------------------------------------------------------------------------
// Alerts

void DocumentWindow::runSheet(tw::AlertStyle style, const QString& title, const QString& message)
{
    QMessageBox::Icon icon = QMessageBox::Warning;
    if (style == tw::AlertStyle::Critical)
        icon = QMessageBox::Critical;
    else if (style == tw::AlertStyle::Informational)
        icon = QMessageBox::Information;
    QMessageBox box(icon, title, message, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("alertSheet"));
    box.setDefaultButton(QMessageBox::Ok);
    box.setWindowModality(Qt::WindowModal);
    // open() returns at once, so a local loop holds the caller until the sheet is answered, while
    // the application keeps handling events.
    QEventLoop loop;
    connect(&box, &QMessageBox::finished, &loop, &QEventLoop::quit);
    box.open();
    if (desktopHooks().alertShown)
        desktopHooks().alertShown(box);
    // The hook may already have closed the box. Its finished signal would then be past, and the
    // loop would wait for it for ever.
    if (box.isVisible())
        loop.exec();
}

// ---------------------------------------------------------------------------
// Preview and export

QString DocumentWindow::previewFolder() const
{
    return m_previewDir ? m_previewDir->path() : QString();
}

// Copies the parameters and the label but passes the plug-in object as a plain pointer, so no page
// may be removed while the run lasts.
WindowExportRun::Page DocumentWindow::runPage(int index) const
{
    WindowExportRun::Page page;
    page.plugin = m_site.plugins[size_t(index)].get();
    page.page.parameters = m_site.document.pages[size_t(index)].parameters;
    page.label = pageLabel(index);
    return page;
}

void DocumentWindow::startRun(std::vector<WindowExportRun::Page> pages, const QString& folder, bool preview)
{
    m_runIsPreview = preview;
    // The short pause of a preview's refresh leaves the author where they were.
    m_focusBeforeRun = QApplication::focusWidget();
    m_inFlight.clear();
    auto* run = new WindowExportRun(m_site.document.base, std::move(pages), *m_site.loader.pluginClass(),
                                    folder, preview, kExportJobs, this);
    m_exportRun = run;
    connect(run, &WindowExportRun::pageStarted, this, [this](int index) {
        m_inFlight.push_back(index);
        updateProgress();
    });
    connect(run, &WindowExportRun::pageFinished, this, [this](int index) {
        std::erase(m_inFlight, index);
        updateProgress();
    });
    connect(run, &WindowExportRun::finished, this, [this, run] {
        if (m_runIsPreview)
            previewFinished();
        else
            showSummary();
        run->deleteLater();
        m_exportRun = nullptr;
        m_refreshingPreview = false;
        updateActions();
        if (m_focusBeforeRun && m_focusBeforeRun->isEnabled() && m_focusBeforeRun->isVisible())
            m_focusBeforeRun->setFocus(Qt::OtherFocusReason);
        // A change made while this run was on its way is shown next.
        if (std::exchange(m_previewWanted, false))
            m_previewTimer->start();
    });
    updateActions();
    if (!preview)
        showProgress();
    run->start();
}

void DocumentWindow::previewPage()
{
    const int index = currentPage();
    if (index < 0 || m_exportRun)
        return;
    commitFields();
    if (!m_previewDir) {
        m_previewDir = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/tidewell-preview-XXXXXX"));
        if (!m_previewDir->isValid()) {
            m_pageMessage->setText(tr("The preview could not be written: no private temporary folder (%1).")
                                       .arg(m_previewDir->errorString()));
            m_pageMessage->show();
            delete m_previewDir;
            m_previewDir = nullptr;
            return;
        }
    }
    m_pageMessage->setText(tr("Preparing the preview of \"%1\"...").arg(pageLabel(index)));
    m_pageMessage->show();
    m_previewTimer->stop();
    m_previewWanted = false;
    m_livePreview = m_site.plugins[size_t(index)].get();
    m_refreshingPreview = false;
    startRun({runPage(index)}, m_previewDir->path(), true);
}

// After Preview Page, every change of the page is written into the preview
// again, and the page open in the browser reloads itself.
void DocumentWindow::schedulePreviewRefresh()
{
    if (!m_livePreview || !m_previewServer)
        return;
    if (m_exportRun)
        m_previewWanted = true;
    else
        m_previewTimer->start();
}

void DocumentWindow::refreshPreview()
{
    if (!m_livePreview || !m_previewDir)
        return;
    if (m_exportRun) {
        m_previewWanted = true;
        return;
    }
    int index = -1;
    for (int i = 0; i < pageCount(); ++i) {
        if (m_site.plugins[size_t(i)].get() == m_livePreview)
            index = i;
    }
    if (index < 0) {
        m_livePreview = nullptr;
        return;
    }
    m_refreshingPreview = true;
    startRun({runPage(index)}, m_previewDir->path(), true);
}

void DocumentWindow::previewFinished()
{
    const PageExportOutcome& outcome = m_exportRun->outcome(0);
    const QString file = outcome.filePath;
    const bool written = !file.isEmpty() && QFileInfo(file).isFile();
    QStringList lines;
    if (!written)
        lines.append(tr("The page cannot be shown:"));
    else if (!outcome.problems.isEmpty())
        lines.append(m_refreshingPreview ? tr("The preview was updated, with problems:")
                                         : tr("The preview opened, with problems:"));
    for (const QString& problem : outcome.problems)
        lines.append(QStringLiteral("\u2022 ") + problem);
    if (m_refreshingPreview) {
        // The page open in the browser reloads; no second browser window.
        if (written)
            m_previewServer->announce();
        m_pageMessage->setText(lines.join(u'\n'));
        m_pageMessage->setVisible(!lines.isEmpty());
        statusBar()->showMessage(written ? tr("Preview updated") : tr("No preview"), 3000);
        return;
    }
    QUrl address = QUrl::fromLocalFile(file);
    if (written) {
        if (!m_previewServer) {
            m_previewServer = new PreviewServer(m_previewDir->path(), this);
            connect(m_previewServer, &PreviewServer::pageShown, this, [this](int revision) {
                if (revision == m_previewServer->revision())
                    statusBar()->showMessage(tr("The preview in the browser is up to date"), 3000);
            });
        }
        QString error;
        if (m_previewServer->listen(&error))
            address = m_previewServer->urlFor(file);
        else
            lines.append(tr("The preview will not follow the changes: %1").arg(error));
    }
    if (written && !openUrl(address))
        lines.append(tr("No browser could be started for %1.").arg(file));
    m_pageMessage->setText(lines.join(u'\n'));
    m_pageMessage->setVisible(!lines.isEmpty());
    statusBar()->showMessage(written ? tr("Preview written to %1").arg(file) : tr("No preview"), 5000);
}

void DocumentWindow::exportTo(const QString& chosen)
{
    if (!m_loaded || m_exportRun || pageCount() == 0)
        return;
    commitFields();
    const QString folder = chosen.isEmpty() ? chooseFile(FileChoice::ExportFolder) : chosen;
    if (folder.isEmpty())
        return;
    // mkpath also succeeds for a folder that already exists, so exporting again into the same
    // place works.
    if (!QDir().mkpath(folder)) {
        runSheet(tw::AlertStyle::Critical, tr("The site could not be exported"),
                 tr("The folder %1 could not be created.").arg(folder));
        return;
    }
    std::vector<WindowExportRun::Page> pages;
    // Pages go in by site order, so an index reported by the run is also the page's index here.
    for (int i = 0; i < pageCount(); ++i)
        pages.push_back(runPage(i));
    startRun(std::move(pages), QDir(folder).absolutePath(), false);
}

void DocumentWindow::showProgress()
{
    auto* dialog = new ProgressDialog(this);
    dialog->setObjectName(QStringLiteral("exportProgress"));
    dialog->setWindowTitle(tr("Exporting"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    m_progressCount = new QLabel(dialog);
    m_progressCount->setObjectName(QStringLiteral("progressCount"));
    m_progressBar = new QProgressBar(dialog);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_progressBar->setRange(0, m_exportRun->pageCount());
    m_progressBar->setAccessibleName(tr("Pages exported"));
    m_progressCurrent = new QLabel(dialog);
    m_progressCurrent->setObjectName(QStringLiteral("progressCurrent"));
    m_progressCurrent->setWordWrap(true);
    m_progressCurrent->setMinimumWidth(380);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, dialog);
    QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("cancelExportButton"));
    cancel->setText(tr("Cancel"));
    layout->addWidget(m_progressCount);
    layout->addWidget(m_progressBar);
    layout->addWidget(m_progressCurrent);
    layout->addWidget(buttons);
    // Shared by the button and by ProgressDialog's reject. The test on isCancelled makes a second
    // request do nothing.
    auto cancelRun = [this, cancel] {
        if (!m_exportRun || m_exportRun->isCancelled())
            return;
        // Cancelling does not end the run at once: the dialog stays and names the pages still
        // being waited for.
        m_exportRun->cancel();
        cancel->setEnabled(false);
        updateProgress();
    };
    dialog->onCancel = cancelRun;
    connect(cancel, &QPushButton::clicked, dialog, cancelRun);
    // Set before updateProgress, which returns without it.
    m_progress = dialog;
    updateProgress();
    // Blocks the window but not this method, so startRun can go on to start the run.
    dialog->open();
}

void DocumentWindow::updateProgress()
{
    if (!m_progress || !m_exportRun)
        return;
    const WindowExportRun& run = *m_exportRun;
    m_progressCount->setText(tr("%1 of %n pages exported", nullptr, run.pageCount()).arg(run.pagesDone()));
    m_progressBar->setValue(run.pagesDone());
    const QString sending = inFlightText(run);
    if (run.isCancelled())
        m_progressCurrent->setText(sending.isEmpty() ? tr("Cancelling...")
                                                     : tr("Cancelling: waiting for %1").arg(sending));
    else
        m_progressCurrent->setText(sending.isEmpty() ? tr("Starting...") : tr("Sending %1").arg(sending));
    // The line keeps the room it needs: the dialog grows with it, never clips it.
    m_progress->adjustSize();
}

// The pages on their way, by name: the first two, then how many more, so the
// line stays short however many pages are in flight.
QString DocumentWindow::inFlightText(const WindowExportRun& run) const
{
    constexpr int kNamed = 2;
    QStringList names;
    for (int index : m_inFlight) {
        if (names.size() == kNamed)
            break;
        names.append(run.label(index));
    }
    const int more = int(m_inFlight.size()) - int(names.size());
    if (more <= 0)
        return names.join(QStringLiteral(", "));
    return tr("%1 and %n more", nullptr, more).arg(names.join(QStringLiteral(", ")));
}

void DocumentWindow::showSummary()
{
    const WindowExportRun& run = *m_exportRun;
    if (m_progress)
        m_progress->deleteLater();
    m_progress = nullptr;

    int written = 0;
    int notStarted = 0;
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("exportSummary"));
    dialog->setWindowTitle(tr("Export finished"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    auto* heading = new QLabel(dialog);
    heading->setObjectName(QStringLiteral("summaryHeading"));
    heading->setWordWrap(true);
    auto* failures = new QListWidget(dialog);
    failures->setObjectName(QStringLiteral("failedPages"));
    failures->setAccessibleName(tr("Pages with problems"));
    failures->setWordWrap(true);
    for (int i = 0; i < run.pageCount(); ++i) {
        const PageExportOutcome& outcome = run.outcome(i);
        if (!run.wasStarted(i) && run.isCancelled()) {
            ++notStarted;
            continue;
        }
        if (outcome.state == PageExportOutcome::State::Written) {
            ++written;
            continue;
        }
        failures->addItem(
            tr("%1 (%2): %3")
                .arg(run.label(i), outcome.pagePath, outcome.problems.join(QStringLiteral("; "))));
    }
    // The pages a cancel left out say one thing together, in one line.
    if (notStarted > 0)
        failures->addItem(tr("%n pages were not exported: the export was cancelled.", nullptr, notStarted));
    if (!run.summary().problem.isEmpty())
        heading->setText(tr("The export could not start: %1.").arg(run.summary().problem));
    else if (run.isCancelled())
        heading->setText(
            tr("The export was cancelled. %1 of %n pages were exported into %2.", nullptr, run.pageCount())
                .arg(written)
                .arg(run.folder()));
    else if (failures->count() == 0)
        heading->setText(
            tr("All %n pages were exported into %1.", nullptr, run.pageCount()).arg(run.folder()));
    else
        heading->setText(
            tr("%1 of %n pages were exported into %2. These pages have problems:", nullptr, run.pageCount())
                .arg(written)
                .arg(run.folder()));
    if (!run.summary().unsynced.isEmpty())
        heading->setText(heading->text() + u'\n' + tr("Warning: %1.").arg(run.summary().unsynced));
    failures->setVisible(failures->count() > 0);
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* openFolder = buttons->addButton(tr("Open Folder"), QDialogButtonBox::ActionRole);
    openFolder->setObjectName(QStringLiteral("openFolderButton"));
    // Return closes the summary; it opens the folder only when that button is pressed.
    openFolder->setAutoDefault(false);
    QPushButton* close = buttons->addButton(QDialogButtonBox::Close);
    close->setText(tr("Close"));
    close->setObjectName(QStringLiteral("closeSummaryButton"));
    close->setDefault(true);
    const QString folder = run.folder();
    connect(openFolder, &QPushButton::clicked, this,
            [this, folder] { openUrl(QUrl::fromLocalFile(folder)); });
    connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    layout->addWidget(heading);
    layout->addWidget(failures, 1);
    layout->addWidget(buttons);
    dialog->resize(560, failures->count() ? 360 : 140);
    dialog->open();
    if (desktopHooks().exportSummary)
        desktopHooks().exportSummary(*dialog);
}

// Texts Qt's file dialog draws that Qt's own translations of this release
// lack (the type column of its file list); the host's translation has them.
struct QtText
{
    const char* source;
    const char* comment;
};
[[maybe_unused]] constexpr QtText kQtFileTypeTexts[] = {
    QT_TRANSLATE_NOOP3("QAbstractFileIconProvider", "Folder", "All other platforms"),
    QT_TRANSLATE_NOOP3("QAbstractFileIconProvider", "Drive", ""),
};

bool installHostTranslation(const QLocale& locale)
{
    // The host's own texts, and Qt's for what Qt draws itself: the buttons of
    // the save question, the file, folder and colour dialogs, the names of
    // the keys in shortcuts.
    static std::vector<std::unique_ptr<QTranslator>> installed;
    for (const auto& translator : installed)
        QCoreApplication::removeTranslator(translator.get());
    installed.clear();
    auto host = std::make_unique<QTranslator>();
    const bool found =
        host->load(locale, QStringLiteral("tidewell-host"), QStringLiteral("_"), QStringLiteral(":/i18n"));
    if (found)
        installed.push_back(std::move(host));
    if (locale.language() != QLocale::English && locale.language() != QLocale::C) {
        auto qt = std::make_unique<QTranslator>();
        if (qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            installed.push_back(std::move(qt));
    }
    for (const auto& translator : installed)
        QCoreApplication::installTranslator(translator.get());
    // Open windows take the new texts now, not at the next turn of the loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    return found;
}

} // namespace host
