// The host's editing window, driven offscreen as the author would: the page
// list, the page's own settings, the document commands, preview and export
// against a loopback service.
#include "host/app/DocumentWindow.h"
#include "host/app/PageFields.h"
#include "host/app/PageLocation.h"
#include "platform/PropertyList.h"
#include "support/LoopbackPeer.h"
#include "support/PluginFixture.h"
#include "support/QtPrinting.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

using host::DocumentWindow;
using tw::test::LoopbackPeer;

namespace {

// One plug-in world and one loopback service for the whole binary: the
// plug-in's class state lives once per process.
struct Shared
{
    twtest::PluginWorld world;
    // A handler that waits at the gate keeps the thread it runs on, so the peer gets many threads;
    // with few, held uploads could block other requests.
    LoopbackPeer peer{LoopbackPeer::Options{.threads = 32}};
    // Set by the tests and read by the upload handler, which may run on another thread, hence
    // atomic. The fixture puts it back to 0 before each test.
    std::atomic<int> delayMs{0};

    // While held, uploads wait at this gate (at most 20 s) before answering.
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    // Read and written only under gateMutex, so a handler cannot miss a release between testing it
    // and going to sleep.
    bool gateHeld = false;
    // Atomic because a timer in the export test reads it without taking the gate's lock.
    std::atomic<int> waitingAtGate{0};
    void holdUploads()
    {
        std::lock_guard lock(gateMutex);
        gateHeld = true;
    }
    // The lock is let go before the notification, so woken handlers can take it at once. Calling
    // this with the gate already open changes nothing, which is why it can be called as a
    // precaution.
    void releaseUploads()
    {
        {
            std::lock_guard lock(gateMutex);
            gateHeld = false;
        }
        gateChanged.notify_all();
    }
    // Passes straight through while the gate is open. While it is held, the caller sleeps until a
    // release or for 20 seconds, then goes on either way, so a forgotten release cannot block a
    // handler for good.
    void passGate()
    {
        std::unique_lock lock(gateMutex);
        ++waitingAtGate;
        gateChanged.wait_for(lock, std::chrono::seconds(20), [this] { return !gateHeld; });
        --waitingAtGate;
    }
};
// Made and deleted by the environment below, so it is null before the first test and after the
// last. The service's handlers reach it as a global and not through a capture.
Shared* shared = nullptr;

class SharedEnvironment : public ::testing::Environment
{
public:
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
        shared->peer.setHandler("/service/account", [](const LoopbackPeer::Request&) {
            return LoopbackPeer::Response::xmlPlist(QVariantMap{
                {"result", "ok"}, {"publishURL", "http://svc/publish/chessclub/"}, {"accountID", "A1"}});
        });
        shared->peer.setHandler("/service/calendar", [](const LoopbackPeer::Request& request) {
            const QMap<QString, QString> form = request.formFields();
            // The delay is read before the gate, so changing it while an upload is held affects
            // later uploads only. The wait itself is added to the answer after the gate.
            const auto delay = std::chrono::milliseconds(shared->delayMs.load());
            shared->passGate();
            // Matches the beginning of the title, so "Broken 7" and "Broken: tournois" are refused
            // alike. This answer carries no delay.
            if (form.value("pageTitle").startsWith(QStringLiteral("Broken")))
                return LoopbackPeer::Response::xmlPlist(QVariantMap{{"result", "invalid login"}});
            return LoopbackPeer::Response::xmlPlist(
                       QVariantMap{{"result", "ok"},
                                   {"pageID", "p-" + form.value("pageTitle")},
                                   {"visitURL", "http://svc/calendar.js?page=" + form.value("pageTitle")},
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
// The initializer runs before main, so the environment is registered without this file needing a
// main of its own. GoogleTest takes ownership of the object and deletes it.
const auto* const registered = ::testing::AddGlobalTestEnvironment(new SharedEnvironment);

// Copies what the tests want to know about an alert, since the box may be gone by the time they
// look. The title field holds the box's text, not its window title.
struct SheetRecord
{
    QString title;
    bool onTheWindow = false;
    bool windowModal = false;
};

class WindowTest : public ::testing::Test
{
protected:
    // Undoes what an earlier test may have left in the shared state, then installs the hooks
    // before the window exists, so that no real question, file chooser or browser comes up. The
    // document path names no file yet, and start must accept that as an empty document.
    void SetUp() override
    {
        ASSERT_TRUE(shared && shared->world.isValid());
        if (!twtest::secretServiceAvailable())
            GTEST_SKIP() << "no secret service in this session (tools/test provides one)";
        shared->delayMs = 0;
        shared->releaseUploads();
        ASSERT_TRUE(folder.isValid());
        auto& hooks = DocumentWindow::desktopHooks();
        // The answer is read when the question comes up, so a test can change it between two
        // closes; the counter shows whether it was asked at all.
        hooks.askToSave = [this](DocumentWindow&) {
            ++questions;
            return answer;
        };
        hooks.chooseFile = [this](DocumentWindow&, DocumentWindow::FileChoice) { return chosenFile; };
        hooks.openUrl = [this](const QUrl& url) {
            openedUrls.append(url);
            return true;
        };
        // Sheets are answered at once, and who they belonged to is kept.
        hooks.alertShown = [this](QMessageBox& box) {
            sheets.append(
                {box.text(), box.parentWidget() == window.get(), box.windowModality() == Qt::WindowModal});
            // Accepting at once keeps a test from waiting for a click that nobody will make. The
            // facts about the box are recorded before this.
            box.accept();
        };
        // The dialog's arrival is also how the tests learn that an export has ended.
        hooks.exportSummary = [this](QDialog& dialog) { summary = &dialog; };
        document = path("site.plist");
        window = std::make_unique<DocumentWindow>(shared->world.bundlePath());
        window->show();
        QString error;
        ASSERT_TRUE(window->start(document, &error)) << error.toStdString();
    }

    // Runs even when SetUp skipped or failed, so there may be no window. Clearing the modified
    // mark leaves a window that goes away with no unsaved change to ask about.
    void TearDown() override
    {
        if (window)
            window->setWindowModified(false);
        window.reset();
        // The hooks capture this fixture but outlive it. They are cleared once the window is gone,
        // or the next use would reach into a destroyed object.
        DocumentWindow::desktopHooks() = {};
        // A language change holds for the whole process, so a test that switched to French must
        // not leave it to the next.
        host::installHostTranslation(QLocale(QLocale::English));
    }

    QString path(const QString& relative) const { return folder.path() + u'/' + relative; }

    // Works through key events as an author would: select all, Delete, type, Return. The Delete
    // makes an empty text really empty the field, and Return ends the edit, so that the window
    // takes the text or refuses it. The field belongs to the page selected at the time.
    void typeInto(const QString& key, const QString& text)
    {
        QLineEdit* field = window->pageFieldEditor(key);
        ASSERT_TRUE(field);
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }

    // Selects the page as a side effect, so a later typeInto goes to that page. Returns null if
    // the plug-in has no view or the view has no child of this type and name; callers have to
    // check.
    template <typename T> T* control(int page, const char* name)
    {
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
        // Expects an empty document, where the page added first has index 0. The account is
        // validated before any copy is made, so that each copy carries it along.
        window->addPage();
        validateAccount(0);
        typeInto("title", prefix + QStringLiteral(" 1"));
        for (int i = 1; i < count; ++i) {
            // The newest page is copied each time and the copy is then the selected one: for i =
            // 1, page 0 is duplicated and typeInto names the copy "Page 2" when the prefix is
            // "Page".
            window->selectPage(i - 1);
            window->duplicatePage();
            typeInto("title", QStringLiteral("%1 %2").arg(prefix).arg(i + 1));
        }
        ASSERT_EQ(window->pageCount(), count);
    }

    QStringList listTitles() const
    {
        QStringList titles;
        for (int i = 0; i < window->pageList()->count(); ++i)
            titles.append(window->pageList()->item(i)->text());
        return titles;
    }

    // Keeps the event loop turning between two looks, because the window needs it to get on with
    // its work; a plain sleep would stall the very thing waited for. The condition is asked once
    // more at the end, so the result is its final value and not merely whether time ran out.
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

    QTemporaryDir folder;
    QString document;
    std::unique_ptr<DocumentWindow> window;
    QStringList summaryTexts;
    DocumentWindow::SaveAnswer answer = DocumentWindow::SaveAnswer::Cancel;
    int questions = 0;
    QString chosenFile;
    QList<QUrl> openedUrls;
    QList<SheetRecord> sheets;
    // A guarded pointer: it becomes null again by itself when the dialog is deleted.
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
    // Qt shows the modified mark at this placeholder, so a title without it would give no sign of
    // unsaved changes.
    EXPECT_TRUE(window->windowTitle().contains("[*]"));
}

TEST_F(WindowTest, PagesAddedRenamedReorderedAndRemovedAreSavedAsShown)
{
    window->addPage();
    typeInto("title", "Club Nights");
    typeInto("base", "https://chess.example.org/");
    window->action("addPageAction")->trigger();
    typeInto("title", "Tournaments");
    typeInto("location", "events/2027");
    typeInto("name", "tournaments.html");
    window->addPage();
    typeInto("title", "Scratch");
    window->addPage();
    typeInto("title", "Lessons");
    typeInto("filesfoldername", "lessons_files");
    EXPECT_EQ(listTitles(), (QStringList{"Club Nights", "Tournaments", "Scratch", "Lessons"}));

    // The order goes from Club Nights, Tournaments, Scratch, Lessons to Club Nights, Tournaments,
    // Lessons, Scratch, and then to Tournaments, Club Nights, Lessons, Scratch. Index 3 is now
    // Scratch, the page to be removed.
    window->selectPage(3);
    window->action("movePageUpAction")->trigger(); // Lessons above Scratch
    window->selectPage(0);
    window->movePage(1); // Club Nights below Tournaments
    window->selectPage(3);
    EXPECT_EQ(window->pageList()->currentItem()->text(), QStringLiteral("Scratch"));
    window->action("removePageAction")->trigger();
    EXPECT_EQ(listTitles(), (QStringList{"Tournaments", "Club Nights", "Lessons"}));
    window->selectPage(0);
    typeInto("title", "Tournaments 2027");
    EXPECT_EQ(window->pageList()->item(0)->text(), QStringLiteral("Tournaments 2027"));

    window->action("saveAction")->trigger();
    EXPECT_FALSE(window->isWindowModified());
    int status = -1;
    // Python's plistlib reads the saved file, so a mistake shared by the program's own writer and
    // reader could not hide.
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
    // The files folder is still calendar-2_files, because typing a new file name does not rename
    // it. In the same way Lessons keeps the file name it was given although its files folder was
    // retyped.
    EXPECT_EQ(lines[1], "Tournaments 2027|events/2027|tournaments.html|calendar-2_files|True");
    EXPECT_EQ(lines[2], "Club Nights||calendar.html|calendar_files|True");
    EXPECT_EQ(lines[3], "Lessons||calendar-3.html|lessons_files|True");
}

TEST_F(WindowTest, PageFieldsRefuseWhatTheExportWouldRefuseAtTheField)
{
    window->addPage();
    // No refused text is stored, so each bad case starts from these same values, and comparing the
    // whole map also shows that no other setting changed on the way.
    const QVariantMap before = window->document().pages[0].parameters;
    struct Case
    {
        const char* key;
        const char* text;
    };
    // A text such as "a/../../x" begins inside the folder, goes back out of a and then climbs one
    // level above the root, so a look at its beginning alone would let it pass.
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
        // The reason is attached to the field as well, so that a screen reader can speak it and
        // not only show it in the label beside.
        EXPECT_EQ(window->pageFieldEditor(bad.key)->accessibleDescription(), error->text());
        EXPECT_EQ(window->document().pages[0].parameters, before) << "the refused text is not stored";
    }
    // A good text typed after a refusal has to take the error away as well as be stored.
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
    // Taken right after saving, so the comparison at the end is with the exact bytes that
    // discarding must leave alone.
    const QByteArray saved = [&] {
        QFile file(document);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    validateAccount(0); // the plug-in tells the host its page changed
    EXPECT_TRUE(window->isWindowModified());

    answer = DocumentWindow::SaveAnswer::Cancel;
    // Cancel must leave the window open, and Discard must close it without writing. The counter
    // shows that each attempt asked exactly once.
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

TEST_F(WindowTest, SavingOnCloseWritesTheChange)
{
    window->addPage();
    validateAccount(0);
    typeInto("title", "Saved on close");
    answer = DocumentWindow::SaveAnswer::Save;
    EXPECT_TRUE(window->close());
    host::SiteDocument reread;
    QString error;
    // Read back from the file with a separate object, so this checks what was written and not what
    // the window still remembers.
    ASSERT_TRUE(reread.read(document, false, &error));
    ASSERT_EQ(reread.pages.size(), 1u);
    EXPECT_EQ(reread.pages[0].parameters.value("title"), QStringLiteral("Saved on close"));
    // The account comes from the plug-in's own view and the title from the host's field, so both
    // kinds of change have to reach the file on closing.
    EXPECT_EQ(reread.pages[0].record.toMap().value("accountName"), account());
}

TEST_F(WindowTest, SaveAsThenRevert)
{
    window->addPage();
    typeInto("title", "First");
    chosenFile = path("copy.plist");
    window->action("saveAsAction")->trigger();
    EXPECT_EQ(window->documentPath(), chosenFile);
    EXPECT_TRUE(window->windowTitle().startsWith("copy.plist")) << window->windowTitle().toStdString();
    EXPECT_FALSE(QFileInfo::exists(document)) << "Save As wrote only the new file";
    EXPECT_FALSE(QDir(folder.path()).entryList(QDir::Files).join(' ').contains(".tmp"))
        << "no temporary left";

    typeInto("title", "Second");
    window->addPage();
    EXPECT_TRUE(window->isWindowModified());
    ASSERT_TRUE(window->action("revertAction")->isEnabled());
    // Goes back to the file saved last, which is the copy. That undoes the retyped title and the
    // added page together, and the title field has to follow.
    window->action("revertAction")->trigger();
    EXPECT_FALSE(window->isWindowModified());
    EXPECT_EQ(listTitles(), QStringList{"First"});
    EXPECT_EQ(window->pageFieldEditor("title")->text(), QStringLiteral("First"));
}

TEST_F(WindowTest, OpenAndOpenRecent)
{
    window->addPage();
    typeInto("title", "Kept");
    window->saveAs(path("kept.plist"));
    // The document was just saved, so there is nothing to ask about. With unsaved changes the
    // default answer, Cancel, would keep the old pages and fail the next check.
    window->newDocument();
    EXPECT_EQ(window->pageCount(), 0);
    EXPECT_TRUE(window->windowTitle().startsWith("Untitled"));
    QMenu* recent = window->findChild<QMenu*>("recentMenu");
    ASSERT_TRUE(recent);
    ASSERT_FALSE(recent->actions().isEmpty());
    EXPECT_EQ(recent->actions().first()->toolTip(), path("kept.plist"));
    recent->actions().first()->trigger();
    EXPECT_EQ(listTitles(), QStringList{"Kept"});
    // No such file exists. The failure has to come up as a sheet and leave the open document as it
    // was.
    chosenFile = path("nothing-here.plist");
    window->action("openAction")->trigger();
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
    // A second window takes the bad file, and the reason comes back in the error string.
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
    // The command returns before the page is ready, so the test waits for the address to be handed
    // to the browser hook.
    ASSERT_TRUE(waitFor([&] { return !openedUrls.isEmpty(); }));
    const QString file = openedUrls.first().toLocalFile();
    EXPECT_TRUE(file.startsWith(window->previewFolder() + u'/'));
    // Masks the folder's permissions with the read bits for group and others; nothing may remain,
    // so only the owner can list the previews.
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
    typeInto("title", "Broken page");
    window->previewPage();
    // A null run means that the work has ended. A preview goes through the same kind of run as an
    // export.
    ASSERT_TRUE(waitFor([&] { return !window->exportRun(); }));
    EXPECT_TRUE(window->pageMessage()->isVisible());
    EXPECT_TRUE(window->pageMessage()->text().contains("invalid login"))
        << window->pageMessage()->text().toStdString();
}

TEST_F(WindowTest, ExportOfSixteenPagesKeepsTheWindowTurningAndListsTheFailures)
{
    makePages(16, "Page");
    // Index 6 is the seventh page. Its new title makes the service refuse it, so one failure is
    // expected among sixteen.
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
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // The ticker runs on the window's thread, so the longest gap between two ticks is the
        // longest time that thread was kept from its event loop.
        const qint64 now = clock.elapsed();
        longestGap = std::max(longestGap, now - last);
        last = now;
        ++ticks;
        // The counter stands last in the condition, so it grows only while an upload waits and the
        // gate is still held. At 5 ms a tick, the tenth comes about 50 ms after the first upload
        // arrives at the earliest.
        if (!releasedByTicks && shared->waitingAtGate.load() > 0 && ++ticksWhileHeld >= 10) {
            releasedByTicks = true;
            shared->releaseUploads();
        }
    });
    clock.start();
    ticker.start();
    window->exportTo(path("out"));
    // exportTo has returned while the uploads are still held, so the progress dialog and the
    // disabled commands can be examined in their busy state.
    ASSERT_TRUE(window->exportProgress());
    EXPECT_TRUE(window->exportProgress()->isVisible());
    EXPECT_EQ(window->exportProgress()->windowModality(), Qt::WindowModal);
    EXPECT_FALSE(window->action("removePageAction")->isEnabled()) << "the pages are busy";
    EXPECT_FALSE(window->pageList()->isEnabled());
    const bool ended = waitFor([&] { return !summary.isNull(); });
    // Opens the gate whether or not the wait succeeded, and before the fatal check, so that no
    // handler stays blocked when the test ends early.
    shared->releaseUploads();
    ASSERT_TRUE(ended);
    const qint64 total = clock.elapsed();
    ticker.stop();
    std::printf("[ figures ] 16-page export, service answering after 200 ms: %lld ms, %d timer ticks, "
                "longest gap between two ticks %lld ms\n",
                static_cast<long long>(total), ticks, static_cast<long long>(longestGap));
    // The timings are reported but held to no limit, since they depend on the machine's load. What
    // decides is whether the ticks let the uploads go.
    RecordProperty("longestTickGapMs", static_cast<int>(longestGap));
    EXPECT_TRUE(releasedByTicks) << "the window's thread waited for the service";
    EXPECT_EQ(shared->peer.requestCount(), 16);

    auto* failures = summary->findChild<QListWidget*>("failedPages");
    ASSERT_TRUE(failures);
    ASSERT_EQ(failures->count(), 1);
    EXPECT_TRUE(failures->item(0)->text().startsWith("Broken 7")) << failures->item(0)->text().toStdString();
    EXPECT_TRUE(failures->item(0)->text().contains("invalid login"));
    // The refused page was sent too, hence sixteen requests, but it counts as a failure: 16 - 1 =
    // 15.
    EXPECT_TRUE(summary->findChild<QLabel*>("summaryHeading")->text().startsWith("15 of 16 pages"));
    summary->findChild<QPushButton*>("openFolderButton")->click();
    ASSERT_FALSE(openedUrls.isEmpty());
    EXPECT_EQ(openedUrls.last(), QUrl::fromLocalFile(path("out")));
    EXPECT_TRUE(QFileInfo(path("out/calendar-16.html")).isFile());
    EXPECT_TRUE(window->action("removePageAction")->isEnabled());
    EXPECT_TRUE(window->pageList()->isEnabled());
}

TEST_F(WindowTest, CancelStopsNewUploadsAndTheSummarySaysSo)
{
    makePages(16, "Page");
    shared->delayMs = 300;
    shared->peer.clearRequests();
    window->exportTo(path("out"));
    ASSERT_TRUE(window->exportRun());
    // Cancel as soon as the first pages are on their way.
    ASSERT_TRUE(waitFor([&] { return shared->peer.requestCount() >= 1; }));
    auto* cancel = window->exportProgress()->findChild<QPushButton*>("cancelExportButton");
    ASSERT_TRUE(cancel);
    cancel->click();
    const int sentAtCancel = shared->peer.requestCount();
    ASSERT_TRUE(waitFor([&] { return !summary.isNull(); }));
    // Longer than the 300 ms the service takes, so an upload started wrongly after the cancel
    // would have time to arrive and be counted.
    QTest::qWait(400);
    EXPECT_LT(shared->peer.requestCount(), 16);
    // An upload may be under way but not yet counted at the moment of the click, so the limit is
    // 8, or the number already seen if that is higher.
    EXPECT_LE(shared->peer.requestCount(), std::max(sentAtCancel, 8))
        << "only pages already in flight went on";
    EXPECT_TRUE(summary->findChild<QLabel*>("summaryHeading")->text().startsWith("The export was cancelled"));
    auto* failures = summary->findChild<QListWidget*>("failedPages");
    // Pages that were never sent are listed as failed, while those already under way finish
    // normally. With 8 requests the list has 16 - 8 = 8 entries.
    EXPECT_EQ(failures->count(), 16 - shared->peer.requestCount());
}

TEST_F(WindowTest, AlertsAreSheetsOnTheDocumentWindow)
{
    // Without preferences the plug-in's first-run alert comes up with the new page.
    QFile::remove(shared->world.preferencesPath());
    window->addPage();
    // Must be fatal, because the loop below would pass without a single check if no sheet had come
    // up.
    ASSERT_FALSE(sheets.isEmpty());
    for (const SheetRecord& sheet : sheets) {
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
        // An entry that opens a menu is no command, and child widgets can bring actions of their
        // own without an object name, so neither is held to the rule.
        if (action->isSeparator() || action->menu() || action->objectName().isEmpty())
            continue;
        SCOPED_TRACE(action->objectName().toStdString());
        EXPECT_FALSE(action->shortcut().isEmpty());
        // Qt treats a shortcut shared by two enabled actions as ambiguous and triggers neither of
        // them.
        EXPECT_FALSE(shortcuts.contains(action->shortcut().toString())) << "one shortcut, one command";
        shortcuts.insert(action->shortcut().toString());
    }
    EXPECT_EQ(window->pageList()->accessibleName(), QStringLiteral("Pages"));
    for (const host::PageField& field : host::pageFields())
        EXPECT_FALSE(window->pageFieldEditor(field.key)->accessibleName().isEmpty()) << field.key;

    // The language changes while the window is open, so texts already on show have to be set
    // again. "Pages" reads the same in both languages.
    ASSERT_TRUE(host::installHostTranslation(QLocale(QLocale::French)));
    EXPECT_EQ(window->action("saveAction")->text(), QStringLiteral("&Enregistrer"));
    EXPECT_EQ(window->pageList()->accessibleName(), QStringLiteral("Pages"));
    EXPECT_EQ(window->pageFieldEditor("name")->accessibleName(), QStringLiteral("Nom du fichier"));
    typeInto("location", "../x");
    EXPECT_TRUE(window->pageFieldError("location")->text().contains("dossier")) << "the error is French too";
}

TEST_F(WindowTest, ShortcutsRunTheirCommands)
{
    QApplication::setActiveWindow(window.get());
    // Window shortcuts are matched only in an active window, so the key presses below would do
    // nothing without this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(window->pageCount(), 1);
    QTest::keyClick(window.get(), Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(window->pageCount(), 2);
    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(window->isWindowModified());
    host::SiteDocument saved;
    QString error;
    ASSERT_TRUE(saved.read(document, false, &error)) << error.toStdString();
    EXPECT_EQ(saved.pages.size(), 2u);
    window->addPage();
    answer = DocumentWindow::SaveAnswer::Cancel;
    // Quitting has to ask just as closing does, and the Cancel answer must keep the window.
    QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(questions, 1) << "Quit asks about the unsaved page";
    EXPECT_TRUE(window->isVisible());
}

// The screenshots of one language, taken in a window that speaks it.
void WindowTest::takeScreenshots(const QString& language)
{
    // Starts from an empty document, which shows the hint for the first picture and which
    // makePages needs.
    window->newDocument();
    saveScreenshot(*window, "window-empty-" + language);
    makePages(3, language == "fr" ? "Calendrier" : "Calendar");
    window->selectPage(2);
    typeInto("title", language == "fr" ? "Broken: tournois" : "Broken: tournaments");
    window->selectPage(0);
    saveScreenshot(*window, "window-three-pages-" + language);
    // Slows the accepted pages down, so the progress dialog stays up long enough to be pictured.
    shared->delayMs = 600;
    // Cleared so that the wait below cannot end at once on the dialog of an earlier export.
    summary = nullptr;
    window->exportTo(path("out-" + language));
    bool grabbed = false;
    // The run exists only once exportTo has been called, so the connection is made here. The
    // exchange lets only the first finished page take a picture, and the 50 ms give the dialog
    // time to draw its new state.
    QObject::connect(window->exportRun(), &host::WindowExportRun::pageFinished, [&] {
        if (!std::exchange(grabbed, true))
            QTimer::singleShot(
                50, [&] { saveScreenshot(*window->exportProgress(), "export-progress-" + language); });
    });
    ASSERT_TRUE(waitFor([&] { return !summary.isNull(); }));
    QTest::qWait(50);
    saveScreenshot(*summary, "export-summary-" + language);
    // The texts are copied out before the dialog is accepted, since it may not outlive that; the
    // test checks their language later.
    summaryTexts.clear();
    for (QLabel* label : summary->findChildren<QLabel*>())
        summaryTexts.append(label->text());
    for (QListWidget* list : summary->findChildren<QListWidget*>())
        for (int i = 0; i < list->count(); ++i)
            summaryTexts.append(list->item(i)->text());
    summary->accept();
    window->setWindowModified(false);
}

// The plug-in takes its language from the environment once per process, as a
// French author's `LANG=fr_FR.UTF-8 tidewell-host window` does; so the French
// screenshots come from a copy of this test started in that environment, where
// the host's texts, the plug-in's view and the export's report all speak French.
TEST_F(WindowTest, Screenshots)
{
    const QString childLanguage = qEnvironmentVariable("TW_SCREENSHOT_LANGUAGE");
    // The test plays two parts. With the variable set it is the child, which pictures that
    // language, checks the texts and returns; without it, it is the parent, which takes the
    // English pictures and starts the child. The early return also keeps the child from starting
    // another.
    if (!childLanguage.isEmpty()) {
        host::installHostTranslation(QLocale());
        takeScreenshots(childLanguage);
        auto* validate = control<QAbstractButton>(0, "validateAccountButton");
        ASSERT_TRUE(validate);
        EXPECT_EQ(validate->text(), QStringLiteral("Valider le compte")) << "the plug-in's view is French";
        EXPECT_EQ(window->action("saveAction")->text(), QStringLiteral("&Enregistrer"));
        const QString report = summaryTexts.join(u'\n');
        SCOPED_TRACE(report.toStdString());
        EXPECT_TRUE(report.contains(QStringLiteral("Broken: tournois")));
        EXPECT_TRUE(report.contains(QStringLiteral("la page n'affiche aucun calendrier")));
        for (const char* english : {"the page shows no calendar", "page(s)", "written", "failed"})
            EXPECT_FALSE(report.contains(QString::fromLatin1(english))) << english;
        return;
    }

    host::installHostTranslation(QLocale(QLocale::English));
    takeScreenshots(QStringLiteral("en"));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // These variables take precedence over LANG, so one left from the parent's environment could
    // keep the child out of French.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"})
        environment.remove(name);
    environment.insert("LANG", "fr_FR.UTF-8");
    // Only the texts change language; the character set stays one this
    // machine has.
    environment.insert("LC_CTYPE", "C.UTF-8");
    environment.insert("TW_SCREENSHOT_LANGUAGE", "fr");
    QProcess child;
    child.setProcessEnvironment(environment);
    // Both streams go into one output, so a failed check in the child is shown whole in the
    // parent's message.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=WindowTest.Screenshots"});
    ASSERT_TRUE(child.waitForFinished(180000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // A skipped test, or a filter that matches nothing, also ends with status 0, so the count of
    // passed tests has to be looked at too.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

TEST(WindowWithoutDisplay, ExitsAtOnceWithAClearMessage)
{
    // The empty string leaves DISPLAY out altogether, while ":97" names a display on which no
    // server is expected, so both a missing and an unreachable display are covered.
    for (const char* display : {"", ":97"}) {
        SCOPED_TRACE(display);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // QT_QPA_PLATFORM has to go as well: an offscreen setting from the test run would let the
        // window start without any display.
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
        // The wait above allows five seconds so that a slow end is still seen to finish; the real
        // limit is this one second.
        EXPECT_LT(clock.elapsed(), 1000);
        // Left to itself, Qt aborts a program that finds no usable platform plug-in. A normal exit
        // with status 1 shows that the program noticed first and gave its own message.
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 1);
        EXPECT_TRUE(process.readAllStandardError().contains("tidewell-host: window needs a display"));
    }
}

} // namespace
