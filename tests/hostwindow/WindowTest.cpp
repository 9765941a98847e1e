// The host's editing window, driven offscreen as the author would: the page
// list, the page's own settings, the document commands, preview and export
// against a loopback service.
#include "host/app/DocumentWindow.h"
#include "host/app/PageFields.h"
#include "host/app/PageLocation.h"
#include "host/app/PreviewServer.h"
#include "platform/PropertyList.h"
#include "platform/StringsFile.h"
#include "support/Browser.h"
#include "support/FullDisk.h"
#include "support/LoopbackPeer.h"
#include "support/PluginFixture.h"
#include "support/QtPrinting.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QXmlStreamReader>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using host::DocumentWindow;
using tw::test::LoopbackPeer;

namespace {

// One plug-in world and one loopback service for the whole binary: the
// plug-in's class state lives once per process.
struct Shared
{
    // The window's bundle and the service it talks to. The service's handlers read the members
    // below from threads other than the test's, which is why they are atomic or guarded by the
    // mutex.
    twtest::PluginWorld world;
    // A held upload keeps its handler's thread blocked in passGate(). With 32 threads the largest
    // export here, 16 pages, can be held in full without leaving other requests unanswered.
    LoopbackPeer peer{LoopbackPeer::Options{.threads = 32}};
    // How long a successful upload's answer is put off. It outlives the single test, so the
    // fixture sets it back to 0 before each one.
    std::atomic<int> delayMs{0};

    // While held, uploads wait at this gate (at most 20 s) before answering.
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    // Guarded by gateMutex, as the wait's condition reads it under that lock.
    bool gateHeld = false;
    // Uploads now inside passGate(). Tests read it without taking the lock, to learn how many
    // pages are on their way.
    std::atomic<int> waitingAtGate{0};
    // Affects uploads that reach the gate from now on; those already past it carry on. To be
    // certain of catching an export's first upload, call it before exportTo().
    void holdUploads()
    {
        std::lock_guard lock(gateMutex);
        gateHeld = true;
    }
    // The inner block gives the lock back before the waiting threads are woken, so they need not
    // queue for it again behind this one. Calling it when nothing is held does no harm, and the
    // fixture does so before each test.
    void releaseUploads()
    {
        {
            std::lock_guard lock(gateMutex);
            gateHeld = false;
        }
        gateChanged.notify_all();
    }
    // Returns at once when the gate is open, though the counter still goes up and down. The
    // condition is checked again after each wake-up, so a spurious one lets nothing through, and
    // after 20 seconds the upload goes on even with the gate held.
    void passGate()
    {
        std::unique_lock lock(gateMutex);
        ++waitingAtGate;
        gateChanged.wait_for(lock, std::chrono::seconds(20), [this] { return !gateHeld; });
        --waitingAtGate;
    }
};
// Null before the environment's SetUp and after its TearDown, so the fixture checks it before use.
Shared* shared = nullptr;

class SharedEnvironment : public ::testing::Environment
{
public:
    // The peer has to be listening before ServerInfo.plist is written, because its port is part of
    // the addresses. The file in turn has to be in the bundle before a window uses the plug-in, or
    // the uploads would not go to this service.
    void SetUp() override
    {
        shared = new Shared;
        const QVariantMap serverInfo{
            {"TWCalendarListURL", shared->peer.url(QStringLiteral("/service/calendars"))},
            {"TWAccountURL", shared->peer.url(QStringLiteral("/service/account"))},
            {"TWCalendarURL", shared->peer.url(QStringLiteral("/service/calendar"))},
            {"TWRedirectURL", shared->peer.url(QStringLiteral("/redirect"))},
        };
        shared->world.writeResource(QStringLiteral("ServerInfo.plist"), tw::xmlPropertyList(serverInfo));
        // Says yes to any name and password, so validateAccount() succeeds with an account that
        // exists nowhere.
        shared->peer.setHandler("/service/account", [](const LoopbackPeer::Request&) {
            return LoopbackPeer::Response::xmlPlist(QVariantMap{
                {"result", "ok"}, {"publishURL", "http://svc/publish/chessclub/"}, {"accountID", "A1"}});
        });
        // The title in the upload chooses the answer, which lets a test make one page of an export
        // fail: "Broken 7" gets "invalid login", "Page 7" gets a calendar. Refusals also pass the
        // gate but come without the delay, so they can overtake the good answers of the same
        // export.
        shared->peer.setHandler("/service/calendar", [](const LoopbackPeer::Request& request) {
            const QMap<QString, QString> form = request.formFields();
            // Read before the gate, so an upload that was held keeps the delay that applied when
            // it arrived.
            const auto delay = std::chrono::milliseconds(shared->delayMs.load());
            shared->passGate();
            if (form.value("pageTitle").startsWith(QStringLiteral("Broken")))
                return LoopbackPeer::Response::xmlPlist(QVariantMap{{"result", "invalid login"}});
            return LoopbackPeer::Response::xmlPlist(
                       QVariantMap{
                           {"result", "ok"},
                           {"pageID", "p-" + form.value("pageTitle")},
                           // A closed loopback port: a browser showing the page is
                           // refused at once, never left waiting for a name lookup.
                           {"visitURL", "http://127.0.0.1:9/calendar.js?page=" + form.value("pageTitle")},
                           {"accountID", "A1"}})
                .after(delay);
        });
    }
    void TearDown() override
    {
        delete shared;
        shared = nullptr;
    }
};
// Initialising this at namespace scope registers the environment before main() runs the tests.
// GoogleTest takes ownership of the object and deletes it, so nothing here may.
const auto* const registered = ::testing::AddGlobalTestEnvironment(new SharedEnvironment);

// What is kept of an alert once it is dismissed; the box itself may be gone by the time a test
// looks. `title` holds the box's main text, not its window title.
struct SheetRecord
{
    QString title;
    bool onTheWindow = false;
    bool windowModal = false;
};

// Each test gets an empty folder, a new window and hooks in place of the desktop's questions,
// dialogs and browser. The hooks are shared by all windows of the process, so a second window
// opened by a test answers through them as well.
class WindowTest : public ::testing::Test
{
protected:
    // The order matters: the shared service is reset first, the hooks are in place before the
    // window exists, and the window before start(), so that an alert raised while the document
    // opens is already answered and recorded.
    void SetUp() override
    {
        ASSERT_TRUE(shared && shared->world.isValid());
        // Skipping here skips the test's body but not TearDown(), which therefore has to cope with
        // a window that was never made.
        if (!twtest::secretServiceAvailable())
            GTEST_SKIP() << "no secret service in this session (tools/test provides one)";
        shared->delayMs = 0;
        shared->releaseUploads();
        ASSERT_TRUE(folder.isValid());
        auto& hooks = DocumentWindow::desktopHooks();
        // Counts each question and gives the answer the test chose beforehand. The default is
        // Cancel, so a test that forgot to choose one cannot lose changes unnoticed.
        hooks.askToSave = [this](DocumentWindow&) {
            ++questions;
            return answer;
        };
        hooks.chooseFile = [this](DocumentWindow&, DocumentWindow::FileChoice) { return chosenFile; };
        // Reports success without starting anything; the list of addresses is how tests learn what
        // the browser would have been given.
        hooks.openUrl = [this](const QUrl& url) {
            openedUrls.append(url);
            return true;
        };
        // Sheets are answered at once, and who they belonged to is kept.
        hooks.alertShown = [this](QMessageBox& box) {
            // The facts are copied before the box is accepted. window.get() is still null while
            // the window is being constructed, so an alert raised that early would not count as
            // belonging to it.
            sheets.append(
                {box.text(), box.parentWidget() == window.get(), box.windowModality() == Qt::WindowModal});
            box.accept();
        };
        // Keeps the report of an export in reach. `summary` turns null by itself when the dialog
        // is destroyed, which is why tests wait for it to be non-null as the sign that an export
        // has ended.
        hooks.exportSummary = [this](QDialog& dialog) { summary = &dialog; };
        document = path("site.plist");
        window = std::make_unique<DocumentWindow>(shared->world.bundlePath());
        window->show();
        QString error;
        // The file does not exist yet. start() accepts that and begins with no pages, and nothing
        // is written until a save.
        ASSERT_TRUE(window->start(document, &error)) << error.toStdString();
    }

    // The modified mark is removed and the window destroyed while the hooks still point at this
    // fixture; only then are the hooks emptied, as they capture `this`. English is installed again
    // because the translation belongs to the whole process and some tests switch it to French.
    void TearDown() override
    {
        if (window)
            window->setWindowModified(false);
        window.reset();
        DocumentWindow::desktopHooks() = {};
        host::installHostTranslation(QLocale(QLocale::English));
    }

    QString path(const QString& relative) const { return folder.path() + u'/' + relative; }

    // Menu commands run from the event loop, after their trigger returned.
    static void settle() { QCoreApplication::sendPostedEvents(); }

    // Goes through real key events, so the field's own handling runs as it does for an author, and
    // Return finishes the edit. The old text is deleted first, so an empty `text` leaves the field
    // empty, as the case of an empty file name needs. A failed ASSERT ends this helper, not the
    // calling test.
    void typeInto(const QString& key, const QString& text)
    {
        QLineEdit* field = window->pageFieldEditor(key);
        ASSERT_TRUE(field);
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }

    template <typename T> T* control(int page, const char* name)
    {
        // The page is selected before its view is asked for. The result is null when there is no
        // view or no child of that type and name, so callers check it; the selection stays changed
        // afterwards.
        window->selectPage(page);
        QWidget* view = window->plugin(page)->userInteractionAndEditingView();
        return view ? view->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }

    // An account of this process alone: test processes run side by side and
    // share one secret service, where validating rewrites the password.
    static QString account() { return QStringLiteral("club%1").arg(QCoreApplication::applicationPid()); }

    // The author enters the account in the page's settings view and validates it.
    void validateAccount(int page)
    {
        // The click sends the name and password to the loopback service, which accepts them. The
        // page selected on return is `page`, a fact makePages() relies on when it types the first
        // title.
        auto* user = control<QLineEdit>(page, "usernameField");
        auto* password = control<QLineEdit>(page, "passwordField");
        auto* validate = control<QAbstractButton>(page, "validateAccountButton");
        ASSERT_TRUE(user && password && validate);
        user->setText(account());
        password->setText(QStringLiteral("secret1"));
        validate->click();
    }

    // `count` pages titled "<prefix> N", all with the validated account.
    void makePages(int count, const QString& prefix)
    {
        // Expects a document without pages, since page 0 is taken to be the one just added.
        // Validating happens once: each later page is a duplicate of the one before and inherits
        // its account. For three pages and "Page", page 1 is copied and retitled "Page 2", then
        // that one is copied and becomes "Page 3".
        window->addPage();
        validateAccount(0);
        typeInto("title", prefix + QStringLiteral(" 1"));
        for (int i = 1; i < count; ++i) {
            window->selectPage(i - 1);
            window->duplicatePage();
            typeInto("title", QStringLiteral("%1 %2").arg(prefix).arg(i + 1));
        }
        // Also catches a call on a document that already had pages.
        ASSERT_EQ(window->pageCount(), count);
    }

    QStringList listTitles() const
    {
        QStringList titles;
        for (int i = 0; i < window->pageList()->count(); ++i)
            titles.append(window->pageList()->item(i)->text());
        return titles;
    }

    // Keeps the event loop turning between checks, without which nothing in the window would move
    // on. The condition is called repeatedly and once more at the end, so one that comes true
    // during the last wait counts, and it must bear being called again after it was true.
    bool waitFor(const std::function<bool()>& condition, int ms = 30000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!condition() && clock.elapsed() < ms)
            QTest::qWait(5);
        return condition();
    }

    void saveScreenshot(QWidget& widget, const QString& name)
    {
        QDir().mkpath(QStringLiteral(TW_BINARY_DIR "/screenshots"));
        EXPECT_TRUE(widget.grab().save(QStringLiteral(TW_BINARY_DIR "/screenshots/") + name + ".png"))
            << name.toStdString();
    }

    void takeScreenshots(const QString& language);
    void takeDialogScreenshots();

    // Runs `open` (which brings up a modal dialog from the event loop), then
    // hands the dialog to `look` and dismisses it.
    void withDialog(const char* name, const std::function<void()>& open,
                    const std::function<void(QDialog&)>& look)
    {
        // Works for a dialog that blocks inside `open` as well as for one that appears later: the
        // timer also fires in the dialog's own event loop, and the wait at the end covers the
        // other kind. The captured locals outlive both, as the timer is stopped before they go.
        bool seen = false;
        QTimer poll;
        poll.setInterval(20);
        int ticks = 0;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            // Falls back to a visible dialog among the window's children when no modal one is
            // active. The export summary is left out, or an old report could be taken for the
            // dialog being waited for.
            if (!dialog) {
                for (QDialog* candidate : window->findChildren<QDialog*>())
                    if (candidate->isVisible() && candidate != summary)
                        dialog = candidate;
            }
            // Ticks count only while a dialog is up, so `look` gets it on the fifth, some 80 to
            // 100 ms after it appeared, when it has had time to lay itself out and be drawn.
            if (!dialog || ++ticks < 5)
                return;
            // Stopped before `look` runs: if that turned the event loop, the timer could otherwise
            // enter this code a second time for the same dialog.
            poll.stop();
            seen = true;
            look(*dialog);
            dialog->reject();
        });
        poll.start();
        open();
        EXPECT_TRUE(waitFor([&] { return seen; }, 10000)) << name;
        poll.stop();
    }

    QTemporaryDir folder;
    QString document;
    std::unique_ptr<DocumentWindow> window;
    // The texts of the last summary, copied by takeScreenshots() before it closes the dialog, for
    // the Screenshots test to search afterwards.
    QStringList summaryTexts;
    DocumentWindow::SaveAnswer answer = DocumentWindow::SaveAnswer::Cancel;
    int questions = 0;
    QString chosenFile;
    QList<QUrl> openedUrls;
    QList<SheetRecord> sheets;
    // A guarded pointer, since the window may delete the dialog. Tests that export twice set it to
    // null in between or also ask whether it is visible; otherwise the first report would pass for
    // the second.
    QPointer<QDialog> summary;
};

TEST_F(WindowTest, AnEmptyDocumentShowsAHintAndAddsAPage)
{
    EXPECT_TRUE(window->emptyHint()->isVisible());
    auto* add = window->emptyHint()->findChild<QPushButton*>("emptyAddPageButton");
    ASSERT_TRUE(add);
    EXPECT_EQ(add->text(), QStringLiteral("Add calendar page"));
    add->click();
    EXPECT_EQ(window->pageCount(), 1);
    EXPECT_FALSE(window->emptyHint()->isVisible());
    EXPECT_TRUE(window->pageFieldEditor("title")->isVisible());
    EXPECT_TRUE(window->isWindowModified());
    EXPECT_TRUE(window->windowTitle().contains("site.plist")) << window->windowTitle().toStdString();
    // "[*]" is where Qt puts the mark of a modified window. windowTitle() returns the text with
    // the placeholder, so it is there whether or not the mark is shown.
    EXPECT_TRUE(window->windowTitle().contains("[*]"));
}

TEST_F(WindowTest, PagesAddedRenamedReorderedAndRemovedAreSavedAsShown)
{
    window->addPage();
    typeInto("title", "Club Nights");
    // The site's address is typed while a page is selected but belongs to the document: the saved
    // file below has it at the top, beside "pages".
    typeInto("base", "https://chess.example.org/");
    window->action("addPageAction")->trigger();
    settle();
    typeInto("title", "Tournaments");
    typeInto("location", "events/2027");
    typeInto("name", "tournaments.html");
    window->addPage();
    typeInto("title", "Scratch");
    window->addPage();
    typeInto("title", "Lessons");
    typeInto("filesfoldername", "lessons_files");
    EXPECT_EQ(listTitles(), (QStringList{"Club Nights", "Tournaments", "Scratch", "Lessons"}));

    window->selectPage(3);
    // The list goes from Club Nights, Tournaments, Scratch, Lessons to Club Nights, Tournaments,
    // Lessons, Scratch. Moving Club Nights down by one then leaves Scratch last, so index 3 is the
    // page that is removed.
    window->action("movePageUpAction")->trigger(); // Lessons above Scratch
    settle();
    window->selectPage(0);
    window->movePage(1); // Club Nights below Tournaments
    window->selectPage(3);
    EXPECT_EQ(window->pageList()->currentItem()->text(), QStringLiteral("Scratch"));
    window->action("removePageAction")->trigger();
    settle();
    EXPECT_EQ(listTitles(), (QStringList{"Tournaments", "Club Nights", "Lessons"}));
    window->selectPage(0);
    // Retitling after the moves shows that the fields still edit the page that now stands first,
    // not the one that did when they were first used.
    typeInto("title", "Tournaments 2027");
    EXPECT_EQ(window->pageList()->item(0)->text(), QStringLiteral("Tournaments 2027"));

    window->action("saveAction")->trigger();
    settle();
    EXPECT_FALSE(window->isWindowModified());
    int status = -1;
    // The file is read back with Python's plistlib, not with the code that wrote it, so a mistake
    // shared by the host's reader and writer would still show.
    const QString out = twtest::runPython("import plistlib, sys\n"
                                          "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
                                          "print(d['base'])\n"
                                          "for p in d['pages']:\n"
                                          "    q = p['parameters']\n"
                                          "    print('|'.join([q['title'], q['location'], q['name'], "
                                          "q['filesfoldername'], str('record' in p)]))\n",
                                          {document}, &status);
    ASSERT_EQ(status, 0) << out.toStdString();
    const QStringList lines = out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 4) << out.toStdString();
    EXPECT_EQ(lines[0], "https://chess.example.org/");
    // Default names follow the order of adding, not the list: Tournaments now stands first but
    // keeps calendar-2_files from when it was the second page. Lessons, the fourth page added, has
    // calendar-3.html, and removing Scratch renamed nothing.
    EXPECT_EQ(lines[1], "Tournaments 2027|events/2027|tournaments.html|calendar-2_files|True");
    EXPECT_EQ(lines[2], "Club Nights||calendar.html|calendar_files|True");
    EXPECT_EQ(lines[3], "Lessons||calendar-3.html|lessons_files|True");
}

TEST_F(WindowTest, PageFieldsRefuseWhatTheExportWouldRefuseAtTheField)
{
    window->addPage();
    // A copy from before any typing. None of the cases below may change it, so one snapshot serves
    // all ten.
    const QVariantMap before = window->document().pages[0].parameters;
    struct Case
    {
        const char* key;
        const char* text;
    };
    // The cases include paths that go in before they climb out: "a/../../x" starts with a plain
    // folder name yet ends above the site. A file name may hold no folder at all, and the site's
    // address is refused both with another scheme and with none.
    for (const Case& bad :
         {Case{"location", "../x"}, Case{"location", "a/../../x"}, Case{"filesfoldername", "/etc"},
          Case{"filesfoldername", "../x"}, Case{"filesfoldername", "a/../../x"}, Case{"name", "../x"},
          Case{"name", "a/b.html"}, Case{"name", ""}, Case{"base", "ftp://example.org/"},
          Case{"base", "example"}}) {
        SCOPED_TRACE(std::string(bad.key) + " = " + bad.text);
        typeInto(bad.key, bad.text);
        QLabel* error = window->pageFieldError(bad.key);
        EXPECT_TRUE(error->isVisible());
        EXPECT_FALSE(error->text().isEmpty());
        // The message is also the field's accessible description, so a screen reader speaks the
        // same reason that the label shows.
        EXPECT_EQ(window->pageFieldEditor(bad.key)->accessibleDescription(), error->text());
        EXPECT_EQ(window->document().pages[0].parameters, before) << "the refused text is not stored";
    }
    // A good value typed after the refusals has to clear the message and be stored, which shows
    // that a refusal does not leave the field stuck.
    typeInto("location", "events/2027");
    EXPECT_FALSE(window->pageFieldError("location")->isVisible());
    EXPECT_EQ(window->document().pages[0].parameters.value("location"), QStringLiteral("events/2027"));
    // A leading "/" means the site's root, for the export as for the field.
    typeInto("location", "/events");
    EXPECT_FALSE(window->pageFieldError("location")->isVisible());
    EXPECT_TRUE(host::PageLocation::fromParameters(window->document().pages[0].parameters).isAllowed());
}

TEST_F(WindowTest, ASettingsChangeMarksTheDocumentModifiedAndClosingAsks)
{
    window->addPage();
    window->save();
    ASSERT_FALSE(window->isWindowModified());
    // The bytes as saved, read by a lambda that is called on the spot so that the result can be
    // const. A file that cannot be opened gives an empty array.
    const QByteArray saved = [&] {
        QFile file(document);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    validateAccount(0); // the plug-in tells the host its page changed
    EXPECT_TRUE(window->isWindowModified());

    // Cancel has to be tried first, as it leaves the window open for the second attempt; Discard
    // closes it. The counter shows that the question came again and that the first answer was not
    // remembered.
    answer = DocumentWindow::SaveAnswer::Cancel;
    EXPECT_FALSE(window->close());
    EXPECT_EQ(questions, 1);
    EXPECT_TRUE(window->isVisible());
    answer = DocumentWindow::SaveAnswer::Discard;
    EXPECT_TRUE(window->close());
    EXPECT_EQ(questions, 2);
    QFile file(document);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), saved) << "discarding leaves the file alone";
}

// Save on a full disk: the document on disk keeps its bytes, the window says
// why in a sheet, stays modified and shows no "Saved".
TEST_F(WindowTest, SavingOnAFullDiskKeepsTheFileAndSaysWhy)
{
    tw::test::FullDisk disk;
    ASSERT_TRUE(disk.isValid());
    const QString onDisk = disk.filePath("site.plist");
    window->addPage();
    // The first save is made while there is room, so there is a good document to lose. The check
    // for emptiness below keeps the final comparison from matching nothing with nothing.
    ASSERT_TRUE(window->saveAs(onDisk));
    const QByteArray saved = [&] {
        QFile file(onDisk);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    ASSERT_FALSE(saved.isEmpty());
    typeInto("title", "Never saved");
    ASSERT_TRUE(window->isWindowModified());
    // The status line and the list of sheets are emptied so that what they hold later comes from
    // the failed save and not from the successful one.
    window->statusBar()->clearMessage();
    sheets.clear();

    // The disk is full during save() alone. Room is made again before the first check, so the
    // tests of the outcome do not run into the shortage themselves.
    disk.fill();
    const bool written = window->save();
    disk.empty();
    EXPECT_FALSE(written);
    ASSERT_FALSE(sheets.isEmpty());
    EXPECT_TRUE(sheets.last().title.contains(disk.reason())) << sheets.last().title.toStdString();
    EXPECT_TRUE(sheets.last().onTheWindow);
    EXPECT_TRUE(window->isWindowModified());
    EXPECT_FALSE(window->statusBar()->currentMessage().contains("Saved"))
        << window->statusBar()->currentMessage().toStdString();
    QFile file(onDisk);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), saved);
    // The write goes through a temporary file beside the document, which is how the old bytes
    // survive a failure. That file has to be gone too, hidden or not.
    EXPECT_EQ(QDir(disk.path()).entryList(QStringList{"*.tmp-*"}, QDir::Files | QDir::Hidden), QStringList());
}

// Another window or program wrote the document since this window read it:
// Save asks, and each answer does what it says.
TEST_F(WindowTest, AChangeOnDiskIsAskedAboutBeforeSaving)
{
    window->addPage();
    ASSERT_TRUE(window->save());
    // Reads the document anew each time, apart from the window's own copy. A null text stands for
    // a file that cannot be read or has no pages, and matches none of the expected titles.
    const auto titleOnDisk = [&] {
        host::SiteDocument onDisk;
        QString error;
        return onDisk.read(document, false, &error) && !onDisk.pages.empty()
                   ? onDisk.pages[0].parameters.value("title").toString()
                   : QString();
    };
    // Plays the other program. What is taken out of a QVariantMap is a copy, so each changed level
    // has to be put back into the one above it: parameters into page, page into pages, pages into
    // the top.
    const auto changeOnDisk = [&](const QString& title) {
        QVariantMap top = tw::readPropertyListDictionary(document);
        QVariantList pages = top.value("pages").toList();
        QVariantMap page = pages[0].toMap();
        QVariantMap parameters = page.value("parameters").toMap();
        parameters.insert("title", title);
        page.insert("parameters", parameters);
        pages[0] = page;
        top.insert("pages", pages);
        ASSERT_TRUE(tw::writePropertyListFileAtomically(document, top));
    };
    QString press;
    int asked = 0;
    // Takes the place of the fixture's hook, which would accept the sheet instead of pressing a
    // chosen button. Other alerts are still accepted and do not count. The button is looked up by
    // its object name, so the test does not depend on the language.
    DocumentWindow::desktopHooks().alertShown = [&](QMessageBox& box) {
        if (box.objectName() != QStringLiteral("changedOnDiskSheet")) {
            box.accept();
            return;
        }
        ++asked;
        EXPECT_EQ(box.parentWidget(), window.get());
        saveScreenshot(box, "window-changed-on-disk");
        auto* button = box.findChild<QPushButton*>(press);
        ASSERT_TRUE(button) << press.toStdString();
        button->click();
    };

    // What must hold after the sheet's button was pressed: the result of save(), the title in the
    // file, the title in the window and the modified mark.
    struct Case
    {
        const char* button;
        bool saved;
        QString onDiskAfter;
        QString shownAfter;
        bool modifiedAfter;
    };
    const QList<Case> cases = {
        {"cancelButton", false, "There", "Here", true},
        {"revertToDiskButton", false, "There", "There", false},
        {"overwriteButton", true, "Here", "Here", false},
    };
    // Each round starts with "Here" in the window and "There" on disk. In the second the file held
    // "There" already, yet the question has to come again, because the window has still not taken
    // up the other program's version. Overwriting stands last, as it ends the disagreement.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        typeInto("title", "Here");
        changeOnDisk("There");
        press = c.button;
        asked = 0;
        EXPECT_EQ(window->save(), c.saved);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(titleOnDisk(), c.onDiskAfter);
        EXPECT_EQ(window->document().pages[0].parameters.value("title").toString(), c.shownAfter);
        EXPECT_EQ(window->isWindowModified(), c.modifiedAfter);
    }
    // Saved again with nothing changed on disk, nothing is asked.
    asked = 0;
    // After the overwrite the window has to know the file it wrote itself; if it still compared
    // with the older state, this save would ask again.
    typeInto("title", "Again");
    EXPECT_TRUE(window->save());
    EXPECT_EQ(asked, 0);
}

// A document already open in a window of this process is not opened twice:
// its window comes to the front.
TEST_F(WindowTest, OpeningADocumentShownInAnotherWindowBringsThatWindowForward)
{
    window->addPage();
    ASSERT_TRUE(window->save());
    // A window with a document of its own, in the same process. It is made active and waited for
    // first, so that the other window coming forward is a change that can be seen.
    DocumentWindow second(shared->world.bundlePath());
    second.show();
    QString error;
    ASSERT_TRUE(second.start(path("other.plist"), &error)) << error.toStdString();
    second.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&second));

    // Opening counts as done although this window loads nothing: the result is true and its own
    // document stays in place.
    EXPECT_TRUE(second.openDocument(document));
    EXPECT_EQ(second.documentPath(), QFileInfo(path("other.plist")).absoluteFilePath());
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_EQ(QApplication::activeWindow(), window.get());
}

// A document that needs a newer reader opens read-only and says so.
TEST_F(WindowTest, ADocumentForANewerReaderOpensReadOnly)
{
    const QString newer = path("newer.plist");
    // The minimum reader version of 2 is what makes this document read-only. A higher
    // formatVersion alone does not, as the test in SiteDocumentTest.cpp saves a document with
    // version 2 and minimum 1.
    ASSERT_TRUE(tw::writePropertyListFileAtomically(
        newer,
        QVariantMap{{"format", "tidewell-host site"},
                    {"formatVersion", qint64(3)},
                    {"minimumReaderVersion", qint64(2)},
                    {"pages", QVariantList{QVariantMap{{"plugin", "Tidewell"},
                                                       {"parameters", QVariantMap{{"title", "Later"}}}}}}}));
    QFile file(newer);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    sheets.clear();
    ASSERT_TRUE(window->openDocument(newer));
    ASSERT_FALSE(sheets.isEmpty());
    EXPECT_TRUE(sheets.last().title.contains("made by a newer version")) << sheets.last().title.toStdString();
    EXPECT_TRUE(window->windowTitle().contains("read-only")) << window->windowTitle().toStdString();
    EXPECT_FALSE(window->action("saveAction")->isEnabled());
    // Save As is closed as well, since a copy written by this version would be just as much a
    // rewrite of something it does not fully know. Export only reads the document and stays
    // available.
    EXPECT_FALSE(window->action("saveAsAction")->isEnabled());
    EXPECT_TRUE(window->action("exportAction")->isEnabled());
    EXPECT_EQ(window->pageCount(), 1);
    // The fields still take text, so the refusal has to come from save() itself and not merely
    // from the disabled commands.
    typeInto("title", "Changed here");
    EXPECT_FALSE(window->save());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

TEST_F(WindowTest, SavingOnCloseWritesTheChange)
{
    window->addPage();
    validateAccount(0);
    typeInto("title", "Saved on close");
    answer = DocumentWindow::SaveAnswer::Save;
    EXPECT_TRUE(window->close());
    host::SiteDocument reread;
    QString error;
    ASSERT_TRUE(reread.read(document, false, &error));
    ASSERT_EQ(reread.pages.size(), 1u);
    EXPECT_EQ(reread.pages[0].parameters.value("title"), QStringLiteral("Saved on close"));
    // The account comes from the plug-in's settings and lies in the page's record, while the title
    // lies in its parameters. Checking both shows that closing saves the two halves of a page.
    EXPECT_EQ(reread.pages[0].record.toMap().value("accountName"), account());
}

TEST_F(WindowTest, SaveAsThenRevert)
{
    window->addPage();
    typeInto("title", "First");
    // What the file dialog's hook will return; it has to be set before the command runs.
    chosenFile = path("copy.plist");
    window->action("saveAsAction")->trigger();
    settle();
    EXPECT_EQ(window->documentPath(), chosenFile);
    EXPECT_TRUE(window->windowTitle().startsWith("copy.plist")) << window->windowTitle().toStdString();
    // start() only gave the window this path. As nothing was saved there, the file must not appear
    // when the document is saved under another name.
    EXPECT_FALSE(QFileInfo::exists(document)) << "Save As wrote only the new file";
    EXPECT_FALSE(QDir(folder.path()).entryList(QDir::Files).join(' ').contains(".tmp"))
        << "no temporary left";

    // Two different changes, a title and an extra page, so that reverting has to restore both the
    // contents and the number of pages. The field is checked as well as the list, since it shows
    // the page from before.
    typeInto("title", "Second");
    window->addPage();
    EXPECT_TRUE(window->isWindowModified());
    ASSERT_TRUE(window->action("revertAction")->isEnabled());
    window->action("revertAction")->trigger();
    settle();
    EXPECT_FALSE(window->isWindowModified());
    EXPECT_EQ(listTitles(), QStringList{"First"});
    EXPECT_EQ(window->pageFieldEditor("title")->text(), QStringLiteral("First"));
}

TEST_F(WindowTest, OpenAndOpenRecent)
{
    window->addPage();
    typeInto("title", "Kept");
    window->saveAs(path("kept.plist"));
    window->newDocument();
    EXPECT_EQ(window->pageCount(), 0);
    EXPECT_TRUE(window->windowTitle().startsWith("Untitled"));
    QMenu* recent = window->findChild<QMenu*>("recentMenu");
    ASSERT_TRUE(recent);
    ASSERT_FALSE(recent->actions().isEmpty());
    // The most recent document stands first, and the tooltip carries its whole path, which tells
    // apart files of the same name in different folders.
    EXPECT_EQ(recent->actions().first()->toolTip(), path("kept.plist"));
    recent->actions().first()->trigger();
    settle();
    EXPECT_EQ(listTitles(), QStringList{"Kept"});
    // A missing file is an error when it is opened by command, whereas start() takes a missing
    // path as a document yet to be written.
    chosenFile = path("nothing-here.plist");
    window->action("openAction")->trigger();
    settle();
    ASSERT_FALSE(sheets.isEmpty());
    EXPECT_TRUE(sheets.last().onTheWindow);
    EXPECT_EQ(listTitles(), QStringList{"Kept"}) << "a failed open keeps the document";
}

TEST_F(WindowTest, ADocumentThatIsNoSiteIsRefusedWithItsName)
{
    QFile junk(path("junk.plist"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a document");
    junk.close();
    // A second window, never shown: start() has to report the fault through its result and
    // message, as the window is not there to show it.
    DocumentWindow other(shared->world.bundlePath());
    QString error;
    EXPECT_FALSE(other.start(path("junk.plist"), &error));
    EXPECT_TRUE(error.contains("junk.plist")) << error.toStdString();
}

TEST_F(WindowTest, PreviewWritesThePageInAPrivateFolderAndHandsItToTheBrowser)
{
    window->addPage();
    validateAccount(0);
    typeInto("title", "Preview me");
    window->action("previewAction")->trigger();
    settle();
    ASSERT_TRUE(waitFor([&] { return !openedUrls.isEmpty(); }));
    // The browser gets the page from the window's loopback preview server,
    // under an address that starts with the server's random token.
    const QUrl url = openedUrls.first();
    EXPECT_EQ(url.scheme(), QStringLiteral("http"));
    EXPECT_EQ(url.host(), QStringLiteral("127.0.0.1"));
    // The path splits into an empty part, the token and the page's place in the preview folder.
    // Dropping the first two and joining the rest gives the file on disk that the address stands
    // for.
    const QStringList parts = url.path().split(u'/');
    ASSERT_GE(parts.size(), 3);
    EXPECT_GE(parts[1].size(), 16) << "the token";
    const QString file = window->previewFolder() + u'/' + parts.mid(2).join(u'/');
    // Masks the two read permissions and expects nothing left: neither the group nor other users
    // of the machine may read the drafts.
    EXPECT_EQ(QFileInfo(window->previewFolder()).permissions() & (QFile::ReadOther | QFile::ReadGroup),
              QFile::Permissions());
    QFile page(file);
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(page.readAll());
    EXPECT_TRUE(html.contains("&preview=1"));
    EXPECT_TRUE(html.contains("<title>Preview me</title>"));
    EXPECT_FALSE(window->pageMessage()->isVisible()) << window->pageMessage()->text().toStdString();
}

TEST_F(WindowTest, APageThatCannotBeShownSaysWhyInTheWindow)
{
    window->addPage();
    validateAccount(0);
    // The loopback service refuses titles that begin with "Broken", so the page is written without
    // a calendar.
    typeInto("title", "Broken page");
    window->previewPage();
    // A preview is an export run too, of one page. The pointer is null again once it has ended,
    // and the message is judged only then.
    ASSERT_TRUE(waitFor([&] { return !window->exportRun(); }));
    EXPECT_TRUE(window->pageMessage()->isVisible());
    EXPECT_TRUE(window->pageMessage()->text().contains("invalid login"))
        << window->pageMessage()->text().toStdString();
}

TEST_F(WindowTest, ExportOfSixteenPagesKeepsTheWindowTurningAndListsTheFailures)
{
    makePages(16, "Page");
    // Index 6 is the seventh page, "Page 7". Renaming it makes the service refuse this one upload
    // and accept the other fifteen.
    window->selectPage(6);
    typeInto("title", "Broken 7");
    shared->delayMs = 200;
    shared->peer.clearRequests();
    // The uploads are held until the window's thread has turned its event
    // loop ten times while they wait: were that thread waiting for the
    // service, they would never be let go (and the export would not end).
    shared->holdUploads();
    int ticksWhileHeld = 0;
    bool releasedByTicks = false;

    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longestGap = 0;
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(5);
    // Runs in the window's thread, so the gap between two ticks is how long that thread was busy
    // elsewhere. Only ticks during which an upload waits at the gate count towards the ten, and
    // the first test in the condition stops the counting once the gate was opened.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longestGap = std::max(longestGap, now - last);
        last = now;
        ++ticks;
        if (!releasedByTicks && shared->waitingAtGate.load() > 0 && ++ticksWhileHeld >= 10) {
            releasedByTicks = true;
            shared->releaseUploads();
        }
    });
    clock.start();
    ticker.start();
    window->exportTo(path("out"));
    // Judged right after exportTo() returned and before the event loop turns again: the progress
    // dialog is up and the page commands are locked from the start, not from the first answer on.
    ASSERT_TRUE(window->exportProgress());
    EXPECT_TRUE(window->exportProgress()->isVisible());
    EXPECT_EQ(window->exportProgress()->windowModality(), Qt::WindowModal);
    EXPECT_FALSE(window->action("removePageAction")->isEnabled()) << "the pages are busy";
    EXPECT_FALSE(window->pageList()->isEnabled());
    // The outcome is stored and the gate opened before the ASSERT can leave the test, so a failure
    // does not leave the service's threads waiting for the next one.
    const bool ended = waitFor([&] { return !summary.isNull(); });
    shared->releaseUploads();
    ASSERT_TRUE(ended);
    const qint64 total = clock.elapsed();
    ticker.stop();
    std::printf("[ figures ] 16-page export, service answering after 200 ms: %lld ms, %d timer ticks, "
                "longest gap between two ticks %lld ms\n",
                static_cast<long long>(total), ticks, static_cast<long long>(longestGap));
    RecordProperty("longestTickGapMs", static_cast<int>(longestGap));
    EXPECT_TRUE(releasedByTicks) << "the window's thread waited for the service";
    // One upload for each page: the refused one is not tried again, and none is sent twice.
    EXPECT_EQ(shared->peer.requestCount(), 16);

    auto* failures = summary->findChild<QListWidget*>("failedPages");
    ASSERT_TRUE(failures);
    ASSERT_EQ(failures->count(), 1);
    EXPECT_TRUE(failures->item(0)->text().startsWith("Broken 7")) << failures->item(0)->text().toStdString();
    EXPECT_TRUE(failures->item(0)->text().contains("invalid login"));
    EXPECT_TRUE(summary->findChild<QLabel*>("summaryHeading")->text().startsWith("15 of 16 pages"));
    // The button goes through the same hook as the browser, so the folder turns up as a file
    // address in the list of opened ones.
    summary->findChild<QPushButton*>("openFolderButton")->click();
    ASSERT_FALSE(openedUrls.isEmpty());
    EXPECT_EQ(openedUrls.last(), QUrl::fromLocalFile(path("out")));
    // The last page's file, named by the numbering of defaults; the failure of the seventh did not
    // stop the pages after it. Commands and list are unlocked again, too.
    EXPECT_TRUE(QFileInfo(path("out/calendar-16.html")).isFile());
    EXPECT_TRUE(window->action("removePageAction")->isEnabled());
    EXPECT_TRUE(window->pageList()->isEnabled());
}

// Exported again when the service refuses the page, the page that embedded
// its calendar is kept, and the summary says so.
TEST_F(WindowTest, TheSummarySaysWhenTheWorkingPageWasKept)
{
    makePages(1, "Page");
    window->exportTo(path("out"));
    ASSERT_TRUE(waitFor([&] { return !summary.isNull(); }));
    summary->close();
    const QString page = path("out/calendar.html");
    QFile file(page);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray working = file.readAll();
    file.close();
    // Makes certain that the first export did embed a calendar, as a page without one would leave
    // nothing worth keeping.
    ASSERT_TRUE(working.contains("tidewellWrapper"));

    typeInto("title", "Broken now"); // the service refuses this page
    window->exportTo(path("out"));
    // Visibility is asked for because the pointer may still hold the first, closed summary for a
    // while.
    ASSERT_TRUE(waitFor([&] { return !summary.isNull() && summary->isVisible(); }));
    auto* failures = summary->findChild<QListWidget*>("failedPages");
    ASSERT_TRUE(failures);
    ASSERT_EQ(failures->count(), 1);
    EXPECT_TRUE(failures->item(0)->text().contains("the previous page was kept"))
        << failures->item(0)->text().toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), working);
}

TEST_F(WindowTest, CancelStopsNewUploadsAndTheSummarySaysSo)
{
    makePages(16, "Page");
    // The delay keeps the first uploads unanswered while the cancel is pressed, so that most pages
    // are still to come at that moment.
    shared->delayMs = 300;
    shared->peer.clearRequests();
    window->exportTo(path("out"));
    ASSERT_TRUE(window->exportRun());
    // Cancel as soon as the first pages are on their way.
    ASSERT_TRUE(waitFor([&] { return shared->peer.requestCount() >= 1; }));
    auto* cancel = window->exportProgress()->findChild<QPushButton*>("cancelExportButton");
    ASSERT_TRUE(cancel);
    cancel->click();
    // Taken in the same turn as the click. Uploads that had started by then may still reach the
    // service a little later, which the limit below allows for.
    const int sentAtCancel = shared->peer.requestCount();
    ASSERT_TRUE(waitFor([&] { return !summary.isNull(); }));
    // Longer than the service's delay of 300 ms, so an upload sent wrongly after the cancel would
    // have been counted by now.
    QTest::qWait(400);
    EXPECT_LT(shared->peer.requestCount(), 16);
    // Up to eight pages are in flight at a time. If three requests had arrived at the cancel, five
    // more might be on their way, so eight is the bound; if more had arrived already, the count
    // may not grow at all.
    EXPECT_LE(shared->peer.requestCount(), std::max(sentAtCancel, 8))
        << "only pages already in flight went on";
    EXPECT_TRUE(summary->findChild<QLabel*>("summaryHeading")->text().startsWith("The export was cancelled"));
    auto* failures = summary->findChild<QListWidget*>("failedPages");
    // The pages the cancel left out are one line that counts them, not one
    // identical line each.
    const int leftOut = 16 - shared->peer.requestCount();
    ASSERT_EQ(failures->count(), 1);
    EXPECT_EQ(failures->item(0)->text(),
              QStringLiteral("%1 pages were not exported: the export was cancelled.").arg(leftOut));
}

TEST_F(WindowTest, AlertsAreSheetsOnTheDocumentWindow)
{
    // Without preferences the plug-in's first-run alert comes up with the new page.
    QFile::remove(shared->world.preferencesPath());
    window->addPage();
    ASSERT_FALSE(sheets.isEmpty());
    for (const SheetRecord& sheet : sheets) {
        // A plug-in that did not know its window would bring up a box with no parent, or one that
        // blocks the whole application; both are looked at for each alert.
        EXPECT_TRUE(sheet.onTheWindow) << sheet.title.toStdString();
        EXPECT_TRUE(sheet.windowModal) << sheet.title.toStdString();
    }
    EXPECT_EQ(window->plugin(0)->documentWindow(), window.get());
}

TEST_F(WindowTest, CommandsHaveShortcutsAndTheWindowSpeaksFrench)
{
    window->addPage();
    QSet<QString> shortcuts;
    for (QAction* action : window->findChildren<QAction*>()) {
        // Separators, submenus and actions without an object name are passed over; what remains
        // are the window's named commands, and each needs a shortcut that no other has.
        if (action->isSeparator() || action->menu() || action->objectName().isEmpty())
            continue;
        SCOPED_TRACE(action->objectName().toStdString());
        EXPECT_FALSE(action->shortcut().isEmpty());
        EXPECT_FALSE(shortcuts.contains(action->shortcut().toString())) << "one shortcut, one command";
        shortcuts.insert(action->shortcut().toString());
    }
    EXPECT_EQ(window->pageList()->accessibleName(), QStringLiteral("Pages"));
    for (const host::PageField& field : host::pageFields())
        EXPECT_FALSE(window->pageFieldEditor(field.key)->accessibleName().isEmpty()) << field.key;

    // The language changes while the window is open, so its texts have to be set again in place.
    // "Pages" is the same word in both languages and must survive the change, while the other
    // names must differ.
    ASSERT_TRUE(host::installHostTranslation(QLocale(QLocale::French)));
    EXPECT_EQ(window->action("saveAction")->text(), QStringLiteral("&Enregistrer"));
    EXPECT_EQ(window->pageList()->accessibleName(), QStringLiteral("Pages"));
    EXPECT_EQ(window->pageFieldEditor("name")->accessibleName(), QStringLiteral("Nom du fichier"));
    typeInto("location", "../x");
    EXPECT_TRUE(window->pageFieldError("location")->text().contains("dossier")) << "the error is French too";
}

TEST_F(WindowTest, ShortcutsRunTheirCommands)
{
    // Qt runs a window's shortcuts only while that window is active, so the keys would go nowhere
    // without this wait.
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    settle();
    ASSERT_EQ(window->pageCount(), 1);
    QTest::keyClick(window.get(), Qt::Key_D, Qt::ControlModifier);
    settle();
    EXPECT_EQ(window->pageCount(), 2);
    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
    settle();
    // Ctrl+Shift+N made the first page and Ctrl+D its copy; with Ctrl+S both are on disk, so the
    // page added later is the only unsaved change that Ctrl+Q can ask about.
    EXPECT_FALSE(window->isWindowModified());
    host::SiteDocument saved;
    QString error;
    ASSERT_TRUE(saved.read(document, false, &error)) << error.toStdString();
    EXPECT_EQ(saved.pages.size(), 2u);
    window->addPage();
    answer = DocumentWindow::SaveAnswer::Cancel;
    QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
    settle();
    EXPECT_EQ(questions, 1) << "Quit asks about the unsaved page";
    EXPECT_TRUE(window->isVisible());
}

// Every text a French author may meet that is ours or Qt's in English: the
// host's sources whose French differs, the plug-in's English texts whose
// French differs, and the words of Qt's own dialogs and key names.
QSet<QString> englishTexts()
{
    QSet<QString> english;
    // Brings a text to the form in which englishIn() compares: without the mnemonic sign, the dots
    // of a command that opens a dialog, and outer spaces. "&Open..." becomes "Open".
    auto plain = [](QString text) {
        text.remove(u'&');
        text.replace(QStringLiteral("..."), QString());
        return text.trimmed();
    };
    QFile ts(QStringLiteral(TW_SOURCE_DIR "/host/app/translations/tidewell-host_fr.ts"));
    EXPECT_TRUE(ts.open(QIODevice::ReadOnly));
    QXmlStreamReader reader(&ts);
    QString source;
    while (!reader.atEnd()) {
        // False also at the end of an element, so the loop goes on until the document's end and
        // thereby reaches each nested message. Stopping at the first false would read one branch
        // only.
        if (!reader.readNextStartElement())
            continue;
        // The source text comes before its translation within a message, so it is kept until the
        // translation turns up. Entries with plural forms are passed over, as they hold several
        // texts in place of one.
        if (reader.name() == QLatin1String("source"))
            source = reader.readElementText();
        else if (reader.name() == QLatin1String("translation") &&
                 !reader.attributes().hasAttribute(QStringLiteral("numerus"))) {
            const QString french = reader.readElementText(QXmlStreamReader::IncludeChildElements);
            // Whole texts only: a fragment with a placeholder is no text of its own.
            if (!source.contains(u'%') && plain(source) != plain(french) && plain(source).size() > 2)
                english.insert(plain(source));
        }
    }
    auto strings = [](const char* language) {
        QFile file(QStringLiteral(TW_SOURCE_DIR "/plugin/resources/%1.lproj/Localizable.strings")
                       .arg(QLatin1String(language)));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return tw::parseStringsFile(file.readAll());
    };
    const QHash<QString, QString> en = strings("en");
    const QHash<QString, QString> fr = strings("fr");
    // A key that the French file lacks gives an empty text, which differs from the English, so an
    // untranslated string is looked for too. Left out are texts with markup, placeholders or
    // addresses, which do not appear on screen as they stand, and those of one or two characters.
    for (auto it = en.begin(); it != en.end(); ++it) {
        if (fr.value(it.key()) != it.value() && !it.value().contains(u'<') && !it.value().contains(u'%') &&
            !it.value().contains(QStringLiteral("://")) && plain(it.value()).size() > 2)
            english.insert(plain(it.value()));
    }
    // Qt's own words come from no file of this project and have to be listed. The key names are
    // here because shortcuts are shown in the user's language, "Ctrl+Del" as "Ctrl+Suppr".
    for (const char* qt : {"Save",
                           "Discard",
                           "Cancel",
                           "Look in:",
                           "File name:",
                           "Files of type:",
                           "Basic colors",
                           "Custom colors",
                           "Add to Custom Colors",
                           "Pick Screen Color",
                           "Open",
                           "Ctrl+Del",
                           "Del",
                           "Detail View",
                           "List View",
                           "Back",
                           "Forward",
                           "Parent Directory",
                           "Create New Folder",
                           "Hue:",
                           "Sat:",
                           "Val:",
                           "Red:",
                           "Green:",
                           "Blue:",
                           "Alpha channel:",
                           "Select Color"})
        english.insert(QString::fromLatin1(qt));
    return english;
}

// What a screen reader reads in `widget`'s window, and what the screen shows.
void collectTexts(QAccessibleInterface* node, QStringList* texts, int depth = 0)
{
    // An invisible node ends the walk for everything below it, since neither eye nor screen reader
    // meets it. The depth limit keeps a tree that leads back to itself from being followed without
    // end.
    if (!node || depth > 40 || node->state().invisible)
        return;
    for (QAccessible::Text kind : {QAccessible::Name, QAccessible::Description})
        if (const QString text = node->text(kind); !text.isEmpty())
            texts->append(text);
    for (int i = 0; i < node->childCount(); ++i)
        collectTexts(node->child(i), texts, depth + 1);
}

// The English of ours or Qt's that `widget` still shows or speaks.
QStringList englishIn(QWidget& widget)
{
    // Built on the first call and kept. The files it comes from do not depend on the current
    // language, so it serves any window.
    static const QSet<QString> english = englishTexts();
    QStringList texts;
    collectTexts(QAccessible::queryAccessibleInterface(&widget), &texts);
    // Labels and buttons are read directly as well, because their accessible name can differ from
    // the text they show; each has to be free of English.
    for (QLabel* label : widget.findChildren<QLabel*>())
        if (label->isVisible())
            texts.append(label->text());
    for (QAbstractButton* button : widget.findChildren<QAbstractButton*>())
        if (button->isVisible())
            texts.append(button->text());
    for (QAction* action : widget.findChildren<QAction*>())
        texts.append(action->shortcut().toString(QKeySequence::NativeText));
    QStringList found;
    // Compares whole texts after the same trimming as in englishTexts(). A French sentence that
    // happens to contain "Save" is not reported, and a text found in several places is listed
    // once.
    for (QString text : texts) {
        text.remove(u'&');
        text.replace(QStringLiteral("..."), QString());
        text = text.trimmed();
        if (english.contains(text) && !found.contains(text))
            found.append(text);
    }
    return found;
}

// The screenshots of one language, taken in a window that speaks it.
void WindowTest::takeScreenshots(const QString& language)
{
    // makePages() needs a document without pages, and the empty window is itself the first
    // picture.
    window->newDocument();
    saveScreenshot(*window, "window-empty-" + language);
    makePages(3, language == "fr" ? "Calendrier" : "Calendar");
    window->selectPage(2);
    // "Broken" stays English in the French run because the loopback service looks for that
    // beginning. The refused page gives the summary a failure to show.
    typeInto("title", language == "fr" ? "Broken: tournois" : "Broken: tournaments");
    window->selectPage(0);
    saveScreenshot(*window, "window-three-pages-" + language);
    shared->delayMs = 600;
    // Cleared so that the wait below ends with this export's report and not with an earlier one.
    summary = nullptr;
    window->exportTo(path("out-" + language));
    bool grabbed = false;
    QObject::connect(window->exportRun(), &host::WindowExportRun::pageFinished, [&] {
        // True for the first finished page only, as the exchange sets the flag while it reads it.
        // The refused page is answered without the delay while the others take 600 ms, so the
        // progress dialog is still up when the picture is taken 50 ms later.
        if (!std::exchange(grabbed, true))
            QTimer::singleShot(
                50, [&] { saveScreenshot(*window->exportProgress(), "export-progress-" + language); });
    });
    ASSERT_TRUE(waitFor([&] { return !summary.isNull(); }));
    QTest::qWait(50);
    saveScreenshot(*summary, "export-summary-" + language);
    // Copied now, as the dialog is closed a few lines on. The failed pages are items of a list and
    // not labels, so both kinds are gathered.
    summaryTexts.clear();
    for (QLabel* label : summary->findChildren<QLabel*>())
        summaryTexts.append(label->text());
    for (QListWidget* list : summary->findChildren<QListWidget*>())
        for (int i = 0; i < list->count(); ++i)
            summaryTexts.append(list->item(i)->text());
    summary->accept();
    window->setWindowModified(false);
}

// The French window's own dialogs: the save question, the file dialog and
// the colour dialog, each French in what it shows and in what it speaks.
void WindowTest::takeDialogScreenshots()
{
    window->selectPage(0);
    EXPECT_EQ(englishIn(*window), QStringList()) << "the window";
    EXPECT_EQ(window->action("removePageAction")->shortcut().toString(QKeySequence::NativeText),
              QStringLiteral("Ctrl+Suppr"));
    // French labels put a space before their colon ("Titre :").
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (label->buddy() && label->text().endsWith(u':')) {
            EXPECT_TRUE(label->text().endsWith(QStringLiteral("\u00a0:")) ||
                        label->text().endsWith(QStringLiteral(" :")))
                << label->text().toStdString();
        }
    }
    auto& hooks = DocumentWindow::desktopHooks();
    // With no hook set, the window brings up its real question and file dialog, whose texts are
    // the subject here.
    hooks.askToSave = nullptr;
    hooks.chooseFile = nullptr;
    // Typing a title marks the document modified, without which closing would ask nothing.
    typeInto("title", QStringLiteral("Calendrier du club"));
    withDialog(
        "save question", [&] { window->action("closeAction")->trigger(); },
        [&](QDialog& dialog) {
            EXPECT_TRUE(qobject_cast<QMessageBox*>(&dialog)) << dialog.metaObject()->className();
            saveScreenshot(dialog, "save-question-fr");
            EXPECT_EQ(englishIn(dialog), QStringList()) << "the save question";
            QStringList buttons;
            for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>())
                buttons.append(button->text().remove(u'&'));
            EXPECT_TRUE(buttons.contains(QStringLiteral("Enregistrer"))) << buttons.join(", ").toStdString();
            EXPECT_TRUE(buttons.contains(QStringLiteral("Annuler"))) << buttons.join(", ").toStdString();
        });
    // withDialog() rejects each dialog, and rejecting the save question means Cancel, so the
    // window has to be still there.
    EXPECT_TRUE(window->isVisible());
    window->setWindowModified(false); // Open asks no question first
    withDialog(
        "file dialog", [&] { window->action("openAction")->trigger(); },
        [&](QDialog& dialog) {
            EXPECT_TRUE(qobject_cast<QFileDialog*>(&dialog)) << dialog.metaObject()->className();
            saveScreenshot(dialog, "file-dialog-fr");
            EXPECT_EQ(englishIn(dialog), QStringList()) << "the file dialog";
        });
    // The click may stay inside the dialog's own event loop until it is dismissed; withDialog()
    // looks at it from its timer meanwhile.
    withDialog(
        "colour dialog", [&] { control<QPushButton>(0, "spotColor")->click(); },
        [&](QDialog& dialog) {
            EXPECT_TRUE(qobject_cast<QColorDialog*>(&dialog)) << dialog.metaObject()->className();
            saveScreenshot(dialog, "colour-dialog-fr");
            EXPECT_EQ(englishIn(dialog), QStringList()) << "the colour dialog";
        });
    window->setWindowModified(false);
}

// The plug-in takes its language from the environment once per process, as a
// French author's `LANG=fr_FR.UTF-8 tidewell-host window` does; so the French
// screenshots come from a copy of this test started in that environment, where
// the host's texts, the plug-in's view and the export's report all speak French.
TEST_F(WindowTest, Screenshots)
{
    // Set by this same test when it starts its copy. With it the test is the French child and
    // returns early; without it the test is the parent, which takes the English pictures and then
    // starts the child.
    const QString childLanguage = qEnvironmentVariable("TW_SCREENSHOT_LANGUAGE");
    if (!childLanguage.isEmpty()) {
        // The default locale comes from the environment that the parent prepared, so this follows
        // the route of a French author's own start.
        host::installHostTranslation(QLocale());
        takeScreenshots(childLanguage);
        auto* validate = control<QAbstractButton>(0, "validateAccountButton");
        ASSERT_TRUE(validate);
        EXPECT_EQ(validate->text(), QStringLiteral("Valider le compte")) << "the plug-in's view is French";
        EXPECT_EQ(window->action("saveAction")->text(), QStringLiteral("&Enregistrer"));
        const QString report = summaryTexts.join(u'\n');
        SCOPED_TRACE(report.toStdString());
        EXPECT_TRUE(report.contains(QStringLiteral("Broken: tournois")));
        // The sentence comes from the report on a page, so the host's summary and the reason given
        // inside it are checked to be in the same language.
        EXPECT_TRUE(report.contains(QStringLiteral("la page n'affiche aucun calendrier")));
        for (const char* english : {"the page shows no calendar", "page(s)", "written", "failed"})
            EXPECT_FALSE(report.contains(QString::fromLatin1(english))) << english;
        takeDialogScreenshots();
        return;
    }

    host::installHostTranslation(QLocale(QLocale::English));
    takeScreenshots(QStringLiteral("en"));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // These three are consulted before LANG for messages, and one left over from the caller's
    // session would override the French set below.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"})
        environment.remove(name);
    environment.insert("LANG", "fr_FR.UTF-8");
    // Only the texts change language; the character set stays one this
    // machine has.
    environment.insert("LC_CTYPE", "C.UTF-8");
    environment.insert("TW_SCREENSHOT_LANGUAGE", "fr");
    QProcess child;
    child.setProcessEnvironment(environment);
    // Both channels in one, so that a failure in the child shows its whole output in the parent's
    // message.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=WindowTest.Screenshots"});
    ASSERT_TRUE(child.waitForFinished(180000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // The exit code alone is not enough: it is also 0 when the child skipped the test or its
    // filter matched nothing. The line with one passed test shows that the French half really ran.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

TEST(WindowWithoutDisplay, ExitsAtOnceWithAClearMessage)
{
    // Two ways of having no display: the variable missing altogether, and one that names a display
    // where no server is expected to answer.
    for (const char* display : {"", ":97"}) {
        SCOPED_TRACE(display);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // QT_QPA_PLATFORM has to go as well: with the offscreen setting inherited from the test
        // run, the program would need no display and would start.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(name);
        if (*display)
            environment.insert("DISPLAY", display);
        QTemporaryDir home;
        environment.insert("HOME", home.path());
        QProcess process;
        process.setProcessEnvironment(environment);
        QElapsedTimer clock;
        clock.start();
        process.start(QStringLiteral(TW_BINARY_DIR "/bin/tidewell-host"),
                      {"window", home.path() + "/site.plist"});
        ASSERT_TRUE(process.waitForFinished(5000));
        EXPECT_LT(clock.elapsed(), 1000);
        // Qt by itself aborts the process when it cannot reach a display. An ordinary exit with
        // code 1 and a message shows that the program found out before that could happen.
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 1);
        EXPECT_TRUE(process.readAllStandardError().contains("tidewell-host: window needs a display"));
    }
}

} // namespace

namespace {

// Every menu command pressed through the accessibility bus, as a screen
// reader does: the press returns at once, and the dialog the command opens
// (the real one, no hook) comes up afterwards from the event loop.
TEST_F(WindowTest, MenuCommandsAnswerAnAssistiveToolAtOnce)
{
    window->addPage();
    validateAccount(0);
    window->saveAs(path("pressed.tidewell"));
    auto& hooks = DocumentWindow::desktopHooks();
    hooks.askToSave = nullptr;
    hooks.chooseFile = nullptr;
    QStringList dialogsSeen;
    // Whatever modal dialog comes up is noted, and dismissed once the press
    // has returned; a press that waits inside the dialog is let go after a
    // second (and then fails the test instead of hanging it).
    bool pressReturned = false;
    QElapsedTimer up;
    QTimer dismiss;
    dismiss.setInterval(10);
    // Runs inside a dialog's own event loop too, so it sees dialogs of a press that does not
    // return. The stopwatch starts when a dialog appears and is reset when none is up, so each one
    // gets its own second.
    QObject::connect(&dismiss, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            up.invalidate();
            return;
        }
        if (!up.isValid())
            up.start();
        // Once the press has returned, the dialog is dismissed at the next tick. Before that it
        // stays for up to a second, which makes a blocking press measurably slow: about 1000 ms
        // against the limit of 200.
        if (!pressReturned && up.elapsed() < 1000)
            return;
        dialogsSeen.append(QString::fromLatin1(modal->metaObject()->className()));
        // Rejecting answers Cancel, so that closing and quitting leave the window open for the
        // commands still to be pressed.
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
    });
    dismiss.start();
    qint64 slowest = 0;
    int pressed = 0;
    for (const char* menuName : {"fileMenu", "pageMenu"}) {
        auto* menu = window->findChild<QMenu*>(QLatin1String(menuName));
        ASSERT_TRUE(menu);
        QAccessibleInterface* menuAccess = QAccessible::queryAccessibleInterface(menu);
        ASSERT_TRUE(menuAccess);
        for (int i = 0; i < menuAccess->childCount(); ++i) {
            QAccessibleInterface* item = menuAccess->child(i);
            // The accessible item of a menu entry leads back to its QAction, from which come the
            // name and the enabled state. The menu is walked through the accessibility tree, so an
            // entry missing there would not be pressed and the final count would fall.
            auto* action = item ? qobject_cast<QAction*>(item->object()) : nullptr;
            if (!action || action->isSeparator() || action->menu() || action->objectName().isEmpty())
                continue;
            SCOPED_TRACE(action->objectName().toStdString());
            // Each command finds a modified document with a page in it.
            if (window->pageCount() == 0)
                window->addPage();
            // Marks the document modified again, since an earlier command, such as saving or
            // reverting, may have left it unmodified, and then New, Open or Close would have
            // nothing to ask.
            typeInto("title", QStringLiteral("Pressed %1").arg(i));
            // Commands are locked during an export or preview that an earlier press started, so
            // this one may need a moment to become available.
            ASSERT_TRUE(waitFor([&] { return action->isEnabled(); }, 5000)) << "the command is available";
            ASSERT_TRUE(item->actionInterface());
            dialogsSeen.clear();
            pressReturned = false;
            QElapsedTimer clock;
            clock.start();
            item->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            const qint64 answered = clock.elapsed();
            pressReturned = true;
            slowest = std::max(slowest, answered);
            ++pressed;
            EXPECT_LT(answered, 200) << "the press waited for the command";
            const QString name = action->objectName();
            // Commands that open a dialog or raise the save question. For these it is not enough
            // that the press returned quickly; the dialog has to follow from the event loop.
            const bool asks = name == "openAction" || name == "saveAsAction" || name == "exportAction" ||
                              name == "closeAction" || name == "quitAction" || name == "newAction";
            if (asks) {
                EXPECT_TRUE(waitFor([&] { return !dialogsSeen.isEmpty(); }, 5000)) << "its dialog came up";
            }
            // The next press must not meet an export still running or a dialog still up, which
            // would make its own result unclear.
            ASSERT_TRUE(waitFor([&] { return !window->exportRun() && !QApplication::activeModalWidget(); }));
            QTest::qWait(20);
            EXPECT_TRUE(window->isVisible()) << "every question was answered Cancel";
        }
    }
    dismiss.stop();

    // The background picture chosen in the page's real file dialog: an
    // assistive tool reads its path where the screen shows it.
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString picture = path("club-photo.png");
    ASSERT_TRUE(image.save(picture));
    window->selectPage(0);
    auto* choose = control<QPushButton>(0, "bgChooseFileButton");
    ASSERT_TRUE(choose);
    QAccessibleInterface* chooseAccess = QAccessible::queryAccessibleInterface(choose);
    ASSERT_TRUE(chooseAccess && chooseAccess->actionInterface());
    chooseAccess->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(waitFor(
        [&] {
            // Looked for among the window's children, since this dialog need not be the active
            // modal one. Each call goes through them afresh, so the condition can be repeated.
            for (QFileDialog* candidate : window->findChildren<QFileDialog*>())
                if (candidate->isVisible())
                    dialog = candidate;
            return dialog != nullptr;
        },
        5000));
    // Typed into the dialog's name field, as an author would: selecting a
    // file that the dialog has not listed yet selects nothing while the
    // field has the focus.
    auto* typed = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(typed);
    typed->setText(picture);
    ASSERT_EQ(dialog->selectedFiles(), QStringList{picture});
    // accept() is protected in QFileDialog, so it is called by name through Qt's meta-object
    // system, with the same effect as pressing the dialog's button.
    QMetaObject::invokeMethod(dialog, "accept");
    auto* shown = control<QLabel>(0, "bgImagePathField");
    ASSERT_TRUE(shown);
    ASSERT_TRUE(waitFor([&] { return shown->text() == picture; }, 5000)) << shown->text().toStdString();
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(shown);
    ASSERT_TRUE(spoken);
    // The name may start with a label of its own but has to end with the whole path, even where
    // the screen has no room for all of it; the description is the path alone.
    EXPECT_TRUE(spoken->text(QAccessible::Name).endsWith(picture))
        << spoken->text(QAccessible::Name).toStdString();
    EXPECT_EQ(spoken->text(QAccessible::Description), picture);

    std::printf("[ figures ] %d menu commands pressed over the accessibility bus, slowest answer %lld ms\n",
                pressed, static_cast<long long>(slowest));
    RecordProperty("slowestPressMs", static_cast<int>(slowest));
    // Guards the loops above, which would also pass if the menus were empty or their entries were
    // all skipped.
    EXPECT_GE(pressed, 14);
}

} // namespace

namespace {

// One page is one page, in both languages: the summary, the progress count
// and the line of pages a cancel left out.
TEST_F(WindowTest, OnePageIsCountedInTheSingular)
{
    makePages(1, "Single");
    struct Case
    {
        QLocale::Language language;
        const char* heading;
        const char* count;
    };
    // Whole sentences are compared because word order changes too, not just the ending: "1 of 1
    // page exported" becomes "1 page exportée sur 1".
    for (const Case& c : {Case{QLocale::English, "The page was exported into ", "1 of 1 page exported"},
                          Case{QLocale::French, "La page a été exportée dans ", "1 page exportée sur 1"}}) {
        SCOPED_TRACE(QLocale::languageToString(c.language).toStdString());
        host::installHostTranslation(QLocale(c.language));
        summary = nullptr;
        QString lastCount;
        window->exportTo(path("one"));
        ASSERT_TRUE(window->exportProgress());
        auto* count = window->exportProgress()->findChild<QLabel*>("progressCount");
        // The count is noted as each page ends, because the progress dialog may be gone once the
        // summary is up. With the label as context, the connection ends when the label does and
        // its text is not read afterwards.
        QObject::connect(window->exportRun(), &host::WindowExportRun::pageFinished, count,
                         [&] { lastCount = count->text(); });
        ASSERT_TRUE(waitFor([&] { return !summary.isNull(); }));
        const QString heading = summary->findChild<QLabel*>("summaryHeading")->text();
        EXPECT_EQ(heading, QString::fromUtf8(c.heading) + path("one") + u'.');
        EXPECT_EQ(lastCount, QString::fromUtf8(c.count));
        summary->accept();
    }
}

// However many pages are on their way, the progress line shows all it says:
// its label never needs more room than it has.
TEST_F(WindowTest, TheProgressLineIsNeverClipped)
{
    makePages(16, "A rather long page title");
    shared->holdUploads();
    window->exportTo(path("out"));
    // Eight uploads at the gate are as many as the export sends at a time, so the line is now at
    // its longest and stays so until the gate opens.
    ASSERT_TRUE(waitFor([&] { return shared->waitingAtGate.load() >= 8; }, 30000));
    QTest::qWait(50);
    auto* line = window->exportProgress()->findChild<QLabel*>("progressCurrent");
    ASSERT_TRUE(line);
    // Text and picture are taken while the uploads are still held; after the release the line
    // would soon name fewer pages.
    const QString text = line->text();
    saveScreenshot(*window->exportProgress(), "export-progress-eight-in-flight-en");
    shared->releaseUploads();
    // Eight pages are on their way and two are named, which leaves six to be counted.
    EXPECT_TRUE(text.contains("and 6 more")) << text.toStdString();
    // The height a wrapped text needs at the label's present width may not exceed the height it
    // has, and its preferred width may exceed the actual one by a pixel at most, for rounding. The
    // event loop has not turned since the release, so the label is still the one in the picture.
    EXPECT_LE(line->heightForWidth(line->width()), line->height()) << text.toStdString();
    EXPECT_LE(line->sizeHint().width(), line->width() + 1) << text.toStdString();
    ASSERT_TRUE(waitFor([&] { return !summary.isNull(); }));
}

// The summary's Return closes it; the folder opens only from its own button.
TEST_F(WindowTest, ReturnClosesTheSummaryWithoutOpeningTheFolder)
{
    makePages(1, "Summary");
    window->exportTo(path("out"));
    ASSERT_TRUE(waitFor([&] { return !summary.isNull(); }));
    auto* openFolder = summary->findChild<QPushButton*>("openFolderButton");
    ASSERT_TRUE(openFolder);
    openFolder->setFocus(); // even with the focus on it
    // Qt gives Return to a focused button that is an automatic default, so both properties have to
    // be off or the key would open the folder.
    EXPECT_FALSE(openFolder->isDefault());
    EXPECT_FALSE(openFolder->autoDefault());
    QTest::keyClick(summary, Qt::Key_Return);
    // Closing may hide the dialog or delete it, and either counts.
    EXPECT_TRUE(waitFor([&] { return summary.isNull() || !summary->isVisible(); }, 2000));
    EXPECT_TRUE(openedUrls.isEmpty()) << openedUrls.value(0).toString().toStdString();
}

// The export folder dialog starts beside the document, proposes a new folder
// and takes it (the export makes it); an existing folder is taken as well.
TEST_F(WindowTest, TheExportFolderDialogTakesANewFolder)
{
    makePages(1, "Folder");
    window->saveAs(path("club.tidewell"));
    DocumentWindow::desktopHooks().chooseFile = nullptr;
    QDir().mkpath(path("existing"));
    struct Case
    {
        const char* name;
        const char* typed; // null: the proposed name
        const char* folder;
    };
    // The proposal is the document's name without its extension, followed by " site":
    // club.tidewell gives "club site". The other two cases type a name, one that does not exist
    // yet and one made above.
    for (const Case& c : {Case{"proposed", nullptr, "club site"}, Case{"new name", "fresh", "fresh"},
                          Case{"existing", "existing", "existing"}}) {
        SCOPED_TRACE(c.name);
        summary = nullptr;
        QString startedIn;
        QString proposed;
        // Answered as soon as it is up, however long a busy machine takes
        // to show it.
        QTimer answer;
        answer.setInterval(10);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // Stopped first, so that the dialog is answered once even if typing into it turns the
            // event loop.
            answer.stop();
            startedIn = dialog->directory().absolutePath();
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            proposed = name ? name->text() : QString();
            if (c.typed && name) {
                // Typed as an author types, into the focused field: the
                // dialog rewrites an unfocused field from its folder list's
                // selection as that list fills in.
                QApplication::setActiveWindow(dialog);
                name->setFocus(Qt::MouseFocusReason);
                name->selectAll();
                QTest::keyClicks(name, QString::fromLatin1(c.typed));
            }
            QMetaObject::invokeMethod(dialog, "accept"); // as the Export button does
        });
        answer.start();
        window->action("exportAction")->trigger();
        settle();
        // The dialog ran inside settle(), where the command's posted event is handled, so it has
        // been answered and these texts are filled in by now.
        EXPECT_EQ(startedIn, folder.path());
        EXPECT_EQ(proposed, QStringLiteral("club site"));
        ASSERT_TRUE(waitFor([&] { return !summary.isNull(); }, 10000));
        // Finding the page there shows both that the chosen folder was used and that a missing one
        // was made.
        EXPECT_TRUE(QFileInfo(path(c.folder) + "/calendar.html").isFile())
            << summary->findChild<QLabel*>("summaryHeading")->text().toStdString();
        summary->accept();
    }
}

// Save As proposes the site documents' extension; a name without it opens
// from the file manager all the same.
TEST_F(WindowTest, SaveAsProposesTheDocumentExtension)
{
    makePages(1, "Named");
    DocumentWindow::desktopHooks().chooseFile = nullptr;
    QString proposed;
    // Armed before the command, because the dialog then holds control; the timer fires in the
    // dialog's own event loop, and settle() returns once it has been accepted.
    QTimer::singleShot(100, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        proposed = name ? name->text() : QString();
        if (name)
            name->setText(QStringLiteral("chess"));
        QMetaObject::invokeMethod(dialog, "accept"); // as the Save button does
    });
    window->action("saveAsAction")->trigger();
    settle();
    // The window's document is site.plist; the proposal keeps its name and changes the extension.
    EXPECT_EQ(proposed, QStringLiteral("site.tidewell"));
    EXPECT_EQ(window->documentPath(), path("chess.tidewell")) << "the extension is added to a bare name";
    EXPECT_TRUE(QFileInfo(path("chess.tidewell")).isFile());
}

} // namespace

namespace {

// Preview Page opens the page once, in a real browser; every later change,
// in the settings view or in a page field, reaches the open page within a
// second, which reloads itself at the same address (month and view kept).
TEST_F(WindowTest, ThePreviewFollowsEveryChangeInTheOpenBrowser)
{
    if (!tw::test::Browser::available())
        GTEST_SKIP() << "chromium is not installed";
    window->addPage();
    validateAccount(0);
    typeInto("title", "Live 1");
    window->previewPage();
    ASSERT_TRUE(waitFor([&] { return !openedUrls.isEmpty(); }));
    host::PreviewServer* server = window->previewServer();
    ASSERT_TRUE(server);
    // One report from the browser that it has loaded the page: which preview it shows, at what
    // address, and when by the clock below.
    struct Shown
    {
        int revision;
        QString address;
        qint64 at;
    };
    QElapsedTimer clock;
    clock.start();
    QList<Shown> shown;
    // Connected before the browser starts, so the first load is not missed. Reports arrive through
    // the event loop and therefore during waitFor().
    QObject::connect(server, &host::PreviewServer::pageShown, window.get(),
                     [&](int revision, const QString& address) {
                         shown.append({revision, address, clock.elapsed()});
                     });
    // The visitor has gone to another month and view before the changes.
    const QString query = QStringLiteral("?twYear=2027&twMonth=3&twView=monthListView");
    tw::test::Browser browser;
    ASSERT_TRUE(browser.open((openedUrls.first().toString() + query).toStdString(), 1024, 768));
    ASSERT_TRUE(waitFor([&] { return !shown.isEmpty(); }, 20000)) << "the page never loaded";
    EXPECT_EQ(shown.first().revision, 1);

    // A change and the way to recognise it afterwards: the setting appears in the upload's fields,
    // the title in the page's HTML. `make` performs it as an author would, and `seen` gets both
    // sources.
    struct Change
    {
        const char* name;
        std::function<void()> make;
        std::function<bool(const QString& html, const QMap<QString, QString>& upload)> seen;
    };
    const Change changes[] = {
        {"a setting of the view", [&] { control<QCheckBox>(0, "showWeekNumbers")->click(); },
         [](const QString&, const QMap<QString, QString>& upload) {
             return upload.value("showWeekNumbers") == QStringLiteral("1");
         }},
        {"the page's title", [&] { typeInto("title", "Live 2"); },
         [](const QString& html, const QMap<QString, QString>&) {
             return html.contains(QStringLiteral("<title>Live 2</title>"));
         }},
    };
    qint64 slowest = 0;
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        const int before = server->revision();
        const qsizetype seenBefore = shown.size();
        const qint64 start = clock.elapsed();
        change.make();
        // A change may lead to more than one preview, so a newer report is not enough: the last
        // one shown has to be the server's latest revision too. Measured from `start`, the time
        // then runs until the page has caught up.
        ASSERT_TRUE(waitFor(
            [&] {
                return shown.size() > seenBefore && shown.last().revision > before &&
                       shown.last().revision == server->revision();
            },
            10000))
            << "the open page never showed the change";
        const qint64 took = shown.last().at - start;
        slowest = std::max(slowest, took);
        // The second is judged on a machine with a core to spare: with more
        // runnable work than cores (a parallel test run), the browser's
        // reload waits its turn and the figure says more about the machine.
        double load = 0;
        // getloadavg() returns how many averages it filled in, and one was asked for. When the
        // number of cores is unknown it is reported as 0, no load is below that, and the time is
        // printed but not judged.
        const bool judged = getloadavg(&load, 1) == 1 && load < std::thread::hardware_concurrency();
        std::printf("[ figures ] %s reached the open page after %lld ms%s\n", change.name,
                    static_cast<long long>(took),
                    judged ? "" : " (machine busier than its cores: not judged)");
        if (judged) {
            EXPECT_LT(took, 1000);
        }
        // The month and view are part of the address, so an address with the same ending shows
        // that the reload kept the visitor's place.
        EXPECT_TRUE(shown.last().address.endsWith(query)) << shown.last().address.toStdString();
        // Section 2 onwards of the address is the page's place in the preview folder, after the
        // empty part and the token.
        QFile page(window->previewFolder() + u'/' + openedUrls.first().path().section(u'/', 2));
        ASSERT_TRUE(page.open(QIODevice::ReadOnly));
        const QList<LoopbackPeer::Request> requests = shared->peer.requests();
        ASSERT_FALSE(requests.isEmpty());
        // The last upload belongs to this change, since the wait above ended with the newest
        // revision. It has to be marked as a preview, so that following the author's edits does
        // not count as publishing.
        EXPECT_TRUE(change.seen(QString::fromUtf8(page.readAll()), requests.last().formFields()));
        EXPECT_EQ(requests.last().formFields().value("preview"), QStringLiteral("1")) << "a preview upload";
    }
    RecordProperty("slowestPreviewMs", static_cast<int>(slowest));
    // The hook saw one address for the whole test; the later previews reached the page through the
    // server's announcements and not by opening it again.
    EXPECT_EQ(openedUrls.size(), 1) << "the browser was opened once";
    browser.close();
}

} // namespace
