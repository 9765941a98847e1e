#include "support/EmptyNetwork.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

namespace tw::test {

namespace {
constexpr char kInsideMarker[] = "TW_TEST_INSIDE_EMPTY_NETWORK_NAMESPACE";
}

bool insideEmptyNetwork()
{
    return qEnvironmentVariableIsSet(kInsideMarker);
}

EmptyNetworkRun runInEmptyNetwork(const QString& gtestFilter)
{
    EmptyNetworkRun run;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kInsideMarker, "1");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("unshare"), {QStringLiteral("--net"), QCoreApplication::applicationFilePath(),
                                            QStringLiteral("--gtest_filter=") + gtestFilter});
    if (!child.waitForStarted(5000)) {
        run.skipReason = QStringLiteral("unshare is not available");
        return run;
    }
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
    }
    run.output = QString::fromLocal8Bit(child.readAll());
    if (run.output.startsWith(QLatin1String("unshare:"))) {
        run.skipReason = QStringLiteral("no private network namespace here: ") + run.output;
        return run;
    }
    run.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    return run;
}

} // namespace tw::test
