/*
 * Runs the generic-password calls of tw::secret against a live secret service, then again in a
 * child process that has no usable session bus. The fixture stores and deletes a probe item first,
 * skips when the service reports that it is not available, and then makes sure its fresh account
 * holds nothing. The fixture tests share that one account name, and teardown deletes what they
 * leave under it. The two bus tests work as a pair: the parent starts this same binary with a
 * changed environment and a filter, and the child makes the checks on the calls.
 */
#include "platform/SecretStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QUuid>
#include <gtest/gtest.h>

namespace {

namespace secret = tw::secret;

const QByteArray kService = "Tidewell";

// A fresh account name per test, so runs never see each other's items.
QByteArray freshAccount()
{
    // Without braces the name is the prefix plus hex digits and hyphens, so it can also be handed
    // to secret-tool as a plain argument.
    return "tidewell-test-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
}

class SecretStoreTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Set before anything can skip or fail, because googletest runs TearDown after a skip or a
        // fatal failure in SetUp as well.
        m_account = freshAccount();
        // A service that answers but cannot store (no unlocked collection, no
        // prompter) counts as no service too.
        const QByteArray probe = freshAccount();
        // The probe has an account of its own, so this trial write never touches the item under
        // test.
        const int status = secret::addGenericPassword(kService, probe, "probe");
        if (status == secret::kServiceNotAvailable)
            GTEST_SKIP()
                << "No secret service that can store items on this D-Bus session; run the tests under "
                   "dbus-run-session with gnome-keyring-daemon --unlock --components=secrets.";
        // Only "not available" leads to a skip; any other failure status makes the test fail, so a
        // real storage error is not hidden as a missing service.
        ASSERT_EQ(status, secret::kSuccess);
        ASSERT_EQ(secret::deleteGenericPassword(kService, probe), secret::kSuccess);
        // Passing null for the password asks for the status alone. It also fixes the starting
        // state the tests build on: nothing is stored under m_account yet.
        ASSERT_EQ(secret::findGenericPassword(kService, m_account, nullptr), secret::kItemNotFound);
    }
    void TearDown() override
    {
        // The result is ignored on purpose: a test that has already deleted its item gets
        // kItemNotFound here, and that is fine.
        if (!m_account.isEmpty())
            secret::deleteGenericPassword(kService, m_account);
    }

    // What `secret-tool lookup service Tidewell account NAME` prints.
    static QByteArray secretToolLookup(const QByteArray& account, int* exitCode)
    {
        QProcess tool;
        tool.start(QStringLiteral("secret-tool"),
                   {QStringLiteral("lookup"), QStringLiteral("service"), QString::fromUtf8(kService),
                    QStringLiteral("account"), QString::fromUtf8(account)});
        // This is also false when the program could not be started, so a missing secret-tool gives
        // -1 and an empty result instead of an exit code that means nothing. The limit is 30
        // seconds.
        if (!tool.waitForFinished(30000)) {
            *exitCode = -1;
            return {};
        }
        *exitCode = tool.exitCode();
        return tool.readAllStandardOutput();
    }

    QByteArray m_account;
};

TEST_F(SecretStoreTest, NonAsciiPasswordRoundTrips)
{
    const struct
    {
        const char* name;
        QByteArray password;
    } cases[] = {
        {"accents and symbols", QString::fromUtf8("pässwörd€ 😀 \"quoted\" \\").toUtf8()},
        {"plain", "secret123"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same account is used in each round, which works because the round ends by deleting
        // the item.
        ASSERT_EQ(secret::addGenericPassword(kService, m_account, c.password), secret::kSuccess);
        // The old content matters for the empty password: if the call left the variable alone, it
        // would still read "stale" and the comparison would fail.
        QByteArray found = "stale";
        EXPECT_EQ(secret::findGenericPassword(kService, m_account, &found), secret::kSuccess);
        EXPECT_EQ(found, c.password);
        EXPECT_EQ(secret::deleteGenericPassword(kService, m_account), secret::kSuccess);
    }
}

TEST_F(SecretStoreTest, MissingItemIsNotFound)
{
    // Starts non-empty to show that a failed lookup clears the output instead of leaving the
    // caller with an earlier password.
    QByteArray found = "stale";
    EXPECT_EQ(secret::findGenericPassword(kService, m_account, &found), secret::kItemNotFound);
    EXPECT_TRUE(found.isEmpty());
    EXPECT_EQ(secret::deleteGenericPassword(kService, m_account), secret::kItemNotFound);
}

TEST_F(SecretStoreTest, AddReplacesAndDeleteRemoves)
{
    ASSERT_EQ(secret::addGenericPassword(kService, m_account, "first"), secret::kSuccess);
    // Adding to an account that already has an item must succeed and replace it, not report a
    // duplicate.
    ASSERT_EQ(secret::addGenericPassword(kService, m_account, "second"), secret::kSuccess);
    QByteArray found;
    EXPECT_EQ(secret::findGenericPassword(kService, m_account, &found), secret::kSuccess);
    EXPECT_EQ(found, "second");

    // Entries are per (service, account): another service or account is untouched.
    const QByteArray other = freshAccount();
    // Only the status counts in these two lookups. One changes the account and keeps the service,
    // the other does the reverse, so each half of the key is tested alone.
    EXPECT_EQ(secret::findGenericPassword(kService, other, &found), secret::kItemNotFound);
    EXPECT_EQ(secret::findGenericPassword("Other", m_account, &found), secret::kItemNotFound);

    EXPECT_EQ(secret::deleteGenericPassword(kService, m_account), secret::kSuccess);
    // After two adds and one delete nothing may be found. A second add that created another item
    // next to the first would leave one behind and show up here.
    EXPECT_EQ(secret::findGenericPassword(kService, m_account, &found), secret::kItemNotFound);
    EXPECT_EQ(secret::deleteGenericPassword(kService, m_account), secret::kItemNotFound);
}

TEST_F(SecretStoreTest, BytesAfterAZeroByteAreNotStored)
{
    // The length is given because the constructor would otherwise stop at the zero byte. The 7
    // bytes are "abc", the zero and "def", and just the first 3 are expected back.
    ASSERT_EQ(secret::addGenericPassword(kService, m_account, QByteArray("abc\0def", 7)), secret::kSuccess);
    QByteArray found;
    // The account name is cut at its zero byte too, so this longer name finds the item stored
    // under m_account.
    EXPECT_EQ(secret::findGenericPassword(kService, QByteArray(m_account + '\0' + "ignored"), &found),
              secret::kSuccess);
    EXPECT_EQ(found, "abc");
}

TEST_F(SecretStoreTest, SecretToolSeesOurEntriesAndWeSeeItsEntries)
{
    // Accented letters take two bytes each in UTF-8, so a change of encoding on either side would
    // alter the printed bytes.
    const QByteArray password = QString::fromUtf8("clé-secrète").toUtf8();
    ASSERT_EQ(secret::addGenericPassword(kService, m_account, password), secret::kSuccess);
    int exitCode = 0;
    const QByteArray printed = secretToolLookup(m_account, &exitCode);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(printed, password); // secret-tool adds no line break when stdout is no terminal

    // An entry stored by secret-tool, with no schema of ours, is found.
    const QByteArray theirs = freshAccount();
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
               {QStringLiteral("store"), QStringLiteral("--label=stored by secret-tool"),
                QStringLiteral("service"), QString::fromUtf8(kService), QStringLiteral("account"),
                QString::fromUtf8(theirs)});
    // Writing needs a running process, and a missing program is reported here instead of as a
    // failed store later.
    ASSERT_TRUE(tool.waitForStarted());
    tool.write("from the tool");
    // The tool reads the password from standard input, and closing the channel marks its end. Left
    // open, the tool could go on waiting for more until the limit below runs out.
    tool.closeWriteChannel();
    ASSERT_TRUE(tool.waitForFinished(30000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    QByteArray found;
    EXPECT_EQ(secret::findGenericPassword(kService, theirs, &found), secret::kSuccess);
    EXPECT_EQ(found, "from the tool");
    // TearDown deletes only m_account, so the item under the second name has to be removed here.
    EXPECT_EQ(secret::deleteGenericPassword(kService, theirs), secret::kSuccess);
}

// Without a reachable session bus every call answers "not available" at
// once. The bus connection is cached per process, so this runs in a child
// process of this same test binary with the bus address changed.
constexpr char kChildVariable[] = "TIDEWELL_SECRET_STORE_CHILD";

TEST(SecretStoreWithoutBus, ChildProcess)
{
    // In an ordinary run the variable is not set and this test steps aside, since its expectations
    // hold only in the environment its parent prepares.
    if (!qEnvironmentVariableIsSet(kChildVariable))
        GTEST_SKIP() << "runs only as the child of SecretStoreWithoutBus.ReturnsNotAvailablePromptly";
    QByteArray found = "stale";
    EXPECT_EQ(secret::findGenericPassword(kService, "someone", &found), secret::kServiceNotAvailable);
    // The output is cleared when there is no service, just as it is for a missing item.
    EXPECT_TRUE(found.isEmpty());
    EXPECT_EQ(secret::addGenericPassword(kService, "someone", "pw"), secret::kServiceNotAvailable);
    EXPECT_EQ(secret::deleteGenericPassword(kService, "someone"), secret::kServiceNotAvailable);
}

TEST(SecretStoreWithoutBus, ReturnsNotAvailablePromptly)
{
    // Keeps a child from starting children of its own if this test is ever selected with the
    // variable set.
    if (qEnvironmentVariableIsSet(kChildVariable))
        GTEST_SKIP();
    const struct
    {
        const char* name;
        const char* busAddress; // nullptr: unset
    } cases[] = {
        {"no bus address", nullptr},
        {"address of a missing socket", "unix:path=/nonexistent/tidewell-bus"},
        {"refused loopback port", "tcp:host=127.0.0.1,port=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kChildVariable, "1");
        // Dropping the address alone is not enough: D-Bus clients can also find a bus through the
        // runtime directory or start one by way of the display, so those two routes are closed as
        // well.
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        env.remove("DISPLAY");
        env.insert("XDG_RUNTIME_DIR", "/nonexistent");
        if (c.busAddress)
            env.insert("DBUS_SESSION_BUS_ADDRESS", c.busAddress);
        QProcess child;
        // The environment has to be in place before start, because a running process does not pick
        // up later changes.
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=SecretStoreWithoutBus.ChildProcess")});
        // Generous: a hang would last at least the 25-second D-Bus timeout.
        ASSERT_TRUE(child.waitForFinished(20000)) << "the secret store hung without a session bus";
        const QByteArray output = child.readAllStandardOutput() + child.readAllStandardError();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        // Exit code 0 is not proof enough: googletest also returns 0 when the filter matches
        // nothing or the test is skipped. These two checks make sure that the child test really
        // ran and passed.
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
        EXPECT_FALSE(output.contains("SKIPPED ] SecretStoreWithoutBus.ChildProcess")) << output.toStdString();
    }
}

} // namespace
