#include "ServiceTestSupport.h"
#include "plugin/service/ServiceExchange.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

using tw::test::LogCapture;
using tw::test::ThreadKind;

namespace {

constexpr char kInsideMarker[] = "TW_TEST_INSIDE_EMPTY_NETWORK_NAMESPACE";

// Without any network connection the transport's failure is the
// no-connection case. The test runs itself again inside a network namespace
// that has no interface up (not even loopback), where every connection
// attempt fails with "Network unreachable".
TEST(NoConnection, ReportsNotConnectedToInternet)
{
    if (!qEnvironmentVariableIsSet(kInsideMarker)) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kInsideMarker, "1");
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QStringLiteral("unshare"),
                    {QStringLiteral("--net"), QCoreApplication::applicationFilePath(),
                     QStringLiteral("--gtest_filter=NoConnection.*")});
        if (!child.waitForStarted(5000))
            GTEST_SKIP() << "unshare is not available";
        ASSERT_TRUE(child.waitForFinished(60000));
        const QString output = QString::fromLocal8Bit(child.readAll());
        if (output.startsWith(QLatin1String("unshare:")))
            GTEST_SKIP() << "no private network namespace here: " << output.toStdString();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains(QLatin1String("[  PASSED  ] 1 test"))) << output.toStdString();
        return;
    }

    // Inside the empty namespace. Connecting to the loopback address is the
    // only attempt allowed here, and it cannot reach anything either.
    const QString address = QStringLiteral("http://127.0.0.1:9/list");
    for (const ThreadKind kind : {ThreadKind::Main, ThreadKind::Worker}) {
        SCOPED_TRACE(tw::test::threadKindName(kind));
        LogCapture log;
        const tw::ExchangeResult result = tw::test::runOn(kind, [&] {
            return tw::exchangeWithService(address, {{"login", "bob"}}, 5.0);
        });
        EXPECT_EQ(result.outcome, tw::ExchangeOutcome::TransportError);
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->code, tw::URLError::NotConnectedToInternet)
            << result.error->localizedDescription.toStdString();
        EXPECT_TRUE(result.isNoConnection());
        EXPECT_TRUE(log.contains(QStringLiteral("Connection failed! Error - %1 %2")
                                     .arg(result.error->localizedDescription, address)))
            << log.lines().join('\n').toStdString();
    }
}

} // namespace
