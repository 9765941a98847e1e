// tidewell-host end to end: a site document with three calendar pages, set up
// through the plug-in's own view, exported against a loopback peer.
#include "platform/PropertyList.h"
#include "platform/SecretStore.h"
#include "support/LoopbackPeer.h"
#include "support/PluginFixture.h"
#include "support/QtPrinting.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <gtest/gtest.h>

using tw::test::LoopbackPeer;

namespace {

struct HostRun
{
    int status = -1;
    QString out;
    QString err;
};

class ExportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(world.isValid());
        QByteArray probe;
        if (tw::secret::findGenericPassword("Tidewell", "probe-none", &probe) ==
            tw::secret::kServiceNotAvailable)
            GTEST_SKIP() << "no secret service in this session (tools/test provides one)";
        const QVariantMap serverInfo{
            {"TWCalendarListURL", peer.url(QStringLiteral("/service/calendars"))},
            {"TWAccountURL", peer.url(QStringLiteral("/service/account"))},
            {"TWCalendarURL", peer.url(QStringLiteral("/service/calendar"))},
            {"TWRedirectURL", peer.url(QStringLiteral("/redirect"))},
        };
        world.writeResource(QStringLiteral("ServerInfo.plist"), tw::xmlPropertyList(serverInfo));
        peer.setHandler("/service/account", [](const LoopbackPeer::Request&) {
            return LoopbackPeer::Response::xmlPlist(QVariantMap{
                {"result", "ok"}, {"publishURL", "http://svc/publish/chessclub/"}, {"accountID", "A1"}});
        });
        peer.setHandler("/service/calendars", [](const LoopbackPeer::Request&) {
            return LoopbackPeer::Response::xmlPlist(
                QVariantMap{{"result", "ok"},
                            {"calendars", QVariantList{QVariantMap{{"filename", "Home.ics"}},
                                                       QVariantMap{{"filename", "Club.ics"}}}}});
        });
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
        document = world.path(QStringLiteral("site.plist"));
        output = world.path(QStringLiteral("out"));
    }

    HostRun host(const QStringList& args, const QByteArray& input = QByteArray())
    {
        QProcess process;
        process.start(QStringLiteral(TW_BINARY_DIR "/bin/tidewell-host"),
                      QStringList{QStringLiteral("--bundle"), world.bundlePath()} + args);
        process.write(input);
        process.closeWriteChannel();
        HostRun run;
        if (!process.waitForFinished(60000))
            process.kill();
        run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

    void addPage(const QString& title, const QString& name)
    {
        const HostRun run =
            host({"new", document, "--base", "http://example.org/", "--title", title, "--location", "events",
                  "--name", name, "--files-folder", name.section(u'.', 0, 0) + "_files"});
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
    }

    // Stands in for the author choosing a background image in the editor.
    void setPageSetting(int page, const QString& key, const QVariant& value)
    {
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

    QString readFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    twtest::PluginWorld world;
    LoopbackPeer peer;
    QString document;
    QString output;
};

TEST_F(ExportTest, ThreePagesAreWrittenWithTheirCalendarsAndFiles)
{
    addPage("Page 1", "one.html");
    const HostRun account = host({"account", document, "--user", "Chess Club"}, "secret1\n");
    ASSERT_EQ(account.status, 0) << account.err.toStdString();
    const HostRun calendar = host({"calendar", document, "--choose", "Club"});
    ASSERT_EQ(calendar.status, 0) << calendar.err.toStdString();
    EXPECT_TRUE(calendar.out.contains("Home Club"));
    // New pages start from the page saved last: same account and calendar.
    addPage("Page 2", "two.html");
    addPage("Page 3", "three.html");
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const QString background = world.path(QStringLiteral("photos/beach.png"));
    QDir().mkpath(world.path(QStringLiteral("photos")));
    ASSERT_TRUE(image.save(background));
    setPageSetting(1, "bgImagePath", background);

    peer.clearRequests();
    const HostRun run = host({"export", document, output});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(peer.requestCount(), 3);
    for (const auto& request : peer.requests()) {
        EXPECT_EQ(request.formFields().value("login"), QStringLiteral("chessclub"));
        EXPECT_EQ(request.formFields().value("calendarName"), QStringLiteral("Club"));
        EXPECT_EQ(request.formFields().value("action"), QStringLiteral("create"));
    }
    const char* names[] = {"one", "two", "three"};
    for (int i = 0; i < 3; ++i) {
        const QString html = readFile(output + QStringLiteral("/events/%1.html").arg(names[i]));
        ASSERT_FALSE(html.isEmpty()) << names[i];
        EXPECT_TRUE(html.startsWith("<!DOCTYPE html>"));
        EXPECT_TRUE(html.contains(QStringLiteral("<title>Page %1</title>").arg(i + 1)));
        EXPECT_TRUE(
            html.contains(QStringLiteral("src=\"http://svc/calendar.js?page=page-%1&lang=").arg(i + 1)));
        EXPECT_TRUE(run.out.contains(QStringLiteral("events/%1.html").arg(names[i])));
    }
    const QString two = readFile(output + "/events/two.html");
    EXPECT_TRUE(two.contains("background-image: url(two_files/beach.png);"));
    EXPECT_EQ(QImage(output + "/events/two_files/beach.png").size(), QSize(8, 8));
    EXPECT_TRUE(run.err.contains("[3/3]"));
}

TEST_F(ExportTest, FailedPagesAreListedAndTheOthersStillWritten)
{
    addPage("Page 1", "one.html");
    ASSERT_EQ(host({"account", document, "--user", "chessclub"}, "secret1\n").status, 0);
    addPage("Broken", "broken.html");
    addPage("Page 3", "three.html");
    setPageSetting(2, "bgImagePath", world.path(QStringLiteral("gone/missing.jpg")));

    const HostRun run = host({"preview", document, output, "--jobs", "2"});
    EXPECT_NE(run.status, 0);
    EXPECT_TRUE(run.err.contains("events/broken.html")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("missing.jpg")) << "the missing extra file is named";
    EXPECT_TRUE(readFile(output + "/events/broken.html").contains("<p>invalid login</p>"));
    EXPECT_TRUE(readFile(output + "/events/one.html").contains("&preview=1"));
    EXPECT_TRUE(readFile(output + "/events/three.html").contains("tidewellWrapper")) << "still written";
}

TEST_F(ExportTest, AServiceThatAnswersGarbageFailsEveryPageWithoutACrash)
{
    addPage("Page 1", "one.html");
    ASSERT_EQ(host({"account", document, "--user", "chessclub"}, "secret1\n").status, 0);
    addPage("Page 2", "two.html");
    peer.setHandler("/service/calendar", [](const LoopbackPeer::Request&) {
        return LoopbackPeer::Response::bytes(QByteArray(3 * 1024 * 1024, '<'), "text/html", 200);
    });
    const HostRun run = host({"export", document, output});
    EXPECT_EQ(run.status, 1);
    for (const char* page : {"one", "two"})
        EXPECT_TRUE(readFile(output + QStringLiteral("/events/%1.html").arg(page)).contains("tidewellError"))
            << page;
}

TEST_F(ExportTest, SavingOnAnUnsupportedSystemKeepsEveryPagesRecord)
{
    addPage("Page 1", "one.html");
    ASSERT_EQ(host({"account", document, "--user", "chessclub"}, "secret1\n").status, 0);
    addPage("Page 2", "two.html");
    auto records = [&] {
        QList<QByteArray> out;
        for (const QVariant& page : tw::readPropertyListDictionary(document).value("pages").toList())
            out.append(tw::xmlPropertyList(page.toMap().value("record")));
        return out;
    };
    const QList<QByteArray> before = records();
    ASSERT_EQ(before.size(), 2);
    ASSERT_TRUE(before[0].contains("chessclub"));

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

    QFile::remove(document);
    const HostRun added = host({"new", document, "--location", "../../outside", "--name", "x.html"});
    ASSERT_EQ(added.status, 0);
    run = host({"export", document, output});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.contains("could leave the export folder")) << run.err.toStdString();
    EXPECT_FALSE(QFile::exists(world.path("outside/x.html")));
}

} // namespace
