// The service's commands: accounts, publishing from a file, and their errors.

#include "ServiceHarness.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace tw::test;

namespace {

// Runs the service's commands through runServiceCommand and checks the exit status and what they
// write. The two larger tests are tables of CommandCase run in order against one data folder, so a
// case may rely on what earlier ones left there, such as an account. Placeholders in the arguments
// are replaced by real paths just before each run, and --data is added to keep the commands in a
// temporary folder. The last two tests look at the files themselves: where the database is made by
// default and what its bytes contain.
struct CommandCase
{
    const char* name;
    QStringList arguments; // "DATA" stands for the data folder, "FILE:" for a file written first
    // What the command is given to read; for adduser and passwd the password and its line end.
    QByteArray input;
    // Contents for the file that a "FILE:" argument names, written just before the command runs.
    QByteArray file;
    // In these tables 2 goes with arguments that are refused as written, and 1 with a command that
    // was understood but could not be carried out.
    int status;
    const char* message; // part of what the command writes
};

TEST(CommandLine, AccountsAndPublishing)
{
    TempDir data;
    const QByteArray good = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\nUID:1\r\n"
                            "DTSTART;VALUE=DATE:20260310\r\nSUMMARY:Day\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    // The order matters: the first case makes the account that the second finds taken and that the
    // publications and the password change need. "abc12" has five characters, one below the
    // minimum. The unknown account is given a good file, so only the account can be the cause of
    // that refusal.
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
                // Drops the five characters of "FILE:", so "FILE:Work.ics" is written to and
                // passed as files/Work.ics in the temporary folder. A path without the prefix goes
                // through unchanged, which is how the missing file stays missing.
                QString name = argument.mid(5);
                ASSERT_TRUE(data.writeFile("files/" + name, c.file));
                arguments << data.filePath("files/" + name);
            } else {
                arguments << argument;
            }
        }
        arguments << "--data" << data.filePath("service");
        CommandResult r = runServiceCommand(arguments, c.input);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err.toStdString();
        // Both streams are searched, since successes and errors share one table.
        EXPECT_TRUE((r.out + r.err).contains(c.message)) << c.name << ": " << (r.out + r.err).toStdString();
        // This also covers the password given as an argument: the refusal must not repeat it.
        EXPECT_FALSE((r.out + r.err).contains("secret")) << c.name << " shows the password";
    }
}

TEST(CommandLine, AdministrationNamesTheDataFolderAndARefusedCommandMakesNothing)
{
    TempDir root;
    // Only the parent folder exists at this point. The commands get a path inside it that is not
    // there yet, so its appearance shows that a command made it.
    const QString data = root.filePath("service");
    const QString d = QStringLiteral(" in ") + data;
    const QByteArray good = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\nUID:1\r\n"
                            "DTSTART;VALUE=DATE:20260310\r\nSUMMARY:Day\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    // Kept beside the data folder, not in it, as writing it inside would create the folder. Its
    // name without .ics becomes the name of the calendar.
    ASSERT_TRUE(root.writeFile("Work.ics", good));

    // Before any account: every command but adduser refuses and makes nothing.
    const CommandCase refused[] = {
        {"users", {"users"}, {}, {}, 1, "does not exist (adduser makes it)"},
        {"passwd", {"passwd", "ann"}, "secret1\n", {}, 1, "does not exist"},
        {"publish", {"publish", "ann", "FILE"}, {}, {}, 1, "does not exist"},
        {"pages", {"pages", "ann"}, {}, {}, 1, "does not exist"},
        {"calendars", {"calendars", "ann"}, {}, {}, 1, "does not exist"},
        {"deluser", {"deluser", "ann"}, {}, {}, 1, "does not exist"},
        {"serve", {"serve", "--listen", "127.0.0.1:0"}, {}, {}, 1, "does not exist (--create makes it)"},
        {"a refused password",
         {"adduser", "ann"},
         "Short\n",
         {},
         1,
         "6 to 128 lower-case letters and digits"},
    };
    for (const auto& c : refused) {
        QStringList arguments = c.arguments;
        // The anchors replace an argument only when it is exactly "FILE", so other arguments that
        // contain the word stay as they are.
        arguments.replaceInStrings(QRegularExpression("^FILE$"), root.filePath("Work.ics"));
        const CommandResult r = runServiceCommand(arguments << "--data" << data, c.input);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.message)) << c.name << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(data)) << c.name << " does not name the folder: " << r.err.toStdString();
        // Checked after each command, so the one that made the folder is named. For adduser it
        // means that the password is judged before anything is created.
        EXPECT_FALSE(QFileInfo::exists(data)) << c.name << " made the data folder";
    }

    // These build on each other: two accounts are added and one calendar published before the
    // counts are read, and ann has to be deleted before the second deletion can fail.
    const CommandCase steps[] = {
        {"add ann", {"adduser", "ann"}, "secret1\n", {}, 0, "account ann added to "},
        {"add bob", {"adduser", "bob"}, "secret2\n", {}, 0, "account bob added to "},
        {"publish", {"publish", "ann", "FILE"}, {}, {}, 0, "calendar Work published for ann in "},
        {"users", {"users"}, {}, {}, 0, "2 accounts in "},
        {"calendars", {"calendars", "ann"}, {}, {}, 0, "1 calendar of ann in "},
        {"pages", {"pages", "ann"}, {}, {}, 0, "0 pages of ann in "},
        {"pages of a ghost", {"pages", "ghost"}, {}, {}, 1, "no account ghost in "},
        {"calendars of a ghost", {"calendars", "ghost"}, {}, {}, 1, "no account ghost in "},
        {"delete ann", {"deluser", "ann"}, {}, {}, 0, "account ann deleted from "},
        {"delete ann again", {"deluser", "ann"}, {}, {}, 1, "no account ann in "},
        {"passwd of a ghost", {"passwd", "ghost"}, "secret1\n", {}, 1, "no account ghost in "},
    };
    for (const auto& c : steps) {
        QStringList arguments = c.arguments;
        arguments.replaceInStrings(QRegularExpression("^FILE$"), root.filePath("Work.ics"));
        const CommandResult r = runServiceCommand(arguments << "--data" << data, c.input);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err.toStdString();
        // The folder must follow the message directly, as in "2 accounts in " and then the path,
        // which is why the messages end with a space.
        EXPECT_TRUE((r.out + r.err).contains(QString::fromUtf8(c.message) + data))
            << c.name << ": " << (r.out + r.err).toStdString();
    }
    const CommandResult users = runServiceCommand({"users", "--data", data});
    // The steps leave only bob. His row must begin a line and hold 16 hexadecimal digits followed
    // by two zero counts.
    EXPECT_TRUE(users.out.contains(QRegularExpression("\nbob +[0-9a-f]{16} +0 +0 ")))
        << users.out.toStdString();
    EXPECT_FALSE(users.out.contains("ann"));
    const CommandResult calendars = runServiceCommand({"calendars", "bob", "--data", data});
    // Compares the whole output, so a calendar left over from ann would show up here as an extra
    // line or another count.
    EXPECT_EQ(calendars.out, "0 calendars of bob" + d + "\n");
}

TEST(CommandLine, DefaultDataFolderFollowsXdg)
{
    TempDir home;
    ScopedEnv xdg("XDG_DATA_HOME", home.path().toUtf8());
    // Run without --data, so the folder has to come from XDG_DATA_HOME, set just above to the
    // temporary folder.
    CommandResult r = runServiceCommand({"adduser", "xdguser"}, "secret1\n");
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(QFile::exists(home.filePath("tidewell-service/tidewell.db")));
}

TEST(CommandLine, DatabaseHoldsNoPasswordOrDigest)
{
    TempDir data;
    // Here the data folder already exists, and adduser must accept it and put the database
    // straight into it.
    ASSERT_EQ(runServiceCommand({"adduser", "demo", "--data", data.path()}, "secret1\n").status, 0);
    QFile db(data.filePath("tidewell.db"));
    ASSERT_TRUE(db.open(QIODevice::ReadOnly));
    QByteArray bytes = db.readAll();
    // SQLite in write-ahead mode can hold recent changes in this second file until they are moved
    // into the database. It may be absent, so failing to open it is no error.
    QFile wal(data.filePath("tidewell.db-wal"));
    if (wal.open(QIODevice::ReadOnly))
        bytes += wal.readAll();
    EXPECT_FALSE(bytes.contains("secret1"));
    EXPECT_FALSE(bytes.contains(QByteArray::fromStdString(demoDigest())));
    // Finding the account's name shows that the bytes read do include the new account. Without it,
    // the two checks above would also pass on an empty file.
    EXPECT_TRUE(bytes.contains("demo"));
}

} // namespace
