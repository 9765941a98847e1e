// The public deployment the README describes: the service on loopback behind
// a real nginx with TLS (the site file of dist/, a certificate made here), its
// public address from the environment as the unit's settings file gives it, a
// site exported through the real host and plug-in, and the calendar drawn by
// chromium from the https addresses only.

#include "ServiceHarness.h"

#include "support/LoopbackSocket.h"
#include "support/NginxServer.h"
#include "support/PluginFixture.h"
#include "support/ProgramRun.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <httplib.h>

#include <chrono>
#include <ctime>
#include <thread>

using namespace tw::test;

namespace {

const QString kHost = QStringLiteral(TW_BINARY_DIR "/bin/tidewell-host");

// For commands that need a pipe: the script is one argument to sh, so paths put into it have to be
// quoted there.
ProgramRun shell(const QString& script)
{
    return runProgram(QStringLiteral("/bin/sh"), {"-c", script});
}

/// The calendar of the test: one event today, so that the first month drawn shows it.
QByteArray todaysCalendar()
{
    const std::time_t now = std::time(nullptr);
    // The day is taken in UTC. Its eight digits and the closing zero fit in the 16 bytes.
    std::tm utc{};
    gmtime_r(&now, &utc);
    char day[16];
    std::strftime(day, sizeof day, "%Y%m%d", &utc);
    // Starting from a QByteArray makes each + a joining of byte arrays; a bare literal plus `day`
    // would not compile. VALUE=DATE without an end makes it an event of one whole day.
    return QByteArray("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tidewell//Tests//EN\r\nBEGIN:VEVENT\r\n"
                      "UID:deploy-1\r\nDTSTART;VALUE=DATE:") +
           day + "\r\nSUMMARY:Harbour festival\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

// Runs the shipped site file itself, changed only in its ports, certificate paths and IPv6 lines,
// so that the test covers what an administrator installs. The certificate and key must already be
// in the folder as cert.pem and key.pem when start() is called.
class NginxInFront
{
public:
    /// Writes the configuration: the dist/ site in front of the service, and
    /// the exported site as static files, both with TLS.
    bool start(const TempDir& dir, int servicePort, int httpPort, int tlsPort, int sitePort,
               const QString& site, QString* error)
    {
        QFile siteFile(QStringLiteral(TW_SOURCE_DIR "/dist/nginx/tidewell-service.conf"));
        if (!siteFile.open(QIODevice::ReadOnly)) {
            *error = "no nginx site file in dist/";
            return false;
        }
        QString conf = QString::fromUtf8(siteFile.readAll());
        const QString cert = dir.filePath("cert.pem");
        const QString key = dir.filePath("key.pem");
        const struct
        {
            QString from, to;
        } edits[] = {
            {"server 127.0.0.1:8470;", QStringLiteral("server 127.0.0.1:%1;").arg(servicePort)},
            {"listen 80;", QStringLiteral("listen 127.0.0.1:%1;").arg(httpPort)},
            {"listen 443 ssl http2;", QStringLiteral("listen 127.0.0.1:%1 ssl http2;").arg(tlsPort)},
            {"/etc/ssl/certs/calendar.example.org.pem", cert},
            {"/etc/ssl/private/calendar.example.org.key", key},
        };
        for (const auto& edit : edits) {
            // QString::replace does nothing when the text is absent, and nginx would then be
            // started with the file's own ports or certificate paths. Looking first turns a
            // reworded site file into an error that names the missing text.
            if (!conf.contains(edit.from)) {
                *error = "the site file no longer has '" + edit.from + "'";
                return false;
            }
            conf.replace(edit.from, edit.to);
        }
        // Loopback IPv4 only in the test.
        conf.remove(QRegularExpression("[^\n]*listen \\[::\\][^\n]*\n"));
        if (!dir.writeFile("site.conf", conf.toUtf8())) {
            *error = "cannot write the nginx site file";
            return false;
        }
        NginxServer::Settings settings;
        settings.folder = dir.path();
        // The folder's site.conf, written just above, is included here beside a second TLS server
        // for the exported files. The mime types let index.html go out as HTML. Passing all five
        // values in one arg() call fills the markers in a single pass, so a percent sign in a path
        // is not taken for another marker.
        settings.http = QStringLiteral(" include /etc/nginx/mime.types;\n access_log %1/access.log;\n"
                                       " include %1/site.conf;\n"
                                       " server { listen 127.0.0.1:%2 ssl; ssl_certificate %3;"
                                       " ssl_certificate_key %4; root %5; }")
                            .arg(dir.path(), QString::number(sitePort), cert, key, site);
        settings.ports = {httpPort, tlsPort, sitePort};
        return m_server.start(settings, error);
    }

private:
    NginxServer m_server;
};

// The order follows what each step needs: the ports come first because they are part of the public
// address, then the service that is told this address, then nginx that forwards to the service's
// port, then the export into the folder nginx serves. Only after that are the page, the proxy and
// the browser checked.
TEST(Deployment, BehindNginxWithTlsPagesNameThePublicAddressAndTheCalendarIsDrawn)
{
    if (!NginxServer::isInstalled() || !Browser::available())
        GTEST_SKIP() << "nginx or chromium is not installed (tools/setup installs both)";
    if (!twtest::secretServiceAvailable())
        GTEST_SKIP() << "no secret service in this session (tools/test provides one)";
    TempDir dir;
    TempDir home;
    ScopedEnv homeVariable("HOME", home.path().toUtf8());

    // A certificate for the loopback address, as an administrator's would be for the site's name.
    const ProgramRun made = runProgram(
        QStringLiteral("openssl"), {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                                    "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                                    dir.filePath("key.pem"), "-out", dir.filePath("cert.pem")});
    ASSERT_EQ(made.status, 0) << made.err.toStdString();
    // Hashes the certificate's public key: DER form, SHA-256, then base64, which is how chromium
    // expects a key in its list of exceptions.
    const ProgramRun spki = shell(QStringLiteral("openssl x509 -in '%1' -pubkey -noout | openssl pkey -pubin "
                                                 "-outform der | openssl dgst -sha256 -binary | base64")
                                      .arg(dir.filePath("cert.pem")));
    ASSERT_EQ(spki.status, 0) << spki.err.toStdString();

    const int httpPort = freeLoopbackPort(), tlsPort = freeLoopbackPort(), sitePort = freeLoopbackPort();
    // A port of 0 counts as none found and ends the test here.
    ASSERT_TRUE(httpPort && tlsPort && sitePort);
    const std::string publicUrl = "https://127.0.0.1:" + std::to_string(tlsPort);
    const std::string siteUrl = "https://127.0.0.1:" + std::to_string(sitePort) + "/";

    ServiceHarness service;
    QString error;
    ASSERT_TRUE(service.addAccount("deployclub", "secret1", &error)) << error.toStdString();
    ASSERT_TRUE(service.publishFile("deployclub", "Work.ics", todaysCalendar(), &error))
        << error.toStdString();
    {
        // The public address as /etc/default/tidewell-service gives it to the unit.
        ScopedEnv publicAddress("TIDEWELL_PUBLIC_URL", QByteArray::fromStdString(publicUrl));
        // The variable is needed only while the service starts, since a process takes its
        // environment at launch. The host programs run later, outside this scope.
        ASSERT_TRUE(service.start(&error)) << error.toStdString();
    }
    // Still empty when nginx starts. Static files are read when they are requested, so the export
    // can fill the folder afterwards.
    const QString site = dir.filePath("site");
    QDir().mkpath(site);
    NginxInFront nginx;
    ASSERT_TRUE(nginx.start(dir, service.port(), httpPort, tlsPort, sitePort, site, &error))
        << error.toStdString();

    // The author's plug-in, on the service's own machine, uploads on loopback
    // (a ServerInfo.plist in the user's configuration folder says so); what
    // visitors' browsers use, the navigation form included, is public.
    {
        TempDir config;
        ScopedEnv configHome("XDG_CONFIG_HOME", config.path().toUtf8());
        const QString local = QString::fromStdString(service.base());
        const QString open = QString::fromStdString(publicUrl);
        // %1 is the loopback address, for the plug-in's own requests, and %2 the public one, for
        // links that visitors follow. %accountID% and %language% pass through arg() unchanged,
        // because only a percent sign followed by a number is a marker.
        ASSERT_TRUE(config.writeFile(
            "tidewell/ServerInfo.plist",
            QStringLiteral(
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                "<key>TWCalendarListURL</key><string>%1/service/calendars</string>"
                "<key>TWAccountURL</key><string>%1/service/account</string>"
                "<key>TWCalendarURL</key><string>%1/service/calendar</string>"
                "<key>TWRedirectURL</key><string>%2/redirect</string>"
                "<key>TWLostPasswordURL</key><string>%2/lostpassword?id=%accountID%%language%</string>"
                "</dict></plist>\n")
                .arg(local, open)
                .toUtf8()));
        const QString document = home.filePath("site.plist");
        // The four runs build on one another through the same document file: it is created, given
        // an account, given a calendar, then exported. Each status is asserted before the next
        // run, so a failure shows at the step that caused it.
        ProgramRun run = runProgram(kHost, {"new", document, "--base", QString::fromStdString(siteUrl),
                                            "--title", "Harbour", "--name", "index.html"});
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        // The password goes in on standard input, which keeps it out of the argument list.
        run = runProgram(kHost, {"account", document, "--page", "1", "--user", "deployclub"}, "secret1\n");
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        run = runProgram(kHost, {"calendar", document, "--page", "1", "--choose", "Work"});
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        run = runProgram(kHost, {"export", document, site});
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
    }
    QFile exported(site + "/index.html");
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(exported.readAll());
    // The address is escaped because its dots would otherwise match any character. The capture
    // takes the hexadecimal page value: from "calendar.js?page=3fa" it is "3fa", used below to ask
    // for the same script through nginx.
    const auto script = QRegularExpression(QRegularExpression::escape(QString::fromStdString(publicUrl)) +
                                           "/calendar\\.js\\?page=([0-9a-f]+)")
                            .match(html);
    ASSERT_TRUE(script.hasMatch()) << html.toStdString();
    EXPECT_FALSE(html.contains(QString::fromStdString(service.base())))
        << "the page names the loopback service";

    // Through nginx: TLS with the certificate, the service's tags, and plain HTTP sent to https.
    httplib::SSLClient tls("127.0.0.1", tlsPort);
    tls.set_ca_cert_path(dir.filePath("cert.pem").toStdString());
    tls.enable_server_certificate_verification(true);
    const std::string path = "/calendar.js?page=" + script.captured(1).toStdString();
    auto first = tls.Get(path);
    ASSERT_TRUE(first) << httplib::to_string(first.error());
    EXPECT_EQ(first->status, 200);
    // The script must send browsers on to the public address for its data too, not to the address
    // nginx forwards to.
    EXPECT_NE(first->body.find(publicUrl + "/calendar.json?page="), std::string::npos);
    const std::string tag = first->get_header_value("ETag");
    ASSERT_FALSE(tag.empty());
    // A 304 needs the tag to pass nginx in both directions: out in the first answer and back in
    // this request.
    auto again = tls.Get(path, {{"If-None-Match", tag}});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 304);
    // This client does not follow redirects unless told to, so the 301 itself can be checked.
    httplib::Client plain("127.0.0.1", httpPort);
    auto redirected = plain.Get(path);
    ASSERT_TRUE(redirected);
    EXPECT_EQ(redirected->status, 301);
    EXPECT_TRUE(redirected->get_header_value("Location").starts_with("https://"))
        << redirected->get_header_value("Location");

    // The visitor's browser: the site and the calendar over https only, the test's certificate trusted.
    TempDir profile;
    QDir().mkpath(QStringLiteral(TW_BINARY_DIR "/screenshots"));
    // The hash is trimmed because base64 ends its output with a newline. The exception covers this
    // one key, and other certificate errors still count. The time budget, in milliseconds of
    // virtual time, lets the page's scripts and requests run before the result is taken.
    const QStringList trust{"--ignore-certificate-errors-spki-list=" + spki.out.trimmed(),
                            "--window-size=1280,900", "--virtual-time-budget=10000"};
    // The dump is the document after its scripts have run, so it can show what they drew.
    const ProgramRun dom =
        runProgram(QString::fromLatin1(Browser::path()),
                   Browser::headlessArguments(profile.path()) + trust +
                       QStringList{"--dump-dom", QString::fromStdString(siteUrl) + "index.html"});
    ASSERT_EQ(dom.status, 0) << dom.err.toStdString();
    EXPECT_TRUE(dom.out.contains("twMonth")) << dom.out.toStdString();
    // "Harbour" alone would prove nothing, as it is also the site's title. The full summary comes
    // from the published calendar.
    EXPECT_TRUE(dom.out.contains("Harbour festival")) << dom.out.toStdString();
    TempDir shotProfile;
    // Leaves a picture for people to look at; its result is not asserted. It has a profile of its
    // own, so nothing kept by the run before can affect it.
    runProgram(QString::fromLatin1(Browser::path()),
               Browser::headlessArguments(shotProfile.path()) + trust +
                   QStringList{"--screenshot=" TW_BINARY_DIR "/screenshots/deployment-nginx-tls.png",
                               QString::fromStdString(siteUrl) + "index.html"});
}

} // namespace
