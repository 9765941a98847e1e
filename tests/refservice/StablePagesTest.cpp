// A site exported, opened again and exported again through the real host and
// plug-in against the real service: each site page stays one service page
// with the same identifier and feeds, and the owner can delete one from the
// account page.

#include "ServiceHarness.h"

#include "support/PluginFixture.h"
#include "support/ProgramRun.h"
#include "support/TempDir.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace tw::test;

namespace {

const QString kHost = QStringLiteral(TW_BINARY_DIR "/bin/tidewell-host");

// One event in iCalendar form, whose standard ends lines with CRLF. SetUp publishes it as
// Work.ics, which makeSite later picks by the name "Work".
const char* const kCalendar =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tidewell//Tests//EN\r\n"
    "BEGIN:VEVENT\r\nUID:stable-1\r\nDTSTART:20260315T100000Z\r\n"
    "DTEND:20260315T110000Z\r\nSUMMARY:Club night\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";

/// What an exported page names on the service.
struct Exported
{
    // Lowercase hex digits taken from the script link, or empty when the page has no such link.
    std::string pageId;
    std::string rss;
};

// GoogleTest builds a fresh fixture for each test, so the home folder, service and export counter
// are not carried from one test to another.
class StablePages : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping inside SetUp also keeps the test body from running, so no half-prepared service
        // is used.
        if (!twtest::secretServiceAvailable())
            GTEST_SKIP() << "no secret service in this session (tools/test provides one)";
        QString error;
        ASSERT_TRUE(m_service.addAccount("stableclub", "secret1", &error)) << error.toStdString();
        ASSERT_TRUE(m_service.publishFile("stableclub", "Work.ics", kCalendar, &error))
            << error.toStdString();
        ASSERT_TRUE(m_service.start(&error)) << error.toStdString();
        // Built here and not as a plain member because its value comes from the started service.
        m_url =
            std::make_unique<ScopedEnv>("TIDEWELL_SERVICE_URL", QByteArray::fromStdString(m_service.base()));
    }

    /// A one-page site document with its account and calendar chosen through the plug-in's view.
    void makeSite(const QString& document, const QString& name)
    {
        // ASSERT macros need a void function, and a failure here leaves only this helper, not the
        // calling test.
        ProgramRun run = runProgram(kHost, {"new", document, "--base", "http://127.0.0.1:9/club/", "--title",
                                            "Club " + name, "--name", name});
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        // The password is passed apart from the argument list and has to match the one SetUp
        // registered.
        run = runProgram(kHost, {"account", document, "--page", "1", "--user", "stableclub"}, "secret1\n");
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        run = runProgram(kHost, {"calendar", document, "--page", "1", "--choose", "Work"});
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
    }

    /// Exports in a new host process, as after opening the document again.
    Exported exportSite(const QString& document, const QString& name)
    {
        // The counter rises before use, giving out-1, out-2 and so on. A new folder per export
        // means the page read below cannot be left over from an earlier one.
        const QString folder = m_home.filePath(QStringLiteral("out-%1").arg(++m_exports));
        const ProgramRun run = runProgram(kHost, {"export", document, folder});
        // This helper returns a value, so it can use only EXPECT macros. After a failure it runs
        // on and may return empty strings.
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        QFile page(folder + "/" + name);
        EXPECT_TRUE(page.open(QIODevice::ReadOnly)) << page.fileName().toStdString();
        const QString html = QString::fromUtf8(page.readAll());
        Exported exported;
        const auto script = QRegularExpression("/calendar\\.js\\?page=([0-9a-f]+)").match(html);
        EXPECT_TRUE(script.hasMatch()) << html.toStdString();
        exported.pageId = script.captured(1).toStdString();
        // The whole link is kept, so a comparison covers its address as well as its page
        // identifier.
        exported.rss =
            QRegularExpression("href=\"([^\"]*/rss\\?page=[^\"]*)\"").match(html).captured(1).toStdString();
        return exported;
    }

    std::string accountPage()
    {
        auto client = m_service.client();
        client.set_basic_auth("stableclub", "secret1");
        auto answer = client.Get("/publish/stableclub/");
        EXPECT_TRUE(answer && answer->status == 200);
        // With no answer at all the result is an empty string, which makes later counts 0 instead
        // of dereferencing nothing.
        return answer ? answer->body : std::string();
    }

    static int count(const std::string& text, const std::string& part)
    {
        int found = 0;
        // The search resumes one character after each hit, so overlapping hits count too: "aa" is
        // found twice in "aaa".
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++found;
        return found;
    }

    // Declaration order matters: the folder must exist before HOME is pointed at it, and members
    // are destroyed in reverse, so the folder outlives the service.
    TempDir m_home;
    ScopedEnv m_homeVariable{"HOME", m_home.path().toUtf8()};
    ServiceHarness m_service;
    std::unique_ptr<ScopedEnv> m_url;
    int m_exports = 0;
};

TEST_F(StablePages, ExportReopenExportKeepsEachPageAndItsFeedsAndTheOwnerDeletesOne)
{
    const QString club = m_home.filePath("club.plist");
    const QString events = m_home.filePath("events.plist");
    makeSite(club, "cal.html");
    makeSite(events, "events.html");

    const Exported first = exportSite(club, "cal.html");
    ASSERT_FALSE(first.pageId.empty());
    // Together with the export above, the club site is exported four times, each time by a new
    // host process.
    for (int round = 0; round < 3; ++round) {
        const Exported again = exportSite(club, "cal.html");
        EXPECT_EQ(again.pageId, first.pageId) << "round " << round;
        EXPECT_EQ(again.rss, first.rss);
    }
    const Exported other = exportSite(events, "events.html");
    // Both sites use the same account and calendar, so neither of those alone may decide the
    // identifier.
    EXPECT_NE(other.pageId, first.pageId);
    EXPECT_EQ(exportSite(events, "events.html").pageId, other.pageId);

    // One service page per site page, with its address and last upload.
    std::string page = accountPage();
    // Six exports have run by now, four of club and two of events, yet only two entries may be
    // listed.
    EXPECT_EQ(count(page, "name=\"page\" value=\""), 2) << page;
    EXPECT_EQ(count(page, "http://127.0.0.1:9/club/cal.html"), 1) << page;
    EXPECT_EQ(count(page, "http://127.0.0.1:9/club/events.html"), 1) << page;
    EXPECT_NE(page.find("Last upload"), std::string::npos);

    // The owner deletes the club page with the page's own form.
    const std::string marker = "name=\"token\" value=\"";
    const auto at = page.find(marker);
    // Needed before the arithmetic below, since npos plus the marker length would wrap round to a
    // small, wrong offset.
    ASSERT_NE(at, std::string::npos);
    // The marker is 20 characters long, so a hit at 500 reads the 64 characters from 520 to 583.
    const std::string token = page.substr(at + marker.size(), 64);
    auto client = m_service.client();
    client.set_basic_auth("stableclub", "secret1");
    // The identifier was matched as hex digits only, so it can go into the form body without
    // escaping.
    auto deleted =
        client.Post("/publish/stableclub/", "token=" + token + "&action=deletePage&page=" + first.pageId,
                    "application/x-www-form-urlencoded");
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->status, 303);
    // This new client carries no login, so it asks for the script as an ordinary visitor's browser
    // would.
    auto gone = m_service.client().Get("/calendar.js?page=" + first.pageId);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->status, 404);
    page = accountPage();
    EXPECT_EQ(count(page, "http://127.0.0.1:9/club/cal.html"), 0) << page;
    // The events page must survive the deletion of its neighbour.
    EXPECT_EQ(count(page, "name=\"page\" value=\""), 1);

    // Its next export makes it again, once.
    const Exported remade = exportSite(club, "cal.html");
    // The deleted identifier must not come back; the following export then has to reuse the new
    // one, leaving two entries: events and the remade club page.
    EXPECT_NE(remade.pageId, first.pageId);
    EXPECT_EQ(exportSite(club, "cal.html").pageId, remade.pageId);
    EXPECT_EQ(count(accountPage(), "name=\"page\" value=\""), 2);
}

} // namespace
