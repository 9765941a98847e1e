// The command lines of tidewell-host and tidewell-service: what a user sees
// for help, version and every kind of mistake, and how passwords are read
// from a terminal (a pseudo-terminal here) and from standard input.
#include "platform/PropertyList.h"
#include "platform/SecretStore.h"
#include "plugin/publish/TWStrings.h"
#include "support/LoopbackPeer.h"
#include "support/PluginFixture.h"
#include "support/ProgramRun.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using tw::test::LoopbackPeer;
using tw::test::ProgramRun;
using tw::test::runProgram;

namespace {

// Runs the two built programs as child processes and checks what a user gets back: exit status,
// standard output and standard error. Plain runs go through runProgram; password prompts need
// runOnTerminal, which plays the user on a pseudo-terminal and returns both streams as one text.
// Status 2 stands for a command line that is a usage error, status 1 for a well-formed one that is
// refused. The account tests share a fixture that first makes a document and a loopback service,
// then compare the digest that arrived there.
const QString kHost = QStringLiteral(TW_BINARY_DIR "/bin/tidewell-host");
const QString kService = QStringLiteral(TW_BINARY_DIR "/bin/tidewell-service");

// A terminal joins standard output and standard error, so out holds both in the order they were
// shown and err is not filled.
struct TerminalRun : ProgramRun
{
    bool echoAtAPrompt = false; // the terminal still echoed when a prompt showed
};

// Runs the program on a pseudo-terminal; each time the output shows the next
// prompt, types the next line. Returns everything the terminal showed.
TerminalRun runOnTerminal(const QString& program, const QStringList& args,
                          const QList<QPair<QByteArray, QByteArray>>& promptsAndLines)
{
    // All texts are stored before the second loop takes pointers into them: argv holds bare
    // pointers, so storage must neither change nor go away before execv has used them.
    std::vector<QByteArray> storage{QFile::encodeName(program)};
    for (const QString& arg : args)
        storage.push_back(arg.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& item : storage)
        argv.push_back(item.data());
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);

    TerminalRun run;
    int master = -1;
    // The child gets the new terminal as its standard input, output and error, so a program that
    // asks whether it talks to a terminal is told yes.
    const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (child < 0)
        return run;
    // execv returns only when it fails. _exit then ends this copy of the test process without
    // running exit handlers or flushing copied buffers; 127 is the shell's status for a command it
    // cannot find.
    if (child == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    QByteArray shown;
    int next = 0;
    qsizetype searchFrom = 0; // only what follows the prompt answered last
    QElapsedTimer clock;
    clock.start();
    // Bounds a program that waits for input nobody types. The clock is read between polls of at
    // most 100 ms, so the loop ends soon after the minute, and what was shown until then is still
    // returned.
    while (clock.elapsed() < 60000) {
        if (next < promptsAndLines.size()) {
            // The search covers all text since the last answer, not just the last read, so a
            // prompt split over two reads is found too. Two prompts in one read are answered in
            // two rounds.
            const qsizetype at = shown.indexOf(promptsAndLines[next].first, searchFrom);
            if (at >= 0) {
                // What is typed once the prompt shows must neither show nor be lost.
                termios mode{};
                // On Linux the master side reports the modes of the terminal the program uses. The
                // look comes before the write because echo has to be off by the time the prompt
                // can be seen.
                if (::tcgetattr(master, &mode) == 0 && (mode.c_lflag & ECHO))
                    run.echoAtAPrompt = true;
                const QByteArray line = promptsAndLines[next].second + "\n";
                if (::write(master, line.constData(), line.size()) != line.size())
                    break;
                // Without this step a repeated prompt would match the old text and be answered too
                // early. "Password: " found at 0 moves the search to 10.
                searchFrom = at + promptsAndLines[next].first.size();
                ++next;
            }
        }
        pollfd fd{master, POLLIN, 0};
        // A timeout and an interrupted poll both lead back to the top, so the time limit and the
        // next prompt are looked at even while the program is silent.
        if (::poll(&fd, 1, 100) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0)
            break; // EIO: the program closed the terminal
        shown.append(buffer, n);
    }
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ::close(master);
    // An end by signal, the kill above included, gives -1, which no exit status can equal since
    // those run from 0 to 255.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = QString::fromUtf8(shown);
    return run;
}

// One wrong command line and the complaint it must get. The text is compared whole, so a reworded
// message has to be changed here as well.
struct UsageCase
{
    const char* program; // "host" or "service"
    QStringList args;
    const char* message; // the whole line on standard error, without the program name
};

TEST(CommandLines, MistakesGetOneLineThatNamesThemAndPointsToHelp)
{
    // Operands are counted beyond those the verb takes: "show a b" gives two, one of them is DOC,
    // hence "1 more given". Of several missing operands the first is named: export alone lacks
    // DOC, export with one operand lacks OUTDIR.
    const UsageCase cases[] = {
        {"host", {}, "no verb given"},
        {"host", {"frobnicate"}, "unknown verb 'frobnicate'"},
        {"host", {"--frobnicate", "info"}, "unknown option '--frobnicate'"},
        {"host", {"info", "--jobs", "2"}, "info takes no option --jobs"},
        {"host", {"info", "extra"}, "info takes no operand; 1 more given"},
        {"host", {"new"}, "new needs DOC"},
        {"host", {"new", "site.plist", "--title"}, "option --title needs a value (TEXT)"},
        {"host", {"show"}, "show needs DOC"},
        {"host", {"show", "a", "b"}, "show takes only DOC; 1 more given"},
        {"host", {"export"}, "export needs DOC"},
        {"host", {"export", "site.plist"}, "export needs OUTDIR"},
        {"host",
         {"export", "site.plist", "out", "--jobs", "0"},
         "option --jobs takes a whole number above 0, not '0'"},
        {"host", {"preview", "site.plist"}, "preview needs OUTDIR"},
        {"host", {"account"}, "account needs DOC"},
        {"host", {"account", "site.plist"}, "account needs --user NAME"},
        {"host", {"account", "site.plist", "--user", "a", "--user", "b"}, "option --user given twice"},
        {"host", {"calendar"}, "calendar needs DOC"},
        {"host",
         {"calendar", "site.plist", "--page", "x"},
         "option --page takes a whole number above 0, not 'x'"},
        {"host", {"window", "a", "b"}, "window takes only [DOC]; 1 more given"},
        {"host", {"--bundle"}, "option --bundle needs a value (DIR)"},
        {"service", {}, "no verb given"},
        {"service", {"frobnicate"}, "unknown verb 'frobnicate'"},
        {"service", {"serve", "--port", "1"}, "unknown option '--port'"},
        {"service", {"serve", "extra"}, "serve takes no operand; 1 more given"},
        {"service", {"adduser"}, "adduser needs NAME"},
        {"service", {"passwd"}, "passwd needs NAME"},
        {"service", {"publish", "demo"}, "publish needs FILE.ics"},
        {"service", {"adduser", "demo", "--listen", "127.0.0.1:1"}, "adduser takes no option --listen"},
        {"service", {"serve", "--listen", "nowhere"}, "--listen takes HOST:PORT, for example 127.0.0.1:8470"},
    };
    // Pages embed the public address: a mistyped one is a usage error, not
    // a service whose every page links nowhere. (The data folder cannot be
    // made, so a service that took the address stops at once.)
    for (const char* address :
         {"calendar.example.org", "ftp://calendar.example.org", "http://", "http:///x",
          "http://calendar example.org", "http://a.example/\"x", "http://a.example/?q"}) {
        // Port 0 lets the system pick a free port, so even a service that got as far as listening
        // would not collide with another test. /dev/null is no directory, so nothing can be made
        // beneath it.
        const ProgramRun run = runProgram(kService, {"serve", "--listen", "127.0.0.1:0", "--data",
                                                     "/dev/null/none", "--public-url", address});
        // The status tells the two failures apart only together with the text below: the complaint
        // must be about the address, quoted as it was typed, and not about the data folder.
        EXPECT_EQ(run.status, 2) << address;
        EXPECT_EQ(run.err,
                  QStringLiteral("tidewell-service: --public-url takes an http:// or https:// address "
                                 "without spaces, quotes, query or fragment, not '%1' (see "
                                 "'tidewell-service --help')\n")
                      .arg(QString::fromUtf8(address)))
            << address;
    }
    for (const UsageCase& c : cases) {
        // QByteArray compares the characters; comparing the two char pointers would compare
        // addresses.
        const bool host = QByteArray(c.program) == "host";
        const QString name = host ? QStringLiteral("tidewell-host") : QStringLiteral("tidewell-service");
        const ProgramRun run = runProgram(host ? kHost : kService, c.args);
        // Both places marked %1 take the program's name. The first case becomes "tidewell-host: no
        // verb given (see 'tidewell-host --help')" and a line end.
        const QString expected = QStringLiteral("%1: %2 (see '%1 --help')\n").arg(name, c.message);
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_EQ(run.err, expected) << c.args.join(' ').toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << c.message;
    }
}

TEST(CommandLines, HelpAndVersionGoToStandardOutput)
{
    const struct
    {
        QString program;
        QString name;
        QStringList verbs;
        QStringList environment; // every variable the program reads
    } programs[] = {
        {kHost,
         "tidewell-host",
         {"info", "new", "show", "export", "preview", "account", "calendar", "window"},
         {"HOME", "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR",
          "DBUS_SESSION_BUS_ADDRESS", "TIDEWELL_SERVICE_URL", "XDG_CONFIG_HOME",
          "TIDEWELL_SYSTEM_VERSION_PLIST", "QT_LOGGING_RULES", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}},
        {kService,
         "tidewell-service",
         {"serve", "adduser", "passwd", "publish", "users", "deluser", "pages", "calendars"},
         {"XDG_DATA_HOME", "HOME", "TIDEWELL_PUBLIC_URL"}},
    };
    for (const auto& p : programs) {
        // The third form shows that --help wins over other mistakes: for the host, export lacks
        // both operands, and for the service it is not among the listed verbs, yet both print help
        // and return 0.
        for (const QStringList& args :
             {QStringList{"--help"}, QStringList{"-h"}, QStringList{"export", "--help"}}) {
            const ProgramRun help = runProgram(p.program, args);
            EXPECT_EQ(help.status, 0) << p.name.toStdString();
            EXPECT_TRUE(help.err.isEmpty()) << help.err.toStdString();
            EXPECT_TRUE(help.out.startsWith("Usage: " + p.name)) << help.out.toStdString();
            // The line break and two spaces tie the verb to the start of an entry, so a mention
            // inside running text does not count.
            for (const QString& verb : p.verbs)
                EXPECT_TRUE(help.out.contains("\n  " + verb))
                    << p.name.toStdString() << " " << verb.toStdString();
            for (const char* section : {"Options:", "Environment:", "Files:", "Exit status:"})
                EXPECT_TRUE(help.out.contains(section)) << section;
            // Cuts out the text between the two headings, so a variable named only in another
            // section counts as undocumented.
            const QString environment =
                help.out.section(QStringLiteral("Environment:"), 1).section("Files:", 0, 0);
            // Whole words are needed because names contain each other: LANGUAGE must not pass for
            // LANG. The underscore is a word character, so XDG_DATA_HOME does not pass for HOME
            // either.
            for (const QString& variable : p.environment)
                EXPECT_TRUE(environment.contains(QRegularExpression("\\b" + variable + "\\b")))
                    << p.name.toStdString() << " " << variable.toStdString();
        }
        const ProgramRun version = runProgram(p.program, {"--version"});
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, p.name + " " TW_VERSION "\n");
        EXPECT_TRUE(version.err.isEmpty());
    }
}

// What `new` is given may hold no control or text-direction character: a
// property list cannot keep one (it would become U+FFFD) and a printed list
// of pages would break or turn around at it. Nothing is written.
TEST(CommandLines, NewRefusesControlAndDirectionCharactersAndWritesNothing)
{
    twtest::PluginWorld world;
    ASSERT_TRUE(world.isValid());
    const struct
    {
        const char* option;
        QString value;
    } cases[] = {
        {"--title", QString::fromUtf8("Club\x01 events")},
        {"--title", "two\nlines"},
        {"--name", QString::fromUtf8("evil\u202eLMTH.exe")},
        {"--location", "tab\tbed"},
        {"--files-folder", QString::fromUtf8("f\u0085")},
        {"--base", QString::fromUtf8("http://example.org/\u2067")},
    };
    for (const auto& c : cases) {
        // All cases can share one path because each must leave it without a file.
        const QString document = world.path("refused.tidewell");
        const ProgramRun run =
            runProgram(kHost, {"--bundle", world.bundlePath(), "new", document, c.option, c.value});
        // Status 1, not 2: the option is known and has its value; it is the value's content that
        // is refused.
        EXPECT_EQ(run.status, 1) << c.option;
        EXPECT_TRUE(run.err.startsWith(QStringLiteral("tidewell-host: %1: ").arg(c.option)))
            << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("cannot hold control or text-direction characters"))
            << run.err.toStdString();
        // One line end in all proves that the message does not repeat the value's own:
        // "two\nlines" printed raw would give two.
        EXPECT_EQ(run.err.count(u'\n'), 1) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        EXPECT_FALSE(QFile::exists(document)) << c.option;
    }
}

TEST(CommandLines, InfoReadsTheBundleWithoutMakingAPage)
{
    twtest::PluginWorld world;
    ASSERT_TRUE(world.isValid());
    // This run has to come before the one with new, which writes the preferences file that must
    // still be absent here.
    const ProgramRun run = runProgram(kHost, {"--bundle", world.bundlePath(), "info"});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("author: Quorvel")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("icon: 128x128"));
    // No page object: no first-run greeting, no preferences written.
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    EXPECT_FALSE(QFile::exists(world.preferencesPath()));

    // A page, by contrast, greets on the first run and keeps its preferences.
    const ProgramRun added =
        runProgram(kHost, {"--bundle", world.bundlePath(), "new", world.path("site.plist")});
    ASSERT_EQ(added.status, 0) << added.err.toStdString();
    // The greeting goes to standard error although the run succeeds, so callers cannot take text
    // there as a sign of failure.
    EXPECT_TRUE(added.err.contains("Alert: ")) << added.err.toStdString();
    EXPECT_TRUE(QFile::exists(world.preferencesPath()));
}

// The account verb against a loopback service, in a private world.
class PasswordInput : public ::testing::Test
{
protected:
    // The order counts: the bundle is pointed at the loopback peer before any program reads it,
    // and the document exists before a test hands it to account.
    void SetUp() override
    {
        ASSERT_TRUE(world.isValid());
        // A skip here also keeps the test body from running.
        if (!twtest::secretServiceAvailable())
            GTEST_SKIP() << "no secret service in this session (tools/test provides one)";
        world.pointServerInfoAt(peer.url(QString()));
        // Answers ok whatever was sent, so a wrong password would pass as validated; the tests
        // therefore compare the digest themselves.
        peer.setHandler("/service/account", [](const LoopbackPeer::Request&) {
            return LoopbackPeer::Response::xmlPlist(QVariantMap{
                {"result", "ok"}, {"publishURL", "http://svc/publish/chessclub/"}, {"accountID", "A1"}});
        });
        document = world.path(QStringLiteral("site.plist"));
        ASSERT_EQ(runProgram(kHost, {"--bundle", world.bundlePath(), "new", document}).status, 0);
        // Drops whatever making the document may have sent, so that the tests see requests of the
        // account verb alone.
        peer.clearRequests();
    }

    // No password is among the arguments, which makes the program read it from its standard input.
    // The document's path is set in SetUp, so this must not be called earlier.
    QStringList accountArgs() const
    {
        return {"--bundle", world.bundlePath(), "account", document, "--user", account};
    }

    // An account of this test process's own: the secret service is shared by
    // every test running at once, and validating an account replaces its entry.
    const QString account = QStringLiteral("cliclub%1").arg(::getpid());

    // The digest the service received, or empty text when it got no request.
    QString receivedDigest() const
    {
        // Looks at the last request, so a run that sends nothing would seem to repeat the digest
        // before it unless clearRequests was called in between.
        const QList<LoopbackPeer::Request> requests = peer.requests();
        return requests.isEmpty() ? QString() : requests.last().formFields().value("password");
    }

    twtest::PluginWorld world;
    LoopbackPeer peer;
    QString document;
};

TEST_F(PasswordInput, OnATerminalItIsAskedForAndNotShown)
{
    const TerminalRun run = runOnTerminal(kHost, accountArgs(), {{"Password: ", "secret1"}});
    EXPECT_EQ(run.status, 0) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("Password: ")) << run.out.toStdString();
    // With echo on, the terminal itself would send the typed text back into out. The flag checked
    // next also catches echo that was on at the prompt but off before the text arrived.
    EXPECT_FALSE(run.out.contains("secret1")) << "echoed: " << run.out.toStdString();
    EXPECT_FALSE(run.echoAtAPrompt);
    EXPECT_TRUE(run.out.contains("account " + account + " validated"));
    // Equal digests show that the typed line arrived whole and without its line end.
    EXPECT_EQ(receivedDigest(), tw::TWStrings::makeDigestFromAccount(account, "secret1"));
}

TEST_F(PasswordInput, FromStandardInputOnlyTheLineEndIsRemoved)
{
    // The first three inputs must lead to the same digest, that of "secret1": a CR LF, an LF or
    // nothing at the end makes no difference.
    const struct
    {
        const char* name;
        QByteArray input;
        int status;
        bool sent;
    } cases[] = {
        {"a plain line", "secret1\n", 0, true},
        {"a line ended by CR LF", "secret1\r\n", 0, true},
        {"no line end at all", "secret1", 0, true},
        // The trailing space stays part of the password, which the plug-in
        // then refuses for its character instead of validating another one.
        {"a trailing space", "secret1 \n", 1, false},
        {"nothing", "", 1, false},
    };
    for (const auto& c : cases) {
        // Needed for both branches below: the count must start at 0, and a digest from the case
        // before must not be taken for this one's.
        peer.clearRequests();
        const ProgramRun run = runProgram(kHost, accountArgs(), c.input);
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err.toStdString();
        EXPECT_FALSE(run.err.contains("Password:")) << c.name << ": no prompt without a terminal";
        if (c.sent)
            EXPECT_EQ(receivedDigest(), tw::TWStrings::makeDigestFromAccount(account, "secret1")) << c.name;
        else
            EXPECT_EQ(peer.requestCount(), 0) << c.name;
    }
    // Repeats the trailing-space case to see the reason: the refusal must name the character rule,
    // which shows that the space was kept.
    const ProgramRun spaced = runProgram(kHost, accountArgs(), "secret1 \n");
    EXPECT_TRUE(spaced.err.contains("only lower-case letters")) << spaced.err.toStdString();
}

TEST(PasswordInputOfTheService, OnATerminalItIsAskedForTwiceAndNotShown)
{
    QTemporaryDir data;
    const QStringList args{"adduser", "demo", "--data", data.path()};
    // "Password: " does not occur within "Password again: ", so each answer waits for its own
    // prompt.
    TerminalRun run =
        runOnTerminal(kService, args, {{"Password: ", "secret1"}, {"Password again: ", "secret1"}});
    EXPECT_EQ(run.status, 0) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("account demo added")) << run.out.toStdString();
    EXPECT_FALSE(run.out.contains("secret1")) << "echoed: " << run.out.toStdString();
    EXPECT_FALSE(run.echoAtAPrompt);

    // Uses the account made by the run above, kept in the same data folder. Both new passwords
    // obey the rule, so their difference is the one reason left to refuse.
    run = runOnTerminal(kService, {"passwd", "demo", "--data", data.path()},
                        {{"Password: ", "secret2"}, {"Password again: ", "secret3"}});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.contains("the passwords differ")) << run.out.toStdString();

    // The rule shows before the first prompt; a password that breaks it is
    // refused at once, without a second prompt and without making anything.
    const QString fresh = data.path() + "/fresh";
    // "Secret" has six characters and so is long enough; the capital S alone breaks the rule.
    // There is no line for a second prompt, so a program that asked again would wait until the
    // time limit.
    run = runOnTerminal(kService, {"adduser", "ann", "--data", fresh}, {{"Password: ", "Secret"}});
    EXPECT_EQ(run.status, 1);
    const qsizetype rule = run.out.indexOf("The password must be 6 to 128 lower-case letters and digits.");
    // A missing rule gives -1, which would pass the comparison below as smaller than the prompt's
    // place; this check rules that out.
    EXPECT_GE(rule, 0) << run.out.toStdString();
    EXPECT_LT(rule, run.out.indexOf("Password: ")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("New account ann in " + fresh)) << run.out.toStdString();
    EXPECT_FALSE(run.out.contains("Password again")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("nothing changed in " + fresh)) << run.out.toStdString();
    // Even the data folder is not made for a refused account.
    EXPECT_FALSE(QFileInfo::exists(fresh));
}

} // namespace
