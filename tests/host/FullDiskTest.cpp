// Every command of tidewell-host that writes, run with its disk full: the
// files it would have replaced keep their bytes, it fails with the reason,
// and it prints no word of success.
#include "support/FullDisk.h"
#include "ClubService.h"
#include "support/LoopbackPeer.h"
#include "support/PluginFixture.h"
#include "support/QtPrinting.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <functional>
#include <gtest/gtest.h>

using tw::test::LoopbackPeer;

namespace {

// A file that cannot be opened gives the same empty result as an empty file, so a caller that
// compares two results must first know that one of them has content.
QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Member order matters: home is built from disk.filePath, so disk must be declared before it.
// Destruction runs in reverse, so home goes while disk still exists.
class FullDiskCommands : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(world.isValid() && disk.isValid());
        // The skip returns from SetUp at once and the test body does not run, so the handler and
        // the home folder below are not needed in that case.
        if (!twtest::secretServiceAvailable())
            GTEST_SKIP() << "no secret service in this session (tools/test provides one)";
        answerAsClubService(world, peer);
        peer.setHandler("/service/calendar", [](const LoopbackPeer::Request&) {
            return LoopbackPeer::Response::xmlPlist(
                QVariantMap{{"result", "ok"},
                            {"pageID", "p1"},
                            {"visitURL", "http://svc/calendar.js?page=p1"},
                            {"accountID", "A1"}});
        });
        // HOME already names this folder, because members are built before SetUp runs. It is
        // created here, before any test fills the disk.
        ASSERT_TRUE(QDir().mkpath(disk.filePath("home")));
    }

    tw::test::ProgramRun host(const QStringList& args, const QByteArray& input = QByteArray())
    {
        return disk.run(QStringLiteral(TW_BINARY_DIR "/bin/tidewell-host"),
                        QStringList{QStringLiteral("--bundle"), world.bundlePath()} + args, input);
    }

    // The process ID keeps test processes running at the same time from sharing an account:
    // process 4242 uses "fulldisk4242". Within one process the name is constant, so the setup run
    // and the "account" case address the same account.
    static QString account() { return QStringLiteral("fulldisk%1").arg(QCoreApplication::applicationPid()); }

    twtest::PluginWorld world;
    LoopbackPeer peer;
    tw::test::FullDisk disk;
    // The preferences are written with every save: they live on the full disk too.
    tw::test::ScopedEnv home{"HOME", QFile::encodeName(disk.filePath("home"))};
};

TEST_F(FullDiskCommands, NothingIsReplacedAndNothingClaimsSuccess)
{
    const QString document = disk.filePath("site.plist");
    const QString output = disk.filePath("out");
    const QString page = output + "/events/calendar.html";
    const QString preferences = disk.filePath("home/Library/Preferences/com.tidewell.plist");

    struct Case
    {
        const char* name;
        QStringList args;
        QByteArray input;
        QStringList kept;    // files whose bytes must not change
        QString successText; // what a successful run prints
    };
    // The "new" and "calendar" cases ask for something other than the setup did: "Second" after
    // "First", "Club" after "Home". Only "export" lists the page among its kept files, since it is
    // the command given the output folder.
    const QList<Case> cases = {
        {"new",
         {"new", document, "--title", "Second", "--name", "second.html"},
         {},
         {document, preferences},
         "added calendar page"},
        {"account",
         {"account", document, "--user", account()},
         "secret1\n",
         {document, preferences},
         "validated"},
        {"calendar",
         {"calendar", document, "--choose", "Club"},
         {},
         {document, preferences},
         "shows calendar"},
        {"export", {"export", document, output}, {}, {page, document, preferences}, "1 written"},
    };

    // A site whose page was validated, given a calendar and exported once.
    ASSERT_EQ(host({"new", document, "--title", "First", "--location", "events"}).status, 0);
    // The order counts: each command works on the document the previous one left, and a failed
    // step stops the test before any case runs.
    ASSERT_EQ(host({"account", document, "--user", account()}, "secret1\n").status, 0);
    ASSERT_EQ(host({"calendar", document, "--choose", "Home"}).status, 0);
    const tw::test::ProgramRun first = host({"export", document, output});
    ASSERT_EQ(first.status, 0) << first.err.toStdString();
    ASSERT_TRUE(bytesOf(page).contains("tidewellWrapper"));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QMap<QString, QByteArray> before;
        for (const QString& file : c.kept) {
            before.insert(file, bytesOf(file));
            // Without this check a missing file would compare as empty before and after, and the
            // case would pass without proving anything.
            ASSERT_FALSE(before.value(file).isEmpty()) << file.toStdString();
        }
        // The disk is full only while the command runs. The bytes were read beforehand, and space
        // is freed before the checks, so the next case starts with room.
        disk.fill();
        const tw::test::ProgramRun run = host(c.args, c.input);
        disk.empty();
        EXPECT_NE(run.status, 0) << run.out.toStdString();
        // A nonzero status alone could come from an unrelated error, such as a bad argument; the
        // disk's own reason ties the failure to the lack of space.
        EXPECT_TRUE(run.err.contains(disk.reason())) << run.err.toStdString();
        EXPECT_FALSE(run.out.contains(c.successText)) << run.out.toStdString();
        for (const QString& file : c.kept)
            EXPECT_EQ(bytesOf(file), before.value(file)) << file.toStdString();
        // No half-written temporary file is left beside them.
        for (const QString& folder :
             {disk.path(), output + "/events", disk.filePath("home/Library/Preferences")})
            EXPECT_EQ(QDir(folder).entryList(QStringList{"*.tmp-*"}, QDir::Files | QDir::Hidden),
                      QStringList())
                << folder.toStdString();
    }

    // With room again, the same commands succeed.
    const tw::test::ProgramRun again = host({"export", document, output});
    // Success here also shows that the failed runs left the document fit to export.
    EXPECT_EQ(again.status, 0) << again.err.toStdString();
}

} // namespace
