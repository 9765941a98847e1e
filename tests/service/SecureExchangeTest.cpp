/*
 * Runs the exchange over TLS against a loopback peer that presents a self-signed certificate. The
 * fixture makes the certificate first and skips the test if that fails. One test leaves the
 * certificate untrusted and expects a refusal before any request arrives; the other adds it to the
 * default TLS configuration and expects a normal answer. That trust has to be in place before the
 * exchange starts.
 */
#include "ServiceTestSupport.h"
#include "platform/PropertyList.h"
#include "plugin/service/ServiceExchange.h"
#include "support/LoopbackPeer.h"

#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using tw::ExchangeOutcome;
using tw::test::LogCapture;
using tw::test::LoopbackPeer;
using tw::test::ThreadKind;
using Response = LoopbackPeer::Response;

namespace {

// A self-signed certificate for 127.0.0.1, made fresh for the test run.
class SelfSignedCertificate
{
public:
    // The constructor does not throw or assert: if the directory or the openssl run fails, isMade
    // stays false and the fixture decides what to do.
    SelfSignedCertificate()
    {
        if (!m_dir.isValid())
            return;
        QProcess openssl;
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        // The key is written without a passphrase, so the peer can load it from the file alone.
        // The alternative name lists the IP address because the peer is reached by address, and
        // clients match that against an IP entry.
        openssl.start(QStringLiteral("openssl"),
                      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                       "-keyout", keyPath(), "-out", certificatePath(), "-days", "2", "-subj",
                       "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
        // A missing openssl program or a run longer than 30 s makes waitForFinished return false,
        // so it counts as not made.
        m_made = openssl.waitForFinished(30000) && openssl.exitCode() == 0;
        if (!m_made)
            m_output = QString::fromLocal8Bit(openssl.readAll());
    }
    bool isMade() const { return m_made; }
    QString output() const { return m_output; }
    QString certificatePath() const { return m_dir.filePath("cert.pem"); }
    QString keyPath() const { return m_dir.filePath("key.pem"); }

private:
    // QTemporaryDir deletes its files when it is destroyed, so both paths are valid only as long
    // as this object lives.
    QTemporaryDir m_dir;
    bool m_made = false;
    QString m_output;
};

// Trusts one more certificate authority while it lives.
class ExtraTrustedCertificate
{
public:
    explicit ExtraTrustedCertificate(const QString& path)
        : m_previous(QSslConfiguration::defaultConfiguration())
    {
        QSslConfiguration configuration = m_previous;
        configuration.addCaCertificates(QSslCertificate::fromPath(path));
        // The default configuration belongs to the whole process, so the change also reaches an
        // exchange on a worker thread, but it does not alter connections that already exist.
        QSslConfiguration::setDefaultConfiguration(configuration);
    }
    // Putting the saved configuration back keeps the added trust from leaking into later tests,
    // which may rely on the certificate being refused.
    ~ExtraTrustedCertificate() { QSslConfiguration::setDefaultConfiguration(m_previous); }

private:
    const QSslConfiguration m_previous;
};

class SecureExchange : public ::testing::TestWithParam<ThreadKind>
{
protected:
    void SetUp() override
    {
        if (!m_certificate.isMade())
            GTEST_SKIP() << "no certificate could be made: " << m_certificate.output().toStdString();
    }
    // GoogleTest builds a new fixture for each test, so every test gets its own key and
    // certificate.
    SelfSignedCertificate m_certificate;
};

TEST_P(SecureExchange, UntrustedCertificateIsRefused)
{
    LoopbackPeer peer(LoopbackPeer::Options{.certificatePath = m_certificate.certificatePath(),
                                            .privateKeyPath = m_certificate.keyPath()});
    ASSERT_TRUE(peer.isListening());
    peer.answerWith(Response::xmlPlist(QVariantMap{{"result", "ok"}}));
    LogCapture log;
    const tw::ExchangeResult result =
        tw::test::runOn(GetParam(), [&] { return tw::exchangeWithService(peer.url("/secure"), {}, 5.0); });
    EXPECT_EQ(result.outcome, ExchangeOutcome::TransportError);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code, tw::URLError::ServerCertificateUntrusted);
    EXPECT_TRUE(log.contains("Connection failed! Error - ")) << log.lines().join('\n').toStdString();
    // The refusal must come during the handshake, before the form with its parameters is sent.
    EXPECT_EQ(peer.requestCount(), 0) << "nothing is sent over an unverified connection";
}

TEST_P(SecureExchange, TrustedCertificateCarriesTheExchange)
{
    LoopbackPeer peer(LoopbackPeer::Options{.certificatePath = m_certificate.certificatePath(),
                                            .privateKeyPath = m_certificate.keyPath()});
    ASSERT_TRUE(peer.isListening());
    peer.answerWith(Response::binaryPlist(QVariantMap{{"result", "ok"}}));
    // The guard must outlive the exchange, so it is a named local; a temporary would restore the
    // old configuration at the end of its own statement.
    const ExtraTrustedCertificate trust(m_certificate.certificatePath());
    const tw::ExchangeResult result = tw::test::runOn(GetParam(), [&] {
        return tw::exchangeWithService(peer.url("/secure"), {{"login", "bob"}}, 5.0);
    });
    EXPECT_EQ(result.outcome, ExchangeOutcome::ReadableAnswer);
    EXPECT_EQ(result.result(), "ok");
    // The count is asserted first because the next line reads the first request.
    ASSERT_EQ(peer.requestCount(), 1);
    EXPECT_EQ(peer.requests()[0].body, "login=bob");
}

INSTANTIATE_TEST_SUITE_P(Service, SecureExchange, ::testing::Values(ThreadKind::Main, ThreadKind::Worker),
                         [](const auto& info) { return std::string(tw::test::threadKindName(info.param)); });

} // namespace
