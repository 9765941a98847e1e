// The exchange through a forwarding proxy named by the environment: plain
// requests are sent to the proxy in absolute form, https ones through a
// CONNECT tunnel; no_proxy addresses are reached directly. The service's name
// is one only the proxy can resolve, so an answer shows the way it came.
#include "ServiceTestSupport.h"
#include "plugin/service/ServiceExchange.h"
#include "plugin/service/URLErrorTable.h"
#include "support/ForwardingProxy.h"
#include "support/LoopbackPeer.h"
#include "support/TestCertificates.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using tw::test::ExtraTrustedAuthority;
using tw::test::ForwardingProxy;
using tw::test::LoopbackPeer;
using tw::test::ScopedEnvironment;
using tw::test::TestCertificateAuthority;
using Response = LoopbackPeer::Response;

namespace {

constexpr char kServiceName[] = "service.tidewell.test";

const QMap<QString, QString> kParameters{
    {"login", "bob"}, {"password", "228ed37682fe23b9eb412a273442defa"}, {"pluginBuildNumber", "625"}};

struct ProxyCase
{
    const char* name;
    bool secure;          // the service speaks https
    const char* variable; // which variable names the proxy
    bool bypassed;        // no_proxy names the service's address
};

const ProxyCase kProxyCases[] = {
    {"HttpProxy", false, "http_proxy", false},           {"AllProxy", false, "all_proxy", false},
    {"HttpsProxyByConnect", true, "https_proxy", false}, {"NoProxyBypasses", false, "http_proxy", true},
    {"NoProxyBypassesHttps", true, "https_proxy", true},
};

void PrintTo(const ProxyCase& c, std::ostream* out)
{
    *out << c.name;
}

class ProxyExchange : public ::testing::TestWithParam<ProxyCase>
{
};

TEST_P(ProxyExchange, GoesThroughTheProxyUnlessBypassed)
{
    const ProxyCase& c = GetParam();
    std::unique_ptr<TestCertificateAuthority> authority;
    std::unique_ptr<ExtraTrustedAuthority> trust;
    LoopbackPeer::Options options;
    if (c.secure) {
        authority = std::make_unique<TestCertificateAuthority>();
        if (!authority->isMade())
            GTEST_SKIP() << "no certificates could be made: " << authority->output().toStdString();
        options.certificatePath = authority->certificatePath();
        options.privateKeyPath = authority->keyPath();
        trust = std::make_unique<ExtraTrustedAuthority>(authority->authorityPath());
    }
    LoopbackPeer service(options);
    ASSERT_TRUE(service.isListening());
    service.answerWith(Response::xmlPlist(QVariantMap{{"result", "ok"}}));
    ForwardingProxy proxy({{QString::fromLatin1(kServiceName), QStringLiteral("127.0.0.1")}});
    ASSERT_TRUE(proxy.isListening());

    // Only the variables of this case count.
    std::vector<std::unique_ptr<ScopedEnvironment>> environment;
    for (const char* name :
         {"http_proxy", "https_proxy", "all_proxy", "HTTPS_PROXY", "ALL_PROXY", "no_proxy", "NO_PROXY"})
        environment.push_back(std::make_unique<ScopedEnvironment>(name, QByteArray()));
    environment.push_back(std::make_unique<ScopedEnvironment>(c.variable, proxy.address().toLatin1()));
    if (c.bypassed)
        environment.push_back(std::make_unique<ScopedEnvironment>("no_proxy", "localhost,127.0.0.1"));

    const QString scheme = c.secure ? QStringLiteral("https") : QStringLiteral("http");
    const QString host = c.bypassed ? QStringLiteral("127.0.0.1") : QString::fromLatin1(kServiceName);
    const QString address = QStringLiteral("%1://%2:%3/service").arg(scheme, host).arg(service.port());
    const tw::Result<tw::ServiceReply> result = tw::askService(address, kParameters, 5.0);

    EXPECT_STREQ(tw::outcomeName(result), "readable answer")
        << (result ? std::string() : tw::errorText(result.error()).toStdString());
    EXPECT_EQ(result->result(), "ok");
    ASSERT_EQ(service.requestCount(), 1);
    EXPECT_EQ(service.requests()[0].formFields(), kParameters);
    const QList<QByteArray> seen = proxy.requestLines();
    if (c.bypassed) {
        EXPECT_TRUE(seen.isEmpty()) << seen.join('\n').toStdString();
        return;
    }
    ASSERT_EQ(seen.size(), 1);
    const QByteArray hostAndPort = QByteArray(kServiceName) + ':' + QByteArray::number(service.port());
    EXPECT_EQ(seen[0], c.secure ? "CONNECT " + hostAndPort + " HTTP/1.1"
                                : "POST http://" + hostAndPort + "/service HTTP/1.1");
}

INSTANTIATE_TEST_SUITE_P(Service, ProxyExchange, ::testing::ValuesIn(kProxyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProxyExchangeFailure, UnreachableProxyIsATransportError)
{
    ScopedEnvironment noBypass("no_proxy", QByteArray());
    ScopedEnvironment proxy("http_proxy",
                            QStringLiteral("http://127.0.0.1:%1").arg(LoopbackPeer::closedPort()).toLatin1());
    tw::test::LogCapture log;
    const tw::Result<tw::ServiceReply> result =
        tw::askService(QStringLiteral("http://%1:8/service").arg(kServiceName), kParameters, 5.0);
    EXPECT_STREQ(tw::outcomeName(result), "transport error");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.code(), tw::errorCodeOfURLError(tw::URLError::CannotConnectToHost));
    EXPECT_TRUE(log.contains("Connection failed! Error - ")) << log.lines().join('\n').toStdString();
}

TEST(ProxyExchangeFailure, RefusedTunnelIsATransportError)
{
    // The proxy cannot reach the service (nothing listens there) and answers
    // the CONNECT with 502; nothing is sent through it.
    ForwardingProxy proxy;
    ASSERT_TRUE(proxy.isListening());
    ScopedEnvironment noBypass("no_proxy", QByteArray());
    ScopedEnvironment tunnel("https_proxy", proxy.address().toLatin1());
    tw::test::LogCapture log;
    const QString address = QStringLiteral("https://127.0.0.1:%1/service").arg(LoopbackPeer::closedPort());
    const tw::Result<tw::ServiceReply> result = tw::askService(address, kParameters, 5.0);
    EXPECT_STREQ(tw::outcomeName(result), "transport error");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.code(), tw::errorCodeOfURLError(tw::URLError::CannotConnectToHost))
        << tw::errorText(result.error()).toStdString();
    EXPECT_TRUE(tw::errorText(result.error()).contains(QLatin1String("502")))
        << tw::errorText(result.error()).toStdString();
    ASSERT_EQ(proxy.requestLines().size(), 1);
    EXPECT_TRUE(proxy.requestLines()[0].startsWith("CONNECT 127.0.0.1:"));
}

} // namespace
