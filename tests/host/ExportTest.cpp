// tidewell-host end to end: a site document with three calendar pages, set up
// through the plug-in's own view, exported against a loopback peer.
#include "ClubService.h"
#include "platform/Bundle.h"
#include "platform/PropertyList.h"
#include "platform/SecretStore.h"
#include "support/LoopbackPeer.h"
#include "support/PluginFixture.h"
#include "support/ProgramRun.h"
#include "support/QtPrinting.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>

using tw::test::LoopbackPeer;

namespace {

using HostRun = tw::test::ProgramRun;

// Drives the built tidewell-host program as child processes. The site document on disk carries the
// state from one command to the next, while the peer's handlers run in this process, so a test can
// swap an answer or count requests between two runs.
class ExportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(world.isValid());
        // A skip returns from SetUp and the test body is not run, so no test sees the two paths
        // below still empty.
        if (!twtest::secretServiceAvailable())
            GTEST_SKIP() << "no secret service in this session (tools/test provides one)";
        answerAsClubService(world, peer);
        // The page title decides the answer to an upload. "Broken" is refused; another title gives
        // an ID from its last character, so "Page 2" becomes page-2 and its visit URL ends in
        // page=page-2. That lets a test tell whose answer landed in which file.
        peer.setHandler("/service/calendar", [](const LoopbackPeer::Request& request) {
            const QMap<QString, QString> form = request.formFields();
            if (form.value("pageTitle") == QStringLiteral("Broken"))
                return LoopbackPeer::Response::xmlPlist(QVariantMap{{"result", "invalid login"}});
            const QString id = QStringLiteral("page-") + form.value("pageTitle").right(1);
            return LoopbackPeer::Response::xmlPlist(
                QVariantMap{{"result", "ok"},
                            {"pageID", id},
                            {"visitURL", "http://svc/calendar.js?page=" + id},
                            {"accountID", "A1"}});
        });
        // Just the path is set here: the document itself comes into being with the first `new`
        // command of a test.
        document = world.path(QStringLiteral("site.plist"));
        output = world.path(QStringLiteral("out"));
    }

    // Runs one command with this world's bundle and returns its exit status and both output texts.
    // The bundle option goes before the command word, and `input` is what `account` reads the
    // password line from.
    HostRun host(const QStringList& args, const QByteArray& input = QByteArray())
    {
        return tw::test::runProgram(QStringLiteral(TW_BINARY_DIR "/bin/tidewell-host"),
                                    QStringList{QStringLiteral("--bundle"), world.bundlePath()} + args,
                                    input);
    }

    // Adds a page through the `new` command. The files folder is the name up to its first dot plus
    // "_files", so "one.html" gets "one_files". A failed ASSERT in here leaves this helper alone;
    // the calling test goes on.
    void addPage(const QString& title, const QString& name)
    {
        const HostRun run =
            host({"new", document, "--base", "http://example.org/", "--title", title, "--location", "events",
                  "--name", name, "--files-folder", name.section(u'.', 0, 0) + "_files"});
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        // One page is one page: "(1 page)", then "(2 pages)".
        const int pages = int(tw::readPropertyListDictionary(document).value("pages").toList().size());
        // The expected count was read from the document just saved, not from a counter in the
        // test, so the printed text is held against what is on disk.
        EXPECT_TRUE(run.out.contains(pages == 1 ? QStringLiteral("(1 page)\n")
                                                : QStringLiteral("(%1 pages)\n").arg(pages)))
            << run.out.toStdString();
    }

    // Stands in for the author choosing a background image in the editor.
    void setPageSetting(int page, const QString& key, const QVariant& value)
    {
        // The containers are values, so `pages`, `entry` and `record` are copies. Each changed
        // level has to be put back into the one around it, from the record outward, or the file is
        // written without the change. `page` counts from 0 and must name a page that exists.
        QVariantMap top = tw::readPropertyListDictionary(document);
        QVariantList pages = top.value("pages").toList();
        QVariantMap entry = pages[page].toMap();
        QVariantMap record = entry.value("record").toMap();
        record.insert(key, value);
        entry.insert("record", record);
        pages[page] = entry;
        top.insert("pages", pages);
        ASSERT_TRUE(tw::writePropertyListFileAtomically(document, top));
    }

    // A file that is missing or cannot be opened gives an empty string. A check that some text is
    // absent would pass on that, so such a check needs a check for text that must be there before
    // it.
    QString readFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Built before the peer and destroyed after it. It holds the bundle and the preferences that
    // the child programs use, so both carry over between the commands of one test.
    twtest::PluginWorld world;
    LoopbackPeer peer;
    QString document;
    QString output;
};

// The order of the commands matters: pages 2 and 3 are added only after page 1 has its account and
// calendar, because the checks expect the same login and calendar in all three uploads.
TEST_F(ExportTest, ThreePagesAreWrittenWithTheirCalendarsAndFiles)
{
    addPage("Page 1", "one.html");
    // A first run: `account` does what the plug-in's welcome asks, so the
    // welcome is not printed; the validation's own alert is.
    QFile::remove(world.preferencesPath());
    const HostRun account = host({"account", document, "--user", "Export Club"}, "secret1\n");
    ASSERT_EQ(account.status, 0) << account.err.toStdString();
    // Both titles are looked up in the bundle's own localized strings, so the checks follow the
    // wording there instead of repeating it.
    EXPECT_FALSE(account.err.contains(tw::Bundle(world.bundlePath()).localizedString("firstRunTitle")))
        << account.err.toStdString();
    EXPECT_TRUE(account.err.contains(tw::Bundle(world.bundlePath()).localizedString("goodValidationTitle")))
        << account.err.toStdString();
    // No entry to delete yet is no error worth showing (a secret service too
    // busy to answer still is).
    EXPECT_FALSE(account.err.contains("deleting password in keychain. Error code = -25300"))
        << "not on the terminal: " << account.err.toStdString();
    const HostRun calendar = host({"calendar", document, "--choose", "Club"});
    ASSERT_EQ(calendar.status, 0) << calendar.err.toStdString();
    // The peer lists the files Home.ics and Club.ics; the program prints them in that order
    // without their ending.
    EXPECT_TRUE(calendar.out.contains("Home Club"));
    // New pages start from the page saved last: same account and calendar.
    addPage("Page 2", "two.html");
    addPage("Page 3", "three.html");
    // A real image is needed, because the export has to copy it and the copy is loaded again at
    // the end to compare its size.
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const QString background = world.path(QStringLiteral("photos/beach.png"));
    QDir().mkpath(world.path(QStringLiteral("photos")));
    ASSERT_TRUE(image.save(background));
    // Index 1 is the second page, so the image is expected in two_files, next to two.html.
    setPageSetting(1, "bgImagePath", background);

    // Forgets the requests of the account and calendar commands, so that the count after the
    // export is one upload for each of the three pages.
    peer.clearRequests();
    const HostRun run = host({"export", document, output});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(peer.requestCount(), 3);
    for (const auto& request : peer.requests()) {
        // The user was typed as "Export Club" and is sent in lower case without the space.
        EXPECT_EQ(request.formFields().value("login"), QStringLiteral("exportclub"));
        EXPECT_EQ(request.formFields().value("calendarName"), QStringLiteral("Club"));
        EXPECT_EQ(request.formFields().value("action"), QStringLiteral("create"));
    }
    const char* names[] = {"one", "two", "three"};
    // Name, title and page ID must meet in one file: for i = 0 that is one.html with "Page 1" and
    // page-1. An answer that ended up with the wrong page would show here.
    for (int i = 0; i < 3; ++i) {
        const QString html = readFile(output + QStringLiteral("/events/%1.html").arg(names[i]));
        ASSERT_FALSE(html.isEmpty()) << names[i];
        EXPECT_TRUE(html.startsWith("<!DOCTYPE html>"));
        EXPECT_TRUE(html.contains(QStringLiteral("<title>Page %1</title>").arg(i + 1)));
        // In the calendar's language, the calendar in the page's main landmark.
        EXPECT_TRUE(html.contains("<html lang=\"en\">")) << html.left(300).toStdString();
        // indexOf gives -1 for a text that is absent, hence the test for main >= 0. A missing
        // calendar then fails main < calendar, and a missing end tag fails the last comparison.
        const qsizetype main = html.indexOf("<main>"), calendar = html.indexOf("calendar.js?page=");
        EXPECT_TRUE(main >= 0 && main < calendar && calendar < html.indexOf("</main>"));
        EXPECT_TRUE(
            html.contains(QStringLiteral("src=\"http://svc/calendar.js?page=page-%1&lang=").arg(i + 1)));
        EXPECT_TRUE(run.out.contains(QStringLiteral("events/%1.html").arg(names[i])));
    }
    const QString two = readFile(output + "/events/two.html");
    // The stylesheet names the image relative to the page, by files folder and file name; the
    // photos folder it came from plays no part.
    EXPECT_TRUE(two.contains("background-image: url(two_files/beach.png);"));
    // An image that cannot be loaded has the size 0 by 0, so this one comparison also proves that
    // the copy exists and is readable.
    EXPECT_EQ(QImage(output + "/events/two_files/beach.png").size(), QSize(8, 8));
    // Progress goes to standard error, apart from the summary and the list of written files on
    // standard output.
    EXPECT_TRUE(run.err.contains("[3/3]"));
}

// Three ends in one run: page 1 succeeds, "Broken" is refused by the upload handler, and page 3 is
// written but lacks its background. Neither failure may stop the other pages, yet the exit status
// has to tell of them.
TEST_F(ExportTest, FailedPagesAreListedAndTheOthersStillWritten)
{
    addPage("Page 1", "one.html");
    ASSERT_EQ(host({"account", document, "--user", "failclub"}, "secret1\n").status, 0);
    addPage("Broken", "broken.html");
    addPage("Page 3", "three.html");
    // Nothing was ever made at this path. Index 2 is three.html, which must be written all the
    // same.
    setPageSetting(2, "bgImagePath", world.path(QStringLiteral("gone/missing.jpg")));

    // `preview` writes the pages to the same places as `export` does, but the calendar address
    // carries preview=1, which is checked below. Two jobs allow two pages to be worked on at a
    // time.
    const HostRun run = host({"preview", document, output, "--jobs", "2"});
    EXPECT_NE(run.status, 0);
    EXPECT_TRUE(run.err.contains("events/broken.html")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("missing.jpg")) << "the missing extra file is named";
    // The folder before missing.jpg is matched loosely, since it depends on where this test's
    // world lies. The text also shows the mark "(written)", which tells this failure from one that
    // left no new page.
    EXPECT_TRUE(
        run.err.contains(QRegularExpression("events/three.html \\(written\\): the extra file \\S*missing.jpg "
                                            "does not exist; the page was written without it")))
        << "a page without its background fails: " << run.err.toStdString();
    // A refused page still gets its file, and the service's own result text stands in it.
    EXPECT_TRUE(readFile(output + "/events/broken.html").contains("<p>invalid login</p>"));
    EXPECT_TRUE(readFile(output + "/events/one.html").contains("&preview=1"));
    EXPECT_TRUE(readFile(output + "/events/three.html").contains("tidewellWrapper")) << "still written";
}

// The export folder is what gets published: with the service away, a page
// that embedded its calendar is kept, and only a page never exported before
// gets the page that says why its calendar is missing.
TEST_F(ExportTest, AnExportWithTheServiceAwayKeepsTheWorkingPage)
{
    addPage("Page 1", "one.html");
    ASSERT_EQ(host({"account", document, "--user", "keptclub"}, "secret1\n").status, 0);
    // This export has to succeed, because an embedded calendar in one.html is what makes the page
    // worth keeping in the second run.
    const HostRun first = host({"export", document, output});
    ASSERT_EQ(first.status, 0) << first.err.toStdString();
    QFile written(output + "/events/one.html");
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray working = written.readAll();
    // The same QFile is opened again after the second export. An open QFile refuses a second open,
    // and the new one must read whatever file lies at the path by then.
    written.close();
    ASSERT_TRUE(working.contains("tidewellWrapper"));
    // Page 2 joins after the first export, so no earlier file of it exists and the second run
    // meets both situations at once.
    addPage("Page 2", "two.html");

    // The service stops: nothing listens at its address any more.
    const QString away = QStringLiteral("http://127.0.0.1:%1").arg(LoopbackPeer::closedPort());
    // The next command is a new process and meets the new addresses. The peer is still running,
    // but nothing points at it any more.
    world.writeResource(QStringLiteral("ServerInfo.plist"),
                        tw::xmlPropertyList(QVariantMap{{"TWCalendarListURL", away + "/service/calendars"},
                                                        {"TWAccountURL", away + "/service/account"},
                                                        {"TWCalendarURL", away + "/service/calendar"},
                                                        {"TWRedirectURL", away + "/redirect"}}));
    const HostRun second = host({"export", document, output});
    EXPECT_EQ(second.status, 1);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), working) << "the working page is kept byte for byte";
    EXPECT_TRUE(second.err.contains("events/one.html (previous page kept): the page shows no calendar"))
        << second.err.toStdString();
    EXPECT_TRUE(second.err.contains("the previous page was kept")) << second.err.toStdString();
    // A kept page counts as failed and not as written. So does two.html, although its file is new,
    // which makes 0 and 2.
    EXPECT_TRUE(second.out.contains("0 written, 2 failed")) << second.out.toStdString();
    EXPECT_FALSE(second.out.contains("one.html")) << "a kept page is not listed as written";
    // A page without a previous export still gets the page that says why.
    EXPECT_TRUE(second.out.contains("two.html")) << second.out.toStdString();
    EXPECT_TRUE(readFile(output + "/events/two.html").contains("could not be sent to the Tidewell service"));
}

// A link inside the export folder would put a page or its files somewhere
// else while the summary names the inside path: each is refused by name.
TEST_F(ExportTest, ALinkInTheExportFolderIsNeverWrittenThrough)
{
    addPage("Page 1", "one.html");
    ASSERT_EQ(host({"account", document, "--user", "linkclub"}, "secret1\n").status, 0);
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString background = world.path(QStringLiteral("beach.png"));
    ASSERT_TRUE(image.save(background));
    // The background gives the export something to put into one_files; without it the third case
    // would have no file to copy through the link.
    setPageSetting(0, "bgImagePath", background);

    struct Case
    {
        const char* name;
        QString link;   // inside the export folder
        QString target; // outside it
        QString reason;
        // Whether the page's path is still listed on standard output. That holds for the files
        // folder alone: the page file itself lies outside the link and can be written without its
        // image.
        bool pageWritten;
    };
    const QString elsewhere = world.path(QStringLiteral("elsewhere"));
    const QList<Case> cases = {
        {"page folder", "events", elsewhere, "events is a symbolic link", false},
        {"page file", "events/one.html", elsewhere + "/victim.html", "one.html is a symbolic link", false},
        {"files folder", "events/one_files", elsewhere, "one_files is a symbolic link", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Links and pages left by the case before would change what this one meets, so both
        // folders are made afresh for each case.
        QDir(output).removeRecursively();
        QDir(elsewhere).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(elsewhere) && QDir().mkpath(output + "/events"));
        QFile victim(elsewhere + "/victim.html");
        ASSERT_TRUE(victim.open(QIODevice::WriteOnly) && victim.write("not the page\n") > 0);
        victim.close();
        // A link cannot be made where something already exists. For the link "events" the folder
        // just made has to go again, while the other two links lie inside that folder and need it.
        if (!c.link.contains(u'/'))
            QDir(output + "/events").removeRecursively();
        // QFile::link takes the target first and the place of the link second.
        ASSERT_TRUE(QFile::link(c.target, output + u'/' + c.link));

        const HostRun run = host({"export", document, output});
        // The exit status is 1 in all three cases, also in the one where the page itself was
        // written.
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.err.contains(c.reason)) << run.err.toStdString();
        // Hidden entries are listed too, so a temporary file left behind on the far side of the
        // link would show as well.
        EXPECT_EQ(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{"victim.html"})
            << "nothing was written outside the export folder";
        // The listing would not notice a victim file overwritten in place, so its content is
        // compared too.
        EXPECT_EQ(readFile(elsewhere + "/victim.html"), QStringLiteral("not the page\n"));
        EXPECT_EQ(run.out.contains(output + "/events/one.html"), c.pageWritten) << run.out.toStdString();
    }
}

// A mistyped password that the service refuses does not replace the one
// that works: the account's other documents still export with it.
TEST_F(ExportTest, ARefusedPasswordLeavesTheStoredOneForTheOtherDocuments)
{
    // The service knows one password: the first one it is given.
    auto accepted = std::make_shared<QString>();
    // Makes a handler from the reply that a right password earns. The handlers for account and
    // upload share one string through the pointer, so the password learned at the account check
    // also decides about the page uploads.
    const auto answer = [accepted](const QVariantMap& ok) {
        return [accepted, ok](const LoopbackPeer::Request& request) {
            const QString given = request.formFields().value("password");
            // The first password given fills the empty string and therefore matches. A later
            // request with another one compares unequal and gets the refusal.
            if (accepted->isEmpty())
                *accepted = given;
            return LoopbackPeer::Response::xmlPlist(
                given == *accepted ? ok : QVariantMap{{"result", "invalid login"}});
        };
    };
    peer.setHandler("/service/account",
                    answer(QVariantMap{
                        {"result", "ok"}, {"publishURL", "http://svc/publish/typo/"}, {"accountID", "A1"}}));
    peer.setHandler("/service/calendar", answer(QVariantMap{{"result", "ok"},
                                                            {"pageID", "p1"},
                                                            {"visitURL", "http://svc/calendar.js?page=p1"},
                                                            {"accountID", "A1"}}));
    // The process ID keeps test processes that run side by side on one secret service from using
    // the same entry, so what is found in the store further down was put there by this test.
    const QString user = QStringLiteral("typoclub%1").arg(QCoreApplication::applicationPid());
    const QString other = world.path(QStringLiteral("other.plist"));
    addPage("Page 1", "one.html");
    ASSERT_EQ(host({"account", document, "--user", user}, "secret1\n").status, 0);
    // addPage works on `document` alone, so the second document is made by calling the command
    // directly.
    ASSERT_EQ(host({"new", other, "--title", "Other"}).status, 0);
    ASSERT_EQ(host({"account", other, "--user", user}, "secret1\n").status, 0);

    const HostRun typo = host({"account", document, "--user", user}, "wrongpass9\n");
    EXPECT_EQ(typo.status, 1);
    EXPECT_TRUE(typo.err.contains("the account was not validated")) << typo.err.toStdString();
    QByteArray stored;
    // Asks the store from the test process itself, so the check does not depend on what the
    // program says about it.
    EXPECT_EQ(tw::secret::findGenericPassword("Tidewell", user.toUtf8(), &stored), tw::secret::kSuccess);
    EXPECT_EQ(stored, "secret1") << "the store keeps the password that worked";

    // The upload handler accepts just the first password, so this export can succeed only if the
    // typing error left the shared entry alone.
    const HostRun otherExport = host({"export", other, world.path(QStringLiteral("otherout"))});
    EXPECT_EQ(otherExport.status, 0) << otherExport.err.toStdString();
    EXPECT_TRUE(otherExport.out.contains("1 written")) << otherExport.out.toStdString();

    // A refused password for an account that had none in the store leaves none.
    const QString fresh = QStringLiteral("freshclub%1").arg(QCoreApplication::applicationPid());
    const HostRun refusedFirst = host({"account", document, "--user", fresh}, "wrongpass9\n");
    EXPECT_EQ(refusedFirst.status, 1);
    // Not found is asked for by name: a store that failed to answer would also give no password,
    // but it would not prove that no entry was made.
    EXPECT_EQ(tw::secret::findGenericPassword("Tidewell", fresh.toUtf8(), &stored),
              tw::secret::kItemNotFound);
}

// A shared document may name any local file as the background: a file that
// is not an image is neither copied nor named in the page's stylesheet.
// The page is written without the file and reported as failed, with the reason.
TEST_F(ExportTest, ABackgroundThatIsNoImageLeavesNoTraceInThePageAndFailsIt)
{
    addPage("Page 1", "one.html");
    ASSERT_EQ(host({"account", document, "--user", "sharedclub"}, "secret1\n").status, 0);
    // The file exists and is plain text, so the export has to turn it down for its content and not
    // because it is missing.
    setPageSetting(0, "bgImagePath", "/etc/passwd");

    const HostRun run = host({"export", document, output});
    EXPECT_EQ(run.status, 1) << run.err.toStdString();
    // Both streams are searched, since the test cares that the reason is given and not where.
    EXPECT_TRUE(
        (run.out + run.err).contains("the background image passwd was left out: the file is not an image"))
        << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("0 written, 1 failed")) << run.out.toStdString();
    const QString html = readFile(output + "/events/one.html");
    // Comes before the checks for absent text, which an empty string from a missing page would
    // pass as well.
    ASSERT_TRUE(html.contains("tidewellWrapper")) << html.toStdString();
    EXPECT_FALSE(html.contains("background-image"));
    // Not even the bare file name may appear in the page, wherever it might stand.
    EXPECT_FALSE(html.contains("passwd"));
    EXPECT_FALSE(QFileInfo::exists(output + "/events/one_files/passwd"));
    EXPECT_TRUE(run.err.contains("left out of the export")) << run.err.toStdString();
}

TEST_F(ExportTest, AServiceThatAnswersGarbageFailsEveryPageWithoutACrash)
{
    addPage("Page 1", "one.html");
    ASSERT_EQ(host({"account", document, "--user", "garbageclub"}, "secret1\n").status, 0);
    addPage("Page 2", "two.html");
    // Set after the account command, so the account was still validated normally and just the
    // uploads get garbage: 3 MiB of "<" with status 200. The status alone looks like success, so
    // the content has to be what fails the page.
    peer.setHandler("/service/calendar", [](const LoopbackPeer::Request&) {
        return LoopbackPeer::Response::bytes(QByteArray(3 * 1024 * 1024, '<'), "text/html", 200);
    });
    const HostRun run = host({"export", document, output});
    EXPECT_EQ(run.status, 1);
    // The bad answer costs a page its calendar but not its file: both pages are written and carry
    // the error element.
    for (const char* page : {"one", "two"})
        EXPECT_TRUE(readFile(output + QStringLiteral("/events/%1.html").arg(page)).contains("tidewellError"))
            << page;
}

// Without the system version file the plug-in's pages are inert. A save must then hand back the
// records of the old pages unchanged, though the plug-in cannot run on them.
TEST_F(ExportTest, SavingOnAnUnsupportedSystemKeepsEveryPagesRecord)
{
    addPage("Page 1", "one.html");
    ASSERT_EQ(host({"account", document, "--user", "inertclub"}, "secret1\n").status, 0);
    addPage("Page 2", "two.html");
    // Reads the document afresh at each call and turns each page's record into XML bytes, which
    // can be compared whole. A page without a record still adds an entry, so the index stays the
    // page's index.
    auto records = [&] {
        QList<QByteArray> out;
        for (const QVariant& page : tw::readPropertyListDictionary(document).value("pages").toList())
            out.append(tw::xmlPropertyList(page.toMap().value("record")));
        return out;
    };
    const QList<QByteArray> before = records();
    ASSERT_EQ(before.size(), 2);
    // Makes sure that the first record holds something that could be lost before the comparisons
    // below rely on it.
    ASSERT_TRUE(before[0].contains("inertclub"));

    // Has to come after both pages were saved by a working plug-in, or there would be no full
    // records to keep.
    world.removeSystemVersionFile();
    // Adding a page opens the document's pages and saves every one of them.
    const HostRun added = host({"new", document, "--name", "three.html"});
    ASSERT_EQ(added.status, 0) << added.err.toStdString();
    const QList<QByteArray> after = records();
    ASSERT_EQ(after.size(), 3);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[1]);
    const QVariantList pages = tw::readPropertyListDictionary(document).value("pages").toList();
    EXPECT_FALSE(pages[2].toMap().contains("record")) << "the new inert page has nothing to keep";

    // The view of an inert page shows only its notice: there is no account
    // field to type into and no calendar menu to pick from, so nothing is
    // sent and the notice is the reason given.
    peer.clearRequests();
    const HostRun account = host({"account", document, "--user", "inertclub"}, "secret1\n");
    EXPECT_EQ(account.status, 1);
    EXPECT_EQ(account.out, QString());
    EXPECT_TRUE(account.err.contains("cannot run on this system")) << account.err.toStdString();
    // The reason must be the system and not the service: since no request goes out, there is no
    // answer to wait for.
    EXPECT_FALSE(account.err.contains("did not answer")) << account.err.toStdString();
    const HostRun calendar = host({"calendar", document, "--choose", "Club"});
    EXPECT_EQ(calendar.status, 1);
    EXPECT_EQ(calendar.out, QString());
    EXPECT_TRUE(calendar.err.contains("cannot run on this system")) << calendar.err.toStdString();
    EXPECT_EQ(peer.requestCount(), 0);
    // Compared with the state after `new`: the two refused commands must leave all three records
    // as they were.
    EXPECT_EQ(records(), after);
}

// Each row becomes a page of one document, which is exported once; then each page is judged by its
// own row. A refused page must therefore not keep the others from being written.
TEST_F(ExportTest, EveryLocationIsWrittenWhereThePageAddressSaysOrRefusedByName)
{
    struct Case
    {
        const char* location;
        const char* name;
        const char* filesFolder;
        const char* writtenAt; // relative to the export folder; null when refused
        const char* named;     // what the refusal names
    };
    // Surplus slashes fall away: "//x" with "double.html" gives x/double.html, and "/slashed.html"
    // is the same as the bare name. Refused are a location that climbs out, a files folder "..",
    // and a slash inside a name. "/a/../../b" enters a, leaves it, and then goes one level above
    // the export folder.
    const Case cases[] = {
        {"/", "root.html", "f", "root.html", nullptr},
        {"", "plain.html", "f", "plain.html", nullptr},
        {"/events/", "index.html", "f", "events/index.html", nullptr},
        {"events", "bare.html", "f", "events/bare.html", nullptr},
        {"events/sub/", "deep.html", "f", "events/sub/deep.html", nullptr},
        {"//x", "double.html", "f", "x/double.html", nullptr},
        {"/", "/slashed.html", "f", "slashed.html", nullptr},
        {"../x", "up.html", "f", nullptr, "\"../x\""},
        {"/a/../../b", "climb.html", "f", nullptr, "\"/a/../../b\""},
        {"events", "files.html", "..", nullptr, "files folder \"..\""},
        {"events", "a/b", "f", nullptr, "name \"a/b\""},
    };
    for (const Case& c : cases) {
        const HostRun added =
            host({"new", document, "--base", "http://example.org/", "--title", c.name, "--location",
                  c.location, "--name", c.name, "--files-folder", c.filesFolder});
        ASSERT_EQ(added.status, 0) << added.err.toStdString();
        // `c` is a reference into the table, so its address equals that of the first row in the
        // first round alone. The account is set while the document has one page, and the pages
        // added after it start with the same account.
        if (&c == &cases[0]) {
            ASSERT_EQ(host({"account", document, "--user", "locationclub"}, "secret1\n").status, 0);
        }
    }
    // The export folder lies one level down, so that a page climbing out by one level would land
    // in the folder "in", whose listing is checked below.
    const QString outside = world.path(QStringLiteral("in/out"));
    QDir().mkpath(outside);
    const HostRun run = host({"export", document, outside});
    // Refused pages alone make the run fail, since the summary below counts no failed page.
    EXPECT_EQ(run.status, 1);
    int written = 0;
    for (const Case& c : cases) {
        if (c.writtenAt) {
            ++written;
            const QString file = outside + u'/' + QString::fromLatin1(c.writtenAt);
            EXPECT_TRUE(readFile(file).contains("tidewellWrapper")) << c.location << " " << c.name;
            // The line break after the path makes sure that the printed path ends there and is not
            // the start of a longer one.
            EXPECT_TRUE(run.out.contains(file + u'\n')) << c.writtenAt;
        } else {
            // The refusal has to quote the value as it stands in the document, so that its author
            // can find it.
            EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.named))) << c.named << run.err.toStdString();
        }
    }
    // The number of written pages follows from the table, 7 for the rows above. The 4 pages not
    // written are fixed in the text, so a new refused row needs a change here too.
    EXPECT_TRUE(run.out.startsWith(
        QStringLiteral("exported into %1: %2 written, 0 failed, 4 not written\n").arg(outside).arg(written)))
        << run.out.toStdString();
    // The upload names the page by the same address the file went to.
    for (const auto& request : peer.requests()) {
        const QString url = request.formFields().value("pageURL");
        // The requests were not cleared after the account command, so its own are in the list as
        // well. What has no page address or no action is not a page upload and is passed over.
        if (url.isEmpty() || request.formFields().value("action").isEmpty())
            continue;
        // Takes the leading slash off the path of the URL: "/x/double.html" becomes
        // "x/double.html", which must be a file under the export folder.
        const QString path = QDir::cleanPath(QUrl(url).path()).mid(1);
        EXPECT_TRUE(QFile::exists(outside + u'/' + path)) << url.toStdString();
    }
    // Nothing went anywhere but into the folder.
    QStringList stray =
        QDir(world.path(QStringLiteral("in"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    EXPECT_EQ(stray, QStringList{"out"});
    // These names would lie in the world's own folder, two levels above the export folder, which
    // the listing of "in" does not cover.
    for (const char* name : {"x", "b", "up.html", "climb.html", "files.html"})
        EXPECT_FALSE(QFile::exists(world.path(QString::fromLatin1(name)))) << name;
}

// Three pages with three ends: the first is written, the second finds a folder in its place, and
// the third has no account. Counts, file list and reasons must agree with that.
TEST_F(ExportTest, WhatIsPrintedIsWhatHappened)
{
    addPage("Page 1", "one.html");
    ASSERT_EQ(host({"account", document, "--user", "printclub"}, "secret1\n").status, 0);
    addPage("Page 2", "two.html");
    // A page without an account: nothing is sent, and the page's own text says why.
    addPage("Page 3", "three.html");
    // Page 3 took over the account when it was added, so the account has to be removed from its
    // saved record afterwards.
    setPageSetting(2, "accountName", QString(""));
    setPageSetting(2, "useKeyChain", false);
    // A folder stands where page two's file should go.
    QDir().mkpath(output + "/events/two.html");
    // The preferences name an account without a stored password: an object
    // made from them would say so in the log.
    QVariantMap preferences = tw::readPropertyListDictionary(world.preferencesPath());
    QVariantMap remembered = preferences.value("calendarInfo").toMap();
    remembered.insert("accountName", "ghostaccount");
    preferences.insert("calendarInfo", remembered);
    ASSERT_TRUE(tw::writePropertyListFileAtomically(world.preferencesPath(), preferences));

    peer.clearRequests();
    HostRun run = host({"export", document, output});
    EXPECT_EQ(run.status, 1);
    // Page 2 is uploaded although its file cannot be written, so the two requests are those of
    // pages 1 and 2.
    EXPECT_EQ(peer.requestCount(), 2) << "the page without an account sends nothing";
    const QString absolute = QDir(output).absolutePath();
    // Compared whole, so an additional line on standard output fails the test. three.html counts
    // as failed and is still listed, because its file was written; two.html is not. The one arg
    // call fills all three places of the folder.
    EXPECT_EQ(run.out, QStringLiteral("exported into %1: 1 written, 1 failed, 1 not written\n"
                                      "%1/events/one.html\n%1/events/three.html\n")
                           .arg(absolute));
    EXPECT_TRUE(run.err.contains("events/two.html NOT WRITTEN")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("could not write %1/events/two.html").arg(absolute)));
    EXPECT_TRUE(run.err.contains("events/three.html FAILED"));
    EXPECT_TRUE(run.err.contains("the page shows no calendar: Welcome to Tidewell Calendar!"))
        << run.err.toStdString();
    EXPECT_FALSE(run.err.contains("upload failed"));
    EXPECT_FALSE(run.err.contains("getting password")) << "no page object is made only to be thrown away";

    // An export folder that cannot be made: nothing on standard output.
    QFile blocker(world.path("blocker"));
    // A plain file stands where the parent folder would have to be. Unlike missing permissions,
    // this stops a user who may write anywhere too.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    run = host({"export", document, world.path("blocker/out")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, QString());
    EXPECT_TRUE(run.err.contains("could not create")) << run.err.toStdString();
}

TEST_F(ExportTest, AccountAndCalendarFailWithTheReasonWhenTheServiceIsAway)
{
    addPage("Page 1", "one.html");
    // Both commands succeed once against the normal answers, so the failures below come from the
    // service and not from the setup.
    ASSERT_EQ(host({"account", document, "--user", "awayclub"}, "secret1\n").status, 0);
    ASSERT_EQ(host({"calendar", document, "--choose", "Club"}).status, 0);
    const QByteArray before = [&] {
        QFile file(document);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    // Refusals and a service that is not there at all.
    peer.setHandler("/service/calendars", [](const LoopbackPeer::Request&) {
        return LoopbackPeer::Response::xmlPlist(QVariantMap{{"result", "invalid login"}});
    });
    // The two commands meet different failures: the calendar list is refused in a well-formed
    // answer, while the account check gets an HTTP error page.
    peer.setHandler("/service/account",
                    [](const LoopbackPeer::Request&) { return LoopbackPeer::Response::htmlErrorPage(503); });
    HostRun calendar = host({"calendar", document, "--choose", "Club"});
    EXPECT_EQ(calendar.status, 1);
    EXPECT_TRUE(calendar.err.contains("the calendar list was not reloaded:")) << calendar.err.toStdString();
    // Club was chosen before, yet the command may not claim success when the list it should choose
    // from did not come.
    EXPECT_FALSE(calendar.out.contains("shows calendar")) << calendar.out.toStdString();
    HostRun account = host({"account", document, "--user", "awayclub"}, "secret1\n");
    EXPECT_EQ(account.status, 1);
    EXPECT_TRUE(account.err.contains("the account was not validated:")) << account.err.toStdString();
    // Looks at standard output alone, because the error text contains the same word.
    EXPECT_FALSE(account.out.contains("validated"));

    const int closed = LoopbackPeer::closedPort();
    const QString away = QStringLiteral("http://127.0.0.1:%1").arg(closed);
    // The refusing handlers are still installed but out of reach once the addresses change, so the
    // errors that follow must speak of the connection.
    world.writeResource(QStringLiteral("ServerInfo.plist"),
                        tw::xmlPropertyList(QVariantMap{{"TWCalendarListURL", away + "/service/calendars"},
                                                        {"TWAccountURL", away + "/service/account"},
                                                        {"TWCalendarURL", away + "/service/calendar"}}));
    calendar = host({"calendar", document, "--choose", "Club"});
    EXPECT_EQ(calendar.status, 1);
    EXPECT_TRUE(calendar.err.contains(QStringLiteral("tidewell-host: the calendar list was not reloaded: ")))
        << calendar.err.toStdString();
    // The line ends with the connection error as its reason, so the user learns more than that the
    // reload failed.
    EXPECT_TRUE(calendar.err.contains(QStringLiteral("Could not connect to the server")))
        << calendar.err.toStdString();
    EXPECT_EQ(calendar.out, QString());
    account = host({"account", document, "--user", "awayclub"}, "secret1\n");
    EXPECT_EQ(account.status, 1);
    EXPECT_TRUE(account.err.contains(QStringLiteral("tidewell-host: the account was not validated: ")))
        << account.err.toStdString();
    EXPECT_TRUE(account.err.contains(QStringLiteral("Could not connect to the server")))
        << account.err.toStdString();
    EXPECT_EQ(account.out, QString());
}

TEST_F(ExportTest, BadDocumentsAndLocationsGetClearErrors)
{
    QFile junk(document);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a document");
    junk.close();
    HostRun run = host({"export", document, output});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.contains("is not a site document")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("isn't in the correct format"))
        << "with the reason: " << run.err.toStdString();

    // `new` adds to a document that is already there, so the junk has to go before it can start a
    // fresh one.
    QFile::remove(document);
    // `new` takes the location as it is given; the refusal comes when the document is exported.
    const HostRun added = host({"new", document, "--location", "../../outside", "--name", "x.html"});
    ASSERT_EQ(added.status, 0);
    run = host({"export", document, output});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.contains("could leave the export folder")) << run.err.toStdString();
    EXPECT_FALSE(QFile::exists(world.path("outside/x.html")));
}

// Runs the children of this scope without a reachable session bus, so that
// no secret service answers them.
class WithoutSessionBus
{
public:
    // The environment belongs to the whole process and is handed to children when they start, so
    // host() has to be called while this object lives.
    WithoutSessionBus()
    {
        // The flag is kept beside the value because qgetenv gives an empty array both for a
        // variable that is not set and for one set to nothing.
        for (const char* name : kNames)
            m_saved.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        // The address is not the only way to a bus: a client can also look for one through the X
        // display or for a socket in the runtime folder, so all three are taken away.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("DISPLAY");
        qputenv("XDG_RUNTIME_DIR", "/nonexistent");
    }
    ~WithoutSessionBus()
    {
        // Runs at the end of the scope, also when a failed ASSERT leaves the test early, so later
        // tests find the environment as it was. A variable that was not set is removed again and
        // not left empty.
        for (const Saved& saved : m_saved) {
            if (saved.set)
                qputenv(saved.name, saved.value);
            else
                qunsetenv(saved.name);
        }
    }

private:
    static constexpr const char* kNames[] = {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "XDG_RUNTIME_DIR"};
    struct Saved
    {
        // Points at a string literal from kNames, which lives as long as the program, so nothing
        // has to be copied.
        const char* name;
        QByteArray value;
        bool set;
    };
    QList<Saved> m_saved;
};

TEST_F(ExportTest, AccountSaysWhenTheSecretStoreDidNotKeepThePassword)
{
    addPage("Page 1", "one.html");
    {
        // The block ends this object before the second run, which needs the secret service again.
        WithoutSessionBus noBus;
        const HostRun account = host({"account", document, "--user", "storelessclub"}, "secret1\n");
        // The service accepts the account, yet the command must not end with 0, because the
        // password it was given is not kept for the next export.
        EXPECT_NE(account.status, 0);
        EXPECT_TRUE(account.out.contains("account storelessclub validated")) << account.out.toStdString();
        EXPECT_TRUE(account.err.contains("tidewell-host: the password could not be kept in the secret store: "
                                         "the next export will not find it"))
            << account.err.toStdString();
        // Searched in both streams together: the password itself may not be printed, not even
        // while the program explains that it was not kept.
        EXPECT_FALSE((account.out + account.err).contains("secret1"));
    }
    // With a secret service the same verb keeps the password and is quiet about it.
    const HostRun kept = host({"account", document, "--user", "storelessclub"}, "secret1\n");
    EXPECT_EQ(kept.status, 0) << kept.err.toStdString();
    EXPECT_FALSE(kept.err.contains("secret store")) << kept.err.toStdString();
    QByteArray stored;
    EXPECT_EQ(tw::secret::findGenericPassword("Tidewell", "storelessclub", &stored), tw::secret::kSuccess);
    EXPECT_EQ(stored, "secret1");
    peer.clearRequests();
    const HostRun run = host({"export", document, output});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    // One page, one upload: the export found the password in the store without being given it
    // again.
    EXPECT_EQ(peer.requestCount(), 1);

    // A page that keeps no password in the store has nothing to warn about.
    setPageSetting(0, "useKeyChain", false);
    // Stays in force to the end of the test, so anything added below this line runs without a
    // secret service too.
    WithoutSessionBus noBus;
    const HostRun withoutStore = host({"account", document, "--user", "storelessclub"}, "secret1\n");
    // The store is just as unreachable as in the first run, but here that is no failure, since the
    // page does not ask for it.
    EXPECT_EQ(withoutStore.status, 0) << withoutStore.err.toStdString();
    EXPECT_FALSE(withoutStore.err.contains("secret store")) << withoutStore.err.toStdString();
}

} // namespace
