// The service's commands: accounts, publishing from a file, and their errors.

#include "ServiceHarness.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace tw::test;

namespace {

// The expected status tells the kinds of failure apart: 2 for a command line that is itself wrong,
// 1 for a well-formed command that could not be carried out, 0 for success. The message may appear
// in either output stream.
struct CommandCase
{
    const char* name;
    QStringList arguments; // "DATA" stands for the data folder, "FILE:" for a file written first
    QByteArray input;
    QByteArray file;
    int status;
    const char* message; // part of what the command writes
};

// The cases share one data folder and run in order, so they build on each other. The second
// adduser needs the first one's account, the publish and passwd cases need demo to exist, and the
// second publish replaces what the first stored. Moving a row can change its result.
TEST(CommandLine, AccountsAndPublishing)
{
    TempDir data;
    const QByteArray good = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\nUID:1\r\n"
                            "DTSTART;VALUE=DATE:20260310\r\nSUMMARY:Day\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    const CommandCase cases[] = {
        {"add an account", {"adduser", "demo"}, "secret1\n", {}, 0, "account demo added"},
        {"the same account again", {"adduser", "demo"}, "secret1\n", {}, 1, "exists already"},
        {"password too short", {"adduser", "short"}, "abc12\n", {}, 1, "6 to 128"},
        {"password with capitals", {"adduser", "capital"}, "Secret1\n", {}, 1, "lower-case"},
        {"no password", {"adduser", "silent"}, "", {}, 1, "no password"},
        {"account name with a capital", {"adduser", "Demo"}, "secret1\n", {}, 2, "account name"},
        {"password on the command line is refused",
         {"adduser", "demo", "secret1"},
         "",
         {},
         2,
         "takes only NAME"},
        {"publish a calendar", {"publish", "demo", "FILE:Work.ics"}, {}, good, 0, "calendar Work published"},
        {"publish replaces it", {"publish", "demo", "FILE:Work.ics"}, {}, good, 0, "calendar Work published"},
        {"publish a malformed calendar",
         {"publish", "demo", "FILE:Bad.ics"},
         {},
         "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\n",
         1,
         "malformed calendar"},
        {"publish for an unknown account",
         {"publish", "ghost", "FILE:Work.ics"},
         {},
         good,
         1,
         "no account ghost"},
        {"publish a file that is not .ics", {"publish", "demo", "FILE:Work.txt"}, {}, good, 2, ".ics"},
        {"publish a missing file", {"publish", "demo", "/nonexistent/Gone.ics"}, {}, {}, 1, "cannot read"},
        {"change the password", {"passwd", "demo"}, "secret2\n", {}, 0, "password of demo changed"},
        {"unknown command", {"frobnicate"}, {}, {}, 2, "unknown verb 'frobnicate'"},
        {"unknown option", {"serve", "--port", "1"}, {}, {}, 2, "unknown option"},
        {"bad listen address", {"serve", "--listen", "nowhere"}, {}, {}, 2, "HOST:PORT"},
    };
    for (const auto& c : cases) {
        QStringList arguments;
        for (const QString& argument : c.arguments) {
            if (argument.startsWith("FILE:")) {
                // Drops the five characters of "FILE:", so "FILE:Work.ics" becomes files/Work.ics
                // in the temporary folder. The file name matters, since the calendar is expected
                // to be called Work after it. A path without the prefix is passed on unwritten,
                // which is how the missing-file case works.
                QString name = argument.mid(5);
                ASSERT_TRUE(data.writeFile("files/" + name, c.file));
                arguments << data.filePath("files/" + name);
            } else {
                arguments << argument;
            }
        }
        // Added to all commands, even the malformed ones, so no case falls back to the user's own
        // data folder. The service's data and the input files sit in separate subfolders.
        arguments << "--data" << data.filePath("service");
        CommandResult r = runServiceCommand(arguments, c.input);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err.toStdString();
        EXPECT_TRUE((r.out + r.err).contains(c.message)) << c.name << ": " << (r.out + r.err).toStdString();
        // Catches secret1 or secret2 being echoed in either stream, including the case where the
        // password was given as an argument and is refused.
        EXPECT_FALSE((r.out + r.err).contains("secret")) << c.name << " shows the password";
    }
}

TEST(CommandLine, DefaultDataFolderFollowsXdg)
{
    TempDir home;
    // This command gets no --data, so the folder has to come from the environment. Pointing the
    // variable into a temporary folder keeps the test out of real user data and makes the expected
    // path known.
    ScopedEnv xdg("XDG_DATA_HOME", home.path().toUtf8());
    CommandResult r = runServiceCommand({"adduser", "xdguser"}, "secret1\n");
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(QFile::exists(home.filePath("tidewell-service/tidewell.db")));
}

TEST(CommandLine, DatabaseHoldsNoPasswordOrDigest)
{
    TempDir data;
    ASSERT_EQ(runServiceCommand({"adduser", "demo", "--data", data.path()}, "secret1\n").status, 0);
    QFile db(data.filePath("tidewell.db"));
    ASSERT_TRUE(db.open(QIODevice::ReadOnly));
    QByteArray bytes = db.readAll();
    // SQLite in write-ahead mode may leave recent changes in this side file until they are moved
    // into the database, so both are searched. The file may also be absent, so failing to open it
    // is no error.
    QFile wal(data.filePath("tidewell.db-wal"));
    if (wal.open(QIODevice::ReadOnly))
        bytes += wal.readAll();
    EXPECT_FALSE(bytes.contains("secret1"));
    EXPECT_FALSE(bytes.contains(QByteArray::fromStdString(demoDigest())));
    // Proves that the bytes searched do hold the account. An empty or wrong file would pass the
    // two checks above without showing anything.
    EXPECT_TRUE(bytes.contains("demo"));
}

} // namespace
