#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <optional>

namespace tw::test {

// A certificate authority made fresh for the test run with openssl, and a
// server certificate it signed for 127.0.0.1, localhost and
// service.tidewell.test (a name that only a test proxy resolves).
class TestCertificateAuthority
{
public:
    TestCertificateAuthority();
    TestCertificateAuthority(const TestCertificateAuthority&) = delete;
    TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

    bool isMade() const { return m_made; }
    // openssl's output when something could not be made.
    QString output() const { return m_output; }
    QString authorityPath() const { return m_dir.filePath("ca.pem"); }
    QString certificatePath() const { return m_dir.filePath("server.pem"); }
    QString keyPath() const { return m_dir.filePath("server-key.pem"); }

private:
    bool run(const QStringList& arguments);

    QTemporaryDir m_dir;
    bool m_made = false;
    QString m_output;
};

// Trusts one more certificate authority, beside the system's, while it
// lives: SSL_CERT_FILE names a bundle of the system's certificates and it.
class ExtraTrustedAuthority
{
public:
    explicit ExtraTrustedAuthority(const QString& authorityPath);
    ~ExtraTrustedAuthority();
    ExtraTrustedAuthority(const ExtraTrustedAuthority&) = delete;
    ExtraTrustedAuthority& operator=(const ExtraTrustedAuthority&) = delete;

private:
    QTemporaryDir m_dir;
    std::optional<QByteArray> m_previous;
};

} // namespace tw::test
