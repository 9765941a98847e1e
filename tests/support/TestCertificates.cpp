/*
 * Makes throwaway certificates with the openssl program and adds an authority to those that
 * OpenSSL trusts by default. The first class writes keys and certificates into its own temporary
 * folder, which must outlive their use. The second changes SSL_CERT_FILE for the whole process and
 * puts it back on destruction, so nested objects must be destroyed in reverse order.
 */
#include "support/TestCertificates.h"

#include <QFile>
#include <QProcess>

namespace tw::test {

TestCertificateAuthority::TestCertificateAuthority()
{
    if (!m_dir.isValid())
        return;
    const QString config = m_dir.filePath("server.ext");
    QFile extensions(config);
    if (!extensions.open(QIODevice::WriteOnly) ||
        extensions.write("subjectAltName=IP:127.0.0.1,DNS:localhost,DNS:service.tidewell.test\n"
                         "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n") < 0)
        return;
    extensions.close();
    const QString caKey = m_dir.filePath("ca-key.pem");
    const QString request = m_dir.filePath("server.csr");
    // The order matters: the last command signs the server's request with the authority's
    // certificate and key, made by the first. The && chain stops at the first failure and leaves
    // m_made false.
    m_made =
        run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
             caKey, "-out", authorityPath(), "-days", "2", "-subj", "/CN=Tidewell Test CA", "-addext",
             "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign"}) &&
        run({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
             keyPath(), "-out", request, "-subj", "/CN=127.0.0.1"}) &&
        run({"x509", "-req", "-in", request, "-CA", authorityPath(), "-CAkey", caKey, "-CAcreateserial",
             "-out", certificatePath(), "-days", "2", "-extfile", config});
}

bool TestCertificateAuthority::run(const QStringList& arguments)
{
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    const bool ok = openssl.waitForFinished(30000) && openssl.exitCode() == 0;
    // errorString covers the case where openssl could not be started and so printed nothing.
    if (!ok)
        m_output += QString::fromLocal8Bit(openssl.readAll()) + openssl.errorString();
    return ok;
}

ExtraTrustedAuthority::ExtraTrustedAuthority(const QString& authorityPath)
{
    // An empty optional records that the variable was unset, so the destructor removes it instead
    // of setting it to an empty value. If it was set, its bundle is the base here, so a nested
    // object keeps the outer one's authority.
    if (qEnvironmentVariableIsSet("SSL_CERT_FILE"))
        m_previous = qgetenv("SSL_CERT_FILE");
    QByteArray bundle;
    QFile system(m_previous ? QString::fromLocal8Bit(*m_previous)
                            : QStringLiteral("/etc/ssl/certs/ca-certificates.crt"));
    // The extra newline keeps the next certificate's BEGIN line on a line of its own when the file
    // lacks a final line break.
    if (system.open(QIODevice::ReadOnly))
        bundle = system.readAll() + '\n';
    QFile authority(authorityPath);
    if (authority.open(QIODevice::ReadOnly))
        bundle += authority.readAll();
    const QString path = m_dir.filePath("bundle.pem");
    QFile out(path);
    // The variable changes only once the whole bundle is written; otherwise the previous trust
    // settings stay in force.
    if (out.open(QIODevice::WriteOnly) && out.write(bundle) == bundle.size()) {
        out.close();
        qputenv("SSL_CERT_FILE", path.toLocal8Bit());
    }
}

ExtraTrustedAuthority::~ExtraTrustedAuthority()
{
    if (m_previous)
        qputenv("SSL_CERT_FILE", *m_previous);
    else
        qunsetenv("SSL_CERT_FILE");
}

} // namespace tw::test
