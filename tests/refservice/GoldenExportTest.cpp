// A fixture site exported by the real host and plug-in against the real
// service on loopback, through a relay that keeps what the plug-in sends:
// the exported page and the page upload's body (the display settings) must
// be byte for byte the files of tests/refservice/golden/.
//
// What could vary is fixed by the fixture: the service's public address
// (--public-url) and the address the page's form posts to (the user's
// ServerInfo.plist names the relay for the service calls and the public
// address for the redirect), the host's clock (libfaketime holds the wall
// clock, which the export stamp is written from, at one moment; the
// monotonic clock the timeouts use runs on) and time zone (TZ=UTC, so the
// zone's name, offset and daylight flag sent with the settings are the same
// on every day), the account, calendar, page names and folders. The page's
// identifier alone is the service's own random choice: it is written as
// PAGEID in the golden files.
//
// To write the golden files anew after a deliberate change of the page or
// the upload: TW_WRITE_GOLDEN=1 build/bin/tw_refservice_tests
// --gtest_filter='GoldenExport.*' (in a session with a secret service, as
// tools/test provides), then review and commit tests/refservice/golden/.

#include "ServiceHarness.h"

#include "support/LoopbackPeer.h"
#include "support/PluginFixture.h"
#include "support/ProgramRun.h"
#include "support/TempDir.h"

#include "platform/PropertyList.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace tw::test;

namespace {

const QString kHost = QStringLiteral(TW_BINARY_DIR "/bin/tidewell-host");
const QString kGoldenDir = QStringLiteral(TW_SOURCE_DIR "/tests/refservice/golden/");
// libfaketime (Debian's libfaketime), the variant for programs with threads.
const char* const kFakeTime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";
const QString kPublic = QStringLiteral("http://calendar.example.org");

const char* const kCalendar =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tidewell//Tests//EN\r\n"
    "BEGIN:VEVENT\r\nUID:golden-1\r\nDTSTART:20260315T100000Z\r\n"
    "DTEND:20260315T110000Z\r\nSUMMARY:Club night\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class GoldenExport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!twtest::secretServiceAvailable())
            GTEST_SKIP() << "no secret service in this session (tools/test provides one)";
        ASSERT_TRUE(QFile::exists(kFakeTime))
            << kFakeTime << " is missing (tools/setup installs libfaketime)";
        QString error;
        ASSERT_TRUE(m_service.addAccount("goldenclub", "secret1", &error)) << error.toStdString();
        ASSERT_TRUE(m_service.publishFile("goldenclub", "Club.ics", kCalendar, &error))
            << error.toStdString();
        m_service.setServeOptions({"--public-url", kPublic});
        ASSERT_TRUE(m_service.start(&error)) << error.toStdString();
        // Every service path the plug-in asks, passed on to the service as it came.
        for (const char* path : {"/service/account", "/service/calendars", "/service/calendar"}) {
            m_relay.setHandler(path, [this](const LoopbackPeer::Request& request) {
                auto client = m_service.client();
                const std::string type = request.header("Content-Type").toStdString();
                auto answer = client.Post(request.path.toStdString(), request.body.toStdString(),
                                          type.empty() ? "application/x-www-form-urlencoded" : type);
                if (!answer)
                    return LoopbackPeer::Response::htmlErrorPage(502);
                return LoopbackPeer::Response::bytes(
                    QByteArray::fromStdString(answer->body),
                    QByteArray::fromStdString(answer->get_header_value("Content-Type")), answer->status);
            });
        }
        const QVariantMap serverInfo{
            {"TWCalendarListURL", m_relay.url(QStringLiteral("/service/calendars"))},
            {"TWAccountURL", m_relay.url(QStringLiteral("/service/account"))},
            {"TWCalendarURL", m_relay.url(QStringLiteral("/service/calendar"))},
            {"TWRedirectURL", kPublic + QStringLiteral("/redirect")},
        };
        ASSERT_TRUE(QDir().mkpath(m_home.filePath(".config/tidewell")));
        ASSERT_TRUE(tw::writePropertyListFileAtomically(m_home.filePath(".config/tidewell/ServerInfo.plist"),
                                                        serverInfo));
    }

    ProgramRun host(const QStringList& args, const QByteArray& input = {})
    {
        ScopedEnv zone("TZ", "UTC");
        ScopedEnv preload("LD_PRELOAD", kFakeTime);
        ScopedEnv moment("FAKETIME", "2026-03-01 12:00:00");
        ScopedEnv monotonic("FAKETIME_DONT_FAKE_MONOTONIC", "1");
        // Under the sanitizers, the preloaded library comes before their runtime.
        ScopedEnv sanitizer("ASAN_OPTIONS", qgetenv("ASAN_OPTIONS") + ":verify_asan_link_order=0");
        return runProgram(kHost, args, input);
    }

    /// Compares `actual` with the golden file `name`, or writes it there
    /// when TW_WRITE_GOLDEN is set.
    static void expectGolden(const QString& name, const QByteArray& actual)
    {
        const QString path = kGoldenDir + name;
        if (qEnvironmentVariableIsSet("TW_WRITE_GOLDEN")) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
            file.write(actual);
            return;
        }
        const QByteArray golden = readAll(path);
        ASSERT_FALSE(golden.isEmpty()) << "no golden file " << path.toStdString();
        EXPECT_EQ(actual.toStdString(), golden.toStdString()) << "differs from " << path.toStdString();
    }

    TempDir m_home;
    ScopedEnv m_homeVariable{"HOME", m_home.path().toUtf8()};
    ScopedEnv m_configVariable{"XDG_CONFIG_HOME", m_home.filePath(".config").toUtf8()};
    ScopedEnv m_serviceVariable{"TIDEWELL_SERVICE_URL", QByteArray()};
    ServiceHarness m_service;
    LoopbackPeer m_relay;
};

TEST_F(GoldenExport, ThePageAndTheSettingsUploadAreTheGoldenBytes)
{
    const QString document = m_home.filePath("club.plist");
    ProgramRun run =
        host({"new", document, "--base", "http://www.example.org/club/", "--title", "Club nights",
              "--location", "events", "--name", "calendar.html", "--files-folder", "calendar_files"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    run = host({"account", document, "--page", "1", "--user", "goldenclub"}, "secret1\n");
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    run = host({"calendar", document, "--page", "1", "--choose", "Club"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();

    m_relay.clearRequests();
    const QString folder = m_home.filePath("out");
    run = host({"export", document, folder});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();

    QByteArray upload;
    QByteArray pageId;
    for (const auto& request : m_relay.requests()) {
        if (request.path != "/service/calendar")
            continue;
        EXPECT_TRUE(upload.isEmpty()) << "one upload for one page";
        upload = request.body;
    }
    ASSERT_FALSE(upload.isEmpty()) << "the page's settings were not uploaded";
    const QByteArray page = readAll(folder + "/events/calendar.html");
    ASSERT_FALSE(page.isEmpty());
    const qsizetype at = page.indexOf("calendar.js?page=");
    ASSERT_GE(at, 0) << page.toStdString();
    pageId = page.mid(at + 17, page.indexOf('&', at) - at - 17);
    ASSERT_FALSE(pageId.isEmpty());

    expectGolden("calendar.html", QByteArray(page).replace(pageId, "PAGEID"));
    expectGolden("upload.txt", QByteArray(upload).replace(pageId, "PAGEID"));
}

} // namespace
