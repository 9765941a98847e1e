/*
 * Starts the test program a second time under unshare, sorts the outcome into a skip reason, a
 * failure or an exit code with output, and turns that into the outer test's verdict in the same
 * order.
 */
#include "support/InnerRun.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace tw::test {

InnerRun runAgainUnder(const char* marker, const QStringList& unshareArguments, const QString& gtestFilter)
{
    InnerRun run;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(marker), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    // unshare reports its own errors on standard error; merged, they reach the prefix check below.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("unshare"),
                unshareArguments + QStringList{QCoreApplication::applicationFilePath(),
                                               QStringLiteral("--gtest_filter=") + gtestFilter});
    if (!child.waitForStarted(5000)) {
        run.skipReason = QStringLiteral("unshare is not available");
        return run;
    }
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
        run.failure = QStringLiteral("the inner run did not end within a minute");
        return run;
    }
    run.output = QString::fromLocal8Bit(child.readAll());
    if (run.output.startsWith(QLatin1String("unshare:"))) {
        run.skipReason = QStringLiteral("no private namespace here: ") + run.output;
        return run;
    }
    // A crash gives -1, which the check for 0 then rejects.
    run.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    return run;
}

void expectInnerRunPassed(const InnerRun& run)
{
    if (!run.skipReason.isEmpty())
        GTEST_SKIP() << run.skipReason.toStdString();
    ASSERT_TRUE(run.failure.isEmpty()) << run.failure.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    // A filter that matches no test also exits with 0, as does an inner test that skips itself, so
    // the pass count is checked too.
    EXPECT_TRUE(run.output.contains(QLatin1String("[  PASSED  ] 1 test"))) << run.output.toStdString();
}

} // namespace tw::test
