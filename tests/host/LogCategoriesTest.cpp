// The diagnostic categories are switched by QT_LOGGING_RULES: a debug line of
// the host's category reaches standard error only when a rule turns it on,
// and the command's own output stays as it is either way.
#include "support/ProgramRun.h"

#include <QByteArray>
#include <gtest/gtest.h>

namespace {

// Sets an environment variable for the programs this test starts, and puts
// back what was there.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char* name, const QByteArray& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        qputenv(m_name, value);
    }
    ~ScopedEnvironment()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

TEST(LogCategories, RulesSwitchTheHostsDiagnostics)
{
    struct Case
    {
        const char* name;
        const char* rules; // null: no rule at all
        bool shown;
    };
    const Case cases[] = {
        {"default", nullptr, false},
        {"host debug on", "tw.host.debug=true", true},
        {"all on, host off again", "tw.*.debug=true;tw.host.debug=false", false},
        {"another category on", "tw.exchange.debug=true", false},
    };
    const ScopedEnvironment pattern("QT_MESSAGE_PATTERN", "%{category}: %{message}");
    // Empty rules are no rules.
    const ScopedEnvironment rules("QT_LOGGING_RULES", "");
    QString plainOutput;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qputenv("QT_LOGGING_RULES", c.rules ? c.rules : "");
        const tw::test::ProgramRun run = tw::test::runProgram(
            QStringLiteral(TW_BINARY_DIR "/bin/tidewell-host"),
            {QStringLiteral("--bundle"), QStringLiteral(TW_BUNDLE_DIR), QStringLiteral("info")});
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_EQ(run.err.contains(QLatin1String("tw.host: Loaded the plug-in module ")), c.shown)
            << run.err.toStdString();
        EXPECT_FALSE(run.out.isEmpty());
        if (plainOutput.isNull())
            plainOutput = run.out;
        EXPECT_EQ(run.out, plainOutput) << "the command's output does not change";
    }
}

} // namespace
