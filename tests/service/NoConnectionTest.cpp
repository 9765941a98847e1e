#include "ServiceTestSupport.h"
#include "plugin/service/ServiceExchange.h"
#include "plugin/service/URLErrorTable.h"
#include "support/EmptyNetwork.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using tw::test::LogCapture;
using tw::test::ThreadKind;

namespace {

// Without any network connection the transport's failure is the
// no-connection case. The test runs itself again inside a network namespace
// that has no interface up (not even loopback), where every connection
// attempt fails with "Network unreachable".
TEST(NoConnection, ReportsNotConnectedToInternet)
{
    if (!tw::test::insideEmptyNetwork()) {
        tw::test::expectInnerRunPassed(tw::test::runInEmptyNetwork(QStringLiteral("NoConnection.*")));
        return;
    }

    // Inside the empty namespace. Connecting to the loopback address is the
    // only attempt allowed here, and it cannot reach anything either; nor
    // can an IPv6 address, nor a name, which cannot even be looked up.
    for (const QString& address :
         {QStringLiteral("http://127.0.0.1:9/list"), QStringLiteral("http://[::1]:9/list"),
          QStringLiteral("https://service.tidewell.test/list")})
        for (const ThreadKind kind : {ThreadKind::Main, ThreadKind::Worker}) {
            SCOPED_TRACE(tw::test::threadKindName(kind) + std::string(" ") + address.toStdString());
            LogCapture log;
            const tw::Result<tw::ServiceReply> result = tw::test::runOn(kind, [&] {
                return tw::askService(address, {{"login", "bob"}}, 5.0);
            });
            EXPECT_STREQ(tw::outcomeName(result), "transport error");
            ASSERT_FALSE(result);
            EXPECT_EQ(result.code(), tw::errorCodeOfURLError(tw::URLError::NotConnectedToInternet))
                << tw::errorText(result.error()).toStdString();
            EXPECT_TRUE((!result && result.code() == tw::ErrorCode::Offline));
            EXPECT_TRUE(log.contains(QStringLiteral("Connection failed! Error - %1 %2")
                                         .arg(tw::errorText(result.error()), address)))
                << log.lines().join('\n').toStdString();
        }
}

} // namespace
