#include "ServiceTestSupport.h"
#include "platform/PropertyList.h"
#include "plugin/service/ServiceExchange.h"
#include "plugin/service/URLErrorTable.h"
#include "support/LoopbackPeer.h"
#include "support/TestCertificates.h"

#include <gtest/gtest.h>

using tw::test::ExtraTrustedAuthority;
using tw::test::LogCapture;
using tw::test::LoopbackPeer;
using tw::test::ThreadKind;
using Response = LoopbackPeer::Response;

namespace {

class SecureExchange : public ::testing::TestWithParam<ThreadKind>
{
protected:
    void SetUp() override
    {
        if (!m_certificate.isMade())
            GTEST_SKIP() << "no certificate could be made: " << m_certificate.output().toStdString();
    }
    tw::test::TestCertificateAuthority m_certificate;
};

TEST_P(SecureExchange, UntrustedCertificateIsRefused)
{
    LoopbackPeer peer(LoopbackPeer::Options{.certificatePath = m_certificate.certificatePath(),
                                            .privateKeyPath = m_certificate.keyPath()});
    ASSERT_TRUE(peer.isListening());
    peer.answerWith(Response::xmlPlist(QVariantMap{{"result", "ok"}}));
    LogCapture log;
    const tw::Result<tw::ServiceReply> result =
        tw::test::runOn(GetParam(), [&] { return tw::askService(peer.url("/secure"), {}, 5.0); });
    EXPECT_STREQ(tw::outcomeName(result), "transport error");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.code(), tw::errorCodeOfURLError(tw::URLError::ServerCertificateUntrusted));
    EXPECT_TRUE(log.contains("Connection failed! Error - ")) << log.lines().join('\n').toStdString();
    EXPECT_EQ(peer.requestCount(), 0) << "nothing is sent over an unverified connection";
}

TEST_P(SecureExchange, TrustedCertificateCarriesTheExchange)
{
    LoopbackPeer peer(LoopbackPeer::Options{.certificatePath = m_certificate.certificatePath(),
                                            .privateKeyPath = m_certificate.keyPath()});
    ASSERT_TRUE(peer.isListening());
    peer.answerWith(Response::binaryPlist(QVariantMap{{"result", "ok"}}));
    const ExtraTrustedAuthority trust(m_certificate.authorityPath());
    const tw::Result<tw::ServiceReply> result = tw::test::runOn(GetParam(), [&] {
        return tw::askService(peer.url("/secure"), {{"login", "bob"}}, 5.0);
    });
    EXPECT_STREQ(tw::outcomeName(result), "readable answer");
    EXPECT_EQ(result->result(), "ok");
    ASSERT_EQ(peer.requestCount(), 1);
    EXPECT_EQ(peer.requests()[0].body, "login=bob");
}

INSTANTIATE_TEST_SUITE_P(Service, SecureExchange, ::testing::Values(ThreadKind::Main, ThreadKind::Worker),
                         [](const auto& info) { return std::string(tw::test::threadKindName(info.param)); });

} // namespace
