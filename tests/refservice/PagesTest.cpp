// The service's own pages and the calendar's data: help and account pages at
// every address the plug-in shows, one month's data for navigation in place,
// and compressed answers, against the real service binary on loopback.

#include "ServiceHarness.h"

#include "refservice/Crypto.h"
#include "refservice/Gzip.h"
#include "refservice/Script.h"
#include "refservice/Service.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <set>

using namespace tw::test;

namespace {

// One event on 15 March 2026 from 10:00 to 11:00 UTC. The tests below rely on its day, time and
// title, on its UID in the /event/ address, and on the exact bytes when the file is fetched back.
const char* const kCalendar = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tidewell//Tests//EN\r\n"
                              "BEGIN:VEVENT\r\nUID:demo-1\r\nDTSTART:20260315T100000Z\r\n"
                              "DTEND:20260315T110000Z\r\nSUMMARY:Demo event\r\nEND:VEVENT\r\n"
                              "END:VCALENDAR\r\n";

// One service process lives for the whole suite, and pages created by one test are still there in
// the next. Tests must therefore look for their own page ids and not count on an empty account;
// the deleting test works on the account "other" so that demo's calendar stays for the rest.
class ServicePages : public ::testing::Test
{
protected:
    // The suite's tests share one service and fail sign-ins on purpose, one
    // after another, from one address: the waits that would slow a guesser
    // (tested on their own) are left off here.
    static inline const QStringList kManyFailures{"--sign-in-failures", "0"};

    // The steps are chained with &&, so the first failure stops the rest and its reason is kept.
    // The outcome is stored instead of asserted here, and SetUp reports it for each test.
    static void SetUpTestSuite()
    {
        s_service = new ServiceHarness;
        QString error;
        s_ready = s_service->addAccount("demo", "secret1", &error) &&
                  s_service->addAccount("other", "secret2", &error) &&
                  s_service->publishFile("demo", "Work.ics", kCalendar, &error) &&
                  s_service->start(&error, serviceBinary(), kManyFailures);
        s_error = error.toStdString();
    }
    static void TearDownTestSuite()
    {
        delete s_service;
        s_service = nullptr;
    }
    // A fatal failure in SetUp keeps the test body from running, so no test talks to a service
    // that did not start.
    void SetUp() override { ASSERT_TRUE(s_ready) << s_error; }

    /// Creates a page of demo's and returns its answer's value under `key`.
    static std::string createPage(const std::string& title, const std::string& key)
    {
        // The zone is set to UTC so that the event at 10:00 UTC is shown on the 15th at 10:00,
        // whatever zone the default parameters carry.
        auto params = pageUploadParams();
        params["pageTitle"] = title;
        params["timeZoneName"] = "UTC";
        params["timeZoneSecondsFromGMT"] = "0";
        auto answer = s_service->client().Post("/service/calendar", pluginFormBody(params),
                                               "application/x-www-form-urlencoded");
        EXPECT_TRUE(answer);
        EXPECT_EQ(plistValue(answer->body, "result"), "ok");
        return plistValue(answer->body, key);
    }

    static inline ServiceHarness* s_service = nullptr;
    static inline bool s_ready = false;
    static inline std::string s_error;
};

/// The path of an address under `key` in a string table of the plug-in.
std::string stringTablePath(const char* language, const char* key)
{
    // The table is read from the source tree, so the addresses tested are those in the plug-in's
    // resources. An unreadable file and a missing key both give an empty string, which callers
    // must check.
    QFile file(QStringLiteral(TW_SOURCE_DIR "/plugin/resources/%1.lproj/Localizable.strings").arg(language));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The scheme and host are matched but not captured: the group begins at the first slash after
    // the host, so an address ending in /help/css gives /help/css, which can then be asked of the
    // local service. The key goes into the pattern unescaped and must hold no regular expression
    // characters.
    auto match = QRegularExpression(QStringLiteral("\"%1\" = \"https?://[^/\"]+(/[^\"]*)\";").arg(key))
                     .match(QString::fromUtf8(file.readAll()));
    return match.hasMatch() ? match.captured(1).toStdString() : std::string();
}

TEST_F(ServicePages, EveryHelpAddressOfTheStringTablesAnswers)
{
    for (const char* language : {"en", "fr"}) {
        for (const char* key : {"HelpURL", "HelpCSSURL"}) {
            SCOPED_TRACE(std::string(language) + " " + key);
            const std::string path = stringTablePath(language, key);
            ASSERT_FALSE(path.empty());
            auto answer = s_service->client().Get(path);
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->status, 200);
            EXPECT_EQ(answer->get_header_value("Content-Type"), "text/html; charset=utf-8");
            EXPECT_NE(answer->body.find("<h1>"), std::string::npos);
        }
    }
    // The style help names the classes the script really draws.
    auto css = s_service->client().Get(stringTablePath("en", "HelpCSSURL"));
    ASSERT_TRUE(css);
    const std::string script(tw::refservice::kCalendarScript, tw::refservice::kCalendarScriptSize);
    // Each name is looked for in the help text and in the script, so renaming a class in only one
    // of the two fails here.
    for (const char* name : {"twHeader", "twMonth", "twDayPanel", "twCount", "twMiniDay", "twListDate"}) {
        EXPECT_NE(css->body.find(name), std::string::npos) << name;
        EXPECT_NE(script.find(name), std::string::npos) << name;
    }
}

TEST_F(ServicePages, TheServicesOwnPagesAreTheirWebFilesAsWritten)
{
    // The home page is its file; a help page is its file's body in the service's page.
    const struct
    {
        // A null title marks a page that is served byte for byte as its file; the others are
        // wrapped in a frame with that title.
        const char* path;
        const char* file;
        const char* title;
    } pages[] = {
        {"/", "home.html", nullptr},
        {"/help", "help.html", "Calendar pages: help"},
        {"/help/css", "help-css.html", "Styling the calendar"},
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(page.path);
        QFile file(QStringLiteral(TW_SOURCE_DIR "/refservice/web/") + QString::fromLatin1(page.file));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const std::string written = file.readAll().toStdString();
        // The last character is cut off below, which is right only if it is the newline.
        ASSERT_TRUE(written.ends_with("\n"));
        auto answer = s_service->client().Get(page.path);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->get_header_value("Content-Type"), "text/html; charset=utf-8");
        if (!page.title) {
            EXPECT_EQ(answer->body, written);
            continue;
        }
        // The frame closes the body directly after the text and ends with a newline of its own: a
        // file holding "Hello" and a newline must end the answer as "Hello", the two closing tags
        // and one newline.
        const std::string body = written.substr(0, written.size() - 1);
        EXPECT_TRUE(answer->body.starts_with("<!DOCTYPE html>"));
        EXPECT_NE(answer->body.find(std::string("<title>") + page.title + "</title>"), std::string::npos);
        EXPECT_TRUE(answer->body.ends_with("<body>" + body + "</body></html>\n"));
    }
}

TEST_F(ServicePages, ThePublishingAddressIsTheAccountsPageBehindItsCredentials)
{
    // The markup in the title shows whether the account page escapes what its owner typed.
    const std::string title = "Club <b>Events</b>";
    const std::string pageId = createPage(title, "pageID");
    // The publishing address is taken from the service's answer to a validate request, then cut
    // down to its path, /publish/demo/, by removing the base.
    auto validated = s_service->client().Post("/service/account",
                                              pluginFormBody({{"action", "validate"},
                                                              {"login", "demo"},
                                                              {"password", demoDigest()},
                                                              {"pluginBuildNumber", "625"}}),
                                              "application/x-www-form-urlencoded");
    ASSERT_TRUE(validated);
    const std::string publish = plistValue(validated->body, "publishURL");
    ASSERT_EQ(publish, s_service->base() + "/publish/demo/");
    const std::string path = publish.substr(s_service->base().size());

    struct Case
    {
        const char* what;
        const char* user;
        const char* password;
        int status;
    };
    // A null user sends no credentials at all. The third row is a valid sign-in, but for another
    // account, and it gets the same 401 as an unknown name, so the status does not tell which
    // accounts exist.
    const Case cases[] = {
        {"no credentials", nullptr, nullptr, 401},
        {"a wrong password", "demo", "secret2", 401},
        {"another account's credentials", "other", "secret2", 401},
        {"an unknown account", "nobody", "secret1", 401},
        {"the account's own credentials", "demo", "secret1", 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both spellings are tried, /publish/demo/ and /publish/demo, since a rule tied to the
        // final slash could leave the other one open.
        for (const std::string& address : {path, path.substr(0, path.size() - 1)}) {
            auto client = s_service->client();
            if (c.user)
                client.set_basic_auth(c.user, c.password);
            auto answer = client.Get(address);
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->status, c.status) << address;
            EXPECT_EQ(answer->get_header_value("Cache-Control"), "no-store");
            // Both test passwords begin with "secret", so this one search covers them, in refusals
            // as well as in the owner's page.
            EXPECT_EQ(answer->body.find("secret"), std::string::npos) << "a password in the answer";
            if (c.status == 401) {
                EXPECT_NE(answer->get_header_value("WWW-Authenticate").find("Basic"), std::string::npos);
                // A refusal must not give away the calendar's name either.
                EXPECT_EQ(answer->body.find("Work"), std::string::npos);
                continue;
            }
            EXPECT_NE(answer->body.find("<a href=\"" + publish + "Work.ics\">Work</a>"), std::string::npos)
                << answer->body;
            EXPECT_NE(answer->body.find("Club &lt;b&gt;Events&lt;/b&gt;"), std::string::npos);
            EXPECT_EQ(answer->body.find("<b>Events"), std::string::npos) << "a page title became markup";
            EXPECT_NE(answer->body.find(pageId), std::string::npos);
        }
    }
    // The calendar's own address under it still serves the calendar to its owner only.
    auto client = s_service->client();
    client.set_basic_auth("demo", "secret1");
    auto file = client.Get(path + "Work.ics");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->status, 200);
    // Comparing with the constant also proves that publishing and serving left the bytes
    // unchanged.
    EXPECT_EQ(file->body, kCalendar);
}

TEST_F(ServicePages, OneMonthsDataForNavigationInPlace)
{
    const std::string visit = createPage("Club", "visitURL");
    // The id is everything after "page=", five characters long, so this depends on the page
    // parameter being the last one in the visit address.
    const std::string pageId = visit.substr(visit.find("page=") + 5);
    const std::string path = "/calendar.json?page=" + pageId + "&lang=en&main=3&mini=13&preview=0";

    auto march = s_service->client().Get(path + "&year=2026&month=3&view=monthListView");
    ASSERT_TRUE(march);
    EXPECT_EQ(march->status, 200);
    EXPECT_EQ(march->get_header_value("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(march->get_header_value("Access-Control-Allow-Origin"), "*");
    QJsonParseError parseError;
    const QJsonObject data =
        QJsonDocument::fromJson(QByteArray::fromStdString(march->body), &parseError).object();
    // A failed parse would leave an empty object, and the checks below would then fail without
    // showing why; asserting here prints the text.
    ASSERT_EQ(parseError.error, QJsonParseError::NoError) << march->body;
    EXPECT_EQ(data["page"].toString().toStdString(), pageId);
    EXPECT_EQ(data["year"].toInt(), 2026);
    EXPECT_EQ(data["month"].toInt(), 3);
    EXPECT_EQ(data["view"].toString(), "monthListView");
    EXPECT_EQ(data["main"].toInt(), 3);
    EXPECT_EQ(data["mini"].toInt(), 13);
    // The address for further months carries the page alone, without the layout, language or month
    // of this request.
    EXPECT_EQ(data["data"].toString().toStdString(), s_service->base() + "/calendar.json?page=" + pageId);
    const QJsonArray events = data["events"].toArray();
    ASSERT_EQ(events.size(), 1);
    // An event is an array read by position: the day of the month at 0, the start time at 1 and
    // the title at 3. The order is part of what the drawing script depends on.
    EXPECT_EQ(events[0].toArray()[0].toInt(), 15);
    EXPECT_EQ(events[0].toArray()[1].toString(), "10:00");
    EXPECT_EQ(events[0].toArray()[3].toString(), "Demo event");

    // The event does not repeat, so the next month is a valid answer with an empty list and not an
    // error.
    auto april = s_service->client().Get(path + "&year=2026&month=4");
    ASSERT_TRUE(april);
    EXPECT_TRUE(QJsonDocument::fromJson(QByteArray::fromStdString(april->body))
                    .object()["events"]
                    .toArray()
                    .isEmpty());

    // The same data the script of that month is drawn from.
    auto script =
        s_service->client().Get(visit.substr(s_service->base().size()) +
                                "&lang=en&main=3&mini=13&preview=0&year=2026&month=3&view=monthListView");
    ASSERT_TRUE(script);
    // This is a byte comparison, so both requests must carry the same layout, language, month and
    // view; the parentheses are those of the call that receives the data.
    EXPECT_NE(script->body.find("(" + march->body + ");"), std::string::npos);

    // These requests are malformed: no year and month, no month, month 13, year 0, a page id of
    // the wrong form, and no page. They get 400, while a well-formed id that names no page gets
    // 404 below.
    for (const std::string& bad :
         {path, path + "&year=2026", path + "&year=2026&month=13", path + "&year=0&month=3",
          std::string("/calendar.json?page=zz&year=2026&month=3"),
          std::string("/calendar.json?year=2026&month=3")}) {
        auto answer = s_service->client().Get(bad);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 400) << bad;
    }
    auto unknown = s_service->client().Get("/calendar.json?page=abcdef&year=2026&month=3");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);
}

TEST_F(ServicePages, ScriptAndDataGoMinifiedAndCompressedWhenTheBrowserTakesGzip)
{
    const std::string visit = createPage("Club", "visitURL");
    const std::string pageId = visit.substr(visit.find("page=") + 5);
    for (const std::string& path :
         {"/calendar.js?page=" + pageId + "&lang=en&main=3&mini=13&preview=0",
          "/calendar.json?page=" + pageId + "&year=2026&month=3", tw::refservice::calendarCode().path}) {
        SCOPED_TRACE(path);
        auto raw = s_service->client();
        // The client would otherwise unpack answers by itself, and the sizes and encoding checked
        // here must be those sent over the wire.
        raw.set_decompress(false);
        auto plain = raw.Get(path, {{"Accept-Encoding", "identity"}});
        ASSERT_TRUE(plain);
        EXPECT_EQ(plain->get_header_value("Content-Encoding"), "");
        // Vary is needed on the uncompressed answer too, or a shared cache could hand it, or a
        // packed one, to the wrong browser.
        EXPECT_EQ(plain->get_header_value("Vary"), "Accept-Encoding");

        for (const char* accepts : {"gzip, deflate", "deflate, gzip;q=0.5", "*"}) {
            auto packed = raw.Get(path, {{"Accept-Encoding", accepts}});
            ASSERT_TRUE(packed);
            EXPECT_EQ(packed->get_header_value("Content-Encoding"), "gzip") << accepts;
            EXPECT_LT(packed->body.size(), plain->body.size()) << accepts;
        }
        // A quality of 0 is a refusal, so naming gzip in the header is not enough to be sent it.
        for (const char* refuses : {"gzip;q=0", "deflate", "br"}) {
            auto answer = raw.Get(path, {{"Accept-Encoding", refuses}});
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->get_header_value("Content-Encoding"), "") << refuses;
        }
        // What the browser unpacks is what it would have had unpacked.
        auto unpacking = s_service->client();
        auto unpacked = unpacking.Get(path, {{"Accept-Encoding", "gzip"}});
        ASSERT_TRUE(unpacked);
        EXPECT_EQ(unpacked->body, plain->body);
    }
    // Pages of text are compressed once, by the HTTP library.
    auto help = s_service->client().Get("/help", {{"Accept-Encoding", "gzip"}});
    ASSERT_TRUE(help);
    // The client unpacks one layer. A page compressed twice would still be gzip bytes here and not
    // start with the document type.
    EXPECT_TRUE(help->body.starts_with("<!DOCTYPE html>"));

    // The drawing code goes without its comments and indentation.
    const std::string code(tw::refservice::kCalendarScript, tw::refservice::kCalendarScriptSize);
    EXPECT_EQ(code.find("Layout codes"), std::string::npos);
    EXPECT_EQ(code.find("\n    "), std::string::npos);
    EXPECT_TRUE(code.starts_with("(function("));
}

TEST_F(ServicePages, EveryVisitorAnswerIsTaggedAndAskedAgainCostsNoBody)
{
    const std::string visit = createPage("Club", "visitURL");
    const std::string pageId = visit.substr(visit.find("page=") + 5);
    // The order matters: the first two entries, the script and the month's data, are used again by
    // index at the end of the test.
    const std::string paths[] = {
        "/calendar.js?page=" + pageId + "&lang=en&main=3&mini=13&preview=0",
        "/calendar.json?page=" + pageId + "&year=2026&month=3",
        "/rss?page=" + pageId,
        "/webcal/" + pageId + ".ics",
        "/event/" + pageId + "/demo-1.ics",
        tw::refservice::calendarCode().path,
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        auto raw = s_service->client();
        raw.set_decompress(false);
        for (const char* accepts : {"identity", "gzip"}) {
            SCOPED_TRACE(accepts);
            auto first = raw.Get(path, {{"Accept-Encoding", accepts}});
            ASSERT_TRUE(first);
            ASSERT_EQ(first->status, 200);
            const std::string tag = first->get_header_value("ETag");
            // Beginning with a quote means that the tag is a strong one, without the W/ prefix.
            ASSERT_TRUE(tag.starts_with("\"") && tag.ends_with("\"")) << tag;
            // One encoding only, never compressed twice.
            EXPECT_LE(first->get_header_value_count("Content-Encoding"), 1u);
            // If-None-Match may carry the tag itself, its weak form, a list with the tag in it, or
            // a star. Each must give 304 with no body and the same tag again.
            for (const std::string& asks : {tag, "W/" + tag, "\"other\", " + tag, std::string("*")}) {
                auto again = raw.Get(path, {{"Accept-Encoding", accepts}, {"If-None-Match", asks}});
                ASSERT_TRUE(again);
                EXPECT_EQ(again->status, 304) << asks;
                EXPECT_TRUE(again->body.empty());
                EXPECT_EQ(again->get_header_value("ETag"), tag);
            }
            // A tag that does not match brings the full answer. Its body must equal the first one,
            // so building and compressing the same content has to give the same bytes each time.
            auto stale = raw.Get(path, {{"Accept-Encoding", accepts}, {"If-None-Match", "\"other\""}});
            ASSERT_TRUE(stale);
            EXPECT_EQ(stale->status, 200);
            EXPECT_EQ(stale->body, first->body);
        }
        // The two encodings are two representations with tags of their own.
        auto plain = raw.Get(path, {{"Accept-Encoding", "identity"}});
        auto packed = raw.Get(path, {{"Accept-Encoding", "gzip"}});
        ASSERT_TRUE(plain && packed);
        // The tags need to differ only if the service did compress this answer; if it sent the
        // same bytes for both requests, one tag is right.
        if (packed->get_header_value("Content-Encoding") == "gzip") {
            EXPECT_NE(plain->get_header_value("ETag"), packed->get_header_value("ETag"));
        }
        auto unpacking = s_service->client();
        auto unpacked = unpacking.Get(path, {{"Accept-Encoding", "gzip"}});
        ASSERT_TRUE(unpacked);
        EXPECT_EQ(unpacked->body, plain->body);
    }

    // Visitors who asked for their own zone each get the answer of theirs.
    std::set<std::string> tags;
    for (const char* zone : {"", "&tz=Asia/Tokyo", "&tz=America/New_York", "&tz=Asia/Tokyo"}) {
        auto answer = s_service->client().Get(paths[1] + zone);
        ASSERT_TRUE(answer);
        tags.insert(answer->get_header_value("ETag"));
    }
    // Four requests give three tags: the page's own zone, Tokyo and New York differ, and the
    // second request for Tokyo repeats the tag of the first.
    EXPECT_EQ(tags.size(), 3u);

    // New settings are a new answer with a new tag.
    auto script = s_service->client().Get(paths[0]);
    ASSERT_TRUE(script);
    auto params = pageUploadParams();
    params["action"] = "update";
    params["pageID"] = pageId;
    params["description"] = "changed";
    auto updated = s_service->client().Post("/service/calendar", pluginFormBody(params),
                                            "application/x-www-form-urlencoded");
    ASSERT_TRUE(updated);
    ASSERT_EQ(plistValue(updated->body, "result"), "ok");
    // The old tag is sent along on purpose: a tag that did not follow the settings would give 304
    // here, and visitors would keep the old page.
    auto after = s_service->client().Get(paths[0], {{"If-None-Match", script->get_header_value("ETag")}});
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200);
    EXPECT_NE(after->body.find("changed"), std::string::npos);
}

TEST_F(ServicePages, TheDrawingCodeIsOneFileKeptForGoodAndEachPageAnswersWithItsDataAlone)
{
    const std::string code(tw::refservice::kCalendarScript, tw::refservice::kCalendarScriptSize);
    const std::string codePath = tw::refservice::calendarCode().path;
    // The name is "calendar-" and at least 16 lowercase hex digits, and it is matched from start
    // to end.
    ASSERT_TRUE(QRegularExpression("^/calendar-[0-9a-f]{16,}\\.js$")
                    .match(QString::fromStdString(codePath))
                    .hasMatch())
        << codePath;
    auto served = s_service->client().Get(codePath);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, 200);
    EXPECT_EQ(served->body, code);
    EXPECT_EQ(served->get_header_value("Content-Type"), "application/javascript; charset=utf-8");
    // A browser may keep this for 31536000 seconds, which is 365 days, without asking again, so
    // changed code can reach it only under a new address.
    EXPECT_EQ(served->get_header_value("Cache-Control"), "public, max-age=31536000, immutable");
    // Only this code has an address: any other is unknown, and not kept.
    std::string other = codePath;
    // The ending ".js" takes the last three characters, so the fourth from the end is the last hex
    // digit. A 0 becomes 1 and anything else becomes 0, which gives a well-formed name that is
    // sure to differ.
    other[other.size() - 4] = other[other.size() - 4] == '0' ? '1' : '0';
    for (const std::string& path : {other, std::string("/calendar-.js"), std::string("/calendar-abc.js")}) {
        auto unknown = s_service->client().Get(path);
        ASSERT_TRUE(unknown);
        EXPECT_EQ(unknown->status, 404) << path;
        EXPECT_EQ(unknown->get_header_value("Cache-Control").find("immutable"), std::string::npos) << path;
    }

    // Each page's answer is its month's data and the lines that load the one
    // code file: no drawing code, under a kilobyte past the data.
    for (const char* layout : {"&main=3&mini=13", "&main=0&mini=41"}) {
        for (const std::string& title : {std::string("Club"), std::string("Choir")}) {
            SCOPED_TRACE(title + layout);
            const std::string visit = createPage(title, "visitURL");
            const std::string pageId = visit.substr(visit.find("page=") + 5);
            // The same query goes to both addresses, since the data must be found inside the
            // script byte for byte.
            const std::string query = pageId + "&lang=en" + layout + "&year=2026&month=3";
            auto script = s_service->client().Get("/calendar.js?page=" + query);
            auto data = s_service->client().Get("/calendar.json?page=" + query);
            ASSERT_TRUE(script && data);
            EXPECT_NE(script->body.find(data->body), std::string::npos);
            EXPECT_NE(script->body.find("\"" + s_service->base() + codePath + "\""), std::string::npos);
            // This class name occurs in the drawing code, as the help test checks, so finding it
            // here would mean that the code had been copied into the page's answer.
            EXPECT_EQ(script->body.find("twDayPanel"), std::string::npos);
            EXPECT_LT(script->body.size(), data->body.size() + 1024);
            // Unlike the code file, this answer may change at any time, so browsers must ask again
            // before they reuse it.
            EXPECT_EQ(script->get_header_value("Cache-Control"), "no-cache");
        }
    }
}

/// The value of the first hidden field `name` in an HTML page.
std::string hiddenField(const std::string& html, const std::string& name)
{
    // The search is for literal text: the name must come directly before the value, both in double
    // quotes. The value runs up to the next quote and is returned as written, with any HTML
    // escapes left in. A missing field gives an empty string.
    const std::string marker = "name=\"" + name + "\" value=\"";
    const auto at = html.find(marker);
    if (at == std::string::npos)
        return {};
    const auto start = at + marker.size();
    return html.substr(start, html.find('"', start) - start);
}

TEST_F(ServicePages, TheOwnerDeletesAPageOrACalendarFromTheAccountPageAndNoOtherSiteCan)
{
    QString error;
    // The account gets a calendar of its own, published while the service runs, because this test
    // ends by deleting it.
    ASSERT_TRUE(s_service->publishFile("other", "Trips.ics", kCalendar, &error)) << error.toStdString();
    auto params = pageUploadParams();
    // The digest covers the login and the password together, so the two parameters must be changed
    // as a pair.
    params["login"] = "other";
    params["password"] = tw::refservice::credentialDigest("other", "secret2");
    params["calendarName"] = "Trips";
    params["pageURL"] = "http://127.0.0.1:9/site/trips.html";
    auto created = s_service->client().Post("/service/calendar", pluginFormBody(params),
                                            "application/x-www-form-urlencoded");
    ASSERT_TRUE(created);
    const std::string pageId = plistValue(created->body, "pageID");
    ASSERT_FALSE(pageId.empty()) << created->body;

    auto owner = s_service->client();
    owner.set_basic_auth("other", "secret2");
    auto page = owner.Get("/publish/other/");
    ASSERT_TRUE(page);
    ASSERT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("http://127.0.0.1:9/site/trips.html"), std::string::npos);
    const std::string token = hiddenField(page->body, "token");
    ASSERT_EQ(token.size(), 64u) << page->body;
    auto demo = s_service->client();
    demo.set_basic_auth("demo", "secret1");
    auto demoPage = demo.Get("/publish/demo/");
    ASSERT_TRUE(demoPage);
    const std::string demoToken = hiddenField(demoPage->body, "token");
    ASSERT_FALSE(demoToken.empty());
    // Tokens differ from account to account; a shared one would let any account holder prepare a
    // form that works for another.
    EXPECT_NE(demoToken, token);

    struct Case
    {
        const char* what;
        bool credentials;
        std::string form;
        int status;
    };
    // The statuses show the order of the checks. Without credentials even the right token gets
    // 401; signed in, a missing or foreign token gets 403; only with the right token do the action
    // (400) and its target (404) count. Work exists, but under demo, so for this account it is not
    // found.
    const Case refused[] = {
        {"no credentials", false, "token=" + token + "&action=deletePage&page=" + pageId, 401},
        {"no token (a form of another site)", true, "action=deletePage&page=" + pageId, 403},
        {"another account's token", true, "token=" + demoToken + "&action=deletePage&page=" + pageId, 403},
        {"an unknown action", true, "token=" + token + "&action=dropEverything", 400},
        {"a page of another account", true, "token=" + token + "&action=deletePage&page=abcdef", 404},
        {"a calendar it does not have", true, "token=" + token + "&action=deleteCalendar&calendar=Work", 404},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        auto client = s_service->client();
        if (c.credentials)
            client.set_basic_auth("other", "secret2");
        auto answer = client.Post("/publish/other/", c.form, "application/x-www-form-urlencoded");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status) << answer->body;
        // The page is fetched after each refused form, to show that the refusal came before any
        // deletion and not after it.
        auto still = s_service->client().Get("/calendar.js?page=" + pageId);
        ASSERT_TRUE(still);
        EXPECT_EQ(still->status, 200);
    }
    // demo's calendar and pages are untouched by other's forms.
    auto demoCalendar = demo.Get("/publish/demo/Work.ics");
    ASSERT_TRUE(demoCalendar);
    EXPECT_EQ(demoCalendar->status, 200);

    auto deleted = owner.Post("/publish/other/", "token=" + token + "&action=deletePage&page=" + pageId,
                              "application/x-www-form-urlencoded");
    ASSERT_TRUE(deleted);
    // 303 sends the browser on with a GET, so reloading the page it lands on does not post the
    // deletion again.
    EXPECT_EQ(deleted->status, 303);
    EXPECT_EQ(deleted->get_header_value("Location"), "/publish/other/?done=page");
    // All the public addresses of the page must go at once: its script, its feed and its
    // subscription file.
    for (const std::string& gone :
         {"/calendar.js?page=" + pageId, "/rss?page=" + pageId, "/webcal/" + pageId + ".ics"}) {
        auto answer = s_service->client().Get(gone);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 404) << gone;
    }
    auto shown = owner.Get("/publish/other/?done=page");
    ASSERT_TRUE(shown);
    EXPECT_NE(shown->body.find("The page was deleted."), std::string::npos);
    EXPECT_EQ(shown->body.find(pageId), std::string::npos);

    // The token read before the first deletion is used again, so it has to stay valid for more
    // than one form.
    auto calendarGone =
        owner.Post("/publish/other/", "token=" + token + "&action=deleteCalendar&calendar=Trips",
                   "application/x-www-form-urlencoded");
    ASSERT_TRUE(calendarGone);
    EXPECT_EQ(calendarGone->status, 303);
    auto file = owner.Get("/publish/other/Trips.ics");
    ASSERT_TRUE(file);
    // The request carries the owner's credentials, so 404 means that the file is gone and not that
    // access was refused.
    EXPECT_EQ(file->status, 404);
}

TEST(AcceptEncoding, GzipUnlessRefused)
{
    using tw::refservice::acceptsGzip;
    // Names match without regard to case and as whole words, so gzipx does not count, while x-gzip
    // is the old alias. A star accepts gzip unless its quality is 0, and an explicit refusal wins
    // over it: "gzip;q=0, *" is false. An empty header asks for no compression.
    const std::pair<const char*, bool> cases[] = {
        {"gzip", true},          {"GZIP", true},
        {"deflate, gzip", true}, {"gzip;q=0.8", true},
        {"x-gzip", true},        {"*", true},
        {"*;q=0.1", true},       {"", false},
        {"identity", false},     {"br", false},
        {"gzip;q=0", false},     {"gzip; q=0.000", false},
        {"*;q=0", false},        {"gzip;q=0, *", false},
        {"gzipx", false},
    };
    for (const auto& [header, expected] : cases)
        EXPECT_EQ(acceptsGzip(header), expected) << '"' << header << '"';
}

} // namespace
