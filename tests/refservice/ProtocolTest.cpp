// The plug-in's protocol against the real service binary on loopback.

#include "ServiceHarness.h"

#include "refservice/Crypto.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tw::test;

namespace {

// One event on 15 March 2026, in UTC, with the CRLF line ends iCalendar asks for. The durability
// test looks for its summary in the script for year 2026, month 3, so the date and that request
// must be changed together.
const char* const kDemoCalendar = "BEGIN:VCALENDAR\r\n"
                                  "VERSION:2.0\r\n"
                                  "PRODID:-//Tidewell//Tests//EN\r\n"
                                  "BEGIN:VEVENT\r\n"
                                  "UID:demo-1\r\n"
                                  "DTSTART:20260315T100000Z\r\n"
                                  "DTEND:20260315T110000Z\r\n"
                                  "SUMMARY:Demo event\r\n"
                                  "END:VEVENT\r\n"
                                  "END:VCALENDAR\r\n";

// The accounts, pages and calendars made by one test stay in the service for the tests after it. A
// test must therefore not expect an empty list or a first-ever page; for example, a create with
// the default page address may return a page that an earlier test has made.
class ProtocolTest : public ::testing::Test
{
protected:
    // The suite's tests share one service and fail sign-ins on purpose, one
    // after another, from one address: the waits that would slow a guesser
    // (tested on their own) are left off here.
    static inline const QStringList kManyFailures{"--sign-in-failures", "0"};

    static void SetUpTestSuite()
    {
        // One service is started for the whole suite and lives until TearDownTestSuite. Tests
        // reach it through s_service and must not stop it, as the ones that follow need it
        // running.
        s_service = new ServiceHarness;
        QString error;
        // The chain stops at the first step that fails, which leaves that step's message in error.
        // The accounts come before the files published under them, and the service starts last,
        // with its data already in place.
        s_ready = s_service->addAccount("demo", "secret1", &error) &&
                  s_service->addAccount("other", "secret2", &error) &&
                  s_service->publishFile("demo", "Work.ics", kDemoCalendar, &error) &&
                  s_service->publishFile("demo", "Team.Meetings.ics", kDemoCalendar, &error) &&
                  s_service->start(&error, serviceBinary(), kManyFailures);
        s_error = error.toStdString();
    }
    static void TearDownTestSuite()
    {
        delete s_service;
        s_service = nullptr;
    }
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
    // service that never started, and each one reports the reason.
    void SetUp() override { ASSERT_TRUE(s_ready) << s_error; }

    // Sends a form and returns the answer's body. Refusals by the protocol also come with status
    // 200 and an XML body, so callers must look at the "result" value to learn the outcome.
    static std::string post(const char* path, const std::string& body)
    {
        auto client = s_service->client();
        auto answer = client.Post(path, body, "application/x-www-form-urlencoded");
        // ASSERT macros can't be used in a function that returns a value, so a failed connection
        // is returned as text. It holds no "result", and the caller's own comparison then fails
        // and prints it.
        if (!answer)
            return "no answer: " + httplib::to_string(answer.error());
        EXPECT_EQ(answer->status, 200) << path;
        EXPECT_EQ(answer->get_header_value("Content-Type"), "application/xml");
        return answer->body;
    }
    // Encodes the parameters the way the plug-in does. Tests that need a malformed body call the
    // other overload with a string they have built themselves.
    static std::string post(const char* path, const std::map<std::string, std::string>& params)
    {
        return post(path, pluginFormBody(params));
    }

    static ServiceHarness* s_service;
    static bool s_ready;
    static std::string s_error;
};

ServiceHarness* ProtocolTest::s_service = nullptr;
bool ProtocolTest::s_ready = false;
std::string ProtocolTest::s_error;

using Params = std::map<std::string, std::string>;

// The password sent is a digest over both login and password. Changing only "login" afterwards
// leaves a digest that belongs to the old account, so another account needs both values replaced,
// or a call with its own arguments.
Params common(const std::string& login = "demo", const std::string& password = "secret1")
{
    return {{"login", login},
            {"password", tw::refservice::credentialDigest(login, password)},
            {"pluginBuildNumber", "625"}};
}

// The parameters are taken by value, so calls can be nested and the caller's map stays as it was.
// An existing key is overwritten and a new one is added.
Params with(Params params, const std::string& key, const std::string& value)
{
    params[key] = value;
    return params;
}

// Removing a key that isn't there changes nothing, so a misspelt key would leave a valid request
// and the case would see "ok" instead of a refusal.
Params without(Params params, const std::string& key)
{
    params.erase(key);
    return params;
}

// One request and the "result" it must get. The body is a function, so it is built when its case
// is reached and can alter a complete request in a single place.
struct ResultCase
{
    const char* name;
    const char* path;
    std::function<std::string()> body;
    const char* result;
};

TEST_F(ProtocolTest, EachResultValue)
{
    // 300 KiB for the oversized body case, far above the 17 KiB value and the 65 KiB description
    // that are refused further down. It is made once here and captured by reference, so it must
    // outlive the table.
    const std::string big(300 * 1024, 'a');
    // Most refused cases start from a request that would be accepted and spoil one thing, so that
    // the result can be put down to that change. A well-formed request with wrong credentials
    // gives "invalid login"; one with a missing or malformed part gives "invalid parameters".
    const ResultCase cases[] = {
        {"list ok", "/service/calendars", [] { return pluginFormBody(common()); }, "ok"},
        {"validate ok", "/service/account",
         [] { return pluginFormBody(with(common(), "action", "validate")); }, "ok"},
        {"create ok", "/service/calendar", [] { return pluginFormBody(pageUploadParams()); }, "ok"},
        {"list bad build", "/service/calendars",
         [] { return pluginFormBody(with(common(), "pluginBuildNumber", "0")); }, "bad build number"},
        {"validate bad build", "/service/account",
         [] {
             // 624 is one below the 625 that common() sends, and the create case below uses 626,
             // one above. Both are refused, so the number has to match exactly and is not a
             // minimum.
             return pluginFormBody(with(with(common(), "action", "validate"), "pluginBuildNumber", "624"));
         },
         "bad build number"},
        {"create bad build", "/service/calendar",
         [] { return pluginFormBody(with(pageUploadParams(), "pluginBuildNumber", "626")); },
         "bad build number"},
        {"wrong password", "/service/calendars", [] { return pluginFormBody(common("demo", "secret2")); },
         "invalid login"},
        {"password of another account", "/service/account",
         [] { return pluginFormBody(with(common("other", "secret1"), "action", "validate")); },
         "invalid login"},
        {"unknown account", "/service/account",
         [] { return pluginFormBody(with(common("nobody", "secret1"), "action", "validate")); },
         "invalid login"},
        {"empty account", "/service/calendars", [] { return pluginFormBody(common("", "")); },
         "invalid login"},
        {"digest in upper case", "/service/calendars",
         [] {
             Params p = common();
             // The digest is compared with regard to case, so the same digits in capitals must not
             // sign in. The cast to unsigned char is needed because toupper is undefined for
             // negative values.
             for (char& c : p["password"])
                 c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             return pluginFormBody(p);
         },
         "invalid login"},
        {"plain password instead of digest", "/service/calendars",
         [] { return pluginFormBody(with(common(), "password", "secret1")); }, "invalid login"},
        {"missing login", "/service/calendars", [] { return pluginFormBody(without(common(), "login")); },
         "invalid parameters"},
        {"missing build number", "/service/calendars",
         [] { return pluginFormBody(without(common(), "pluginBuildNumber")); }, "invalid parameters"},
        {"unknown action on account", "/service/account",
         [] { return pluginFormBody(with(common(), "action", "delete")); }, "invalid parameters"},
        {"no action on account", "/service/account", [] { return pluginFormBody(common()); },
         "invalid parameters"},
        {"unknown action on calendar", "/service/calendar",
         [] { return pluginFormBody(with(pageUploadParams(), "action", "remove")); }, "invalid parameters"},
        {"create without a setting", "/service/calendar",
         [] { return pluginFormBody(without(pageUploadParams(), "webcalLabelIsHTML")); },
         "invalid parameters"},
        {"create with a malformed flag", "/service/calendar",
         [] { return pluginFormBody(with(pageUploadParams(), "showWeekNumbers", "yes")); },
         "invalid parameters"},
        {"create with a malformed colour", "/service/calendar",
         [] { return pluginFormBody(with(pageUploadParams(), "spotColor", "red")); }, "invalid parameters"},
        {"create with an unknown interval", "/service/calendar",
         [] { return pluginFormBody(with(pageUploadParams(), "rssNextInterval", "fortnight")); },
         "invalid parameters"},
        {"update without a page", "/service/calendar",
         [] { return pluginFormBody(with(pageUploadParams(), "action", "update")); }, "invalid parameters"},
        {"update of an unknown page", "/service/calendar",
         [] {
             // This id has the form of a page id but names no page, so the refusal comes from
             // looking the page up.
             return pluginFormBody(
                 with(with(pageUploadParams(), "action", "update"), "pageID", "0123456789abcdef01234567"));
         },
         "invalid parameters"},
        {"malformed escape", "/service/calendars", [] { return pluginFormBody(common()) + "&x=%zz"; },
         "invalid parameters"},
        {"raw equals sign in a value", "/service/calendars",
         [] { return pluginFormBody(common()) + "&x=a=b"; }, "invalid parameters"},
        {"parameter twice", "/service/calendars", [] { return pluginFormBody(common()) + "&login=demo"; },
         "invalid parameters"},
        {"invalid UTF-8", "/service/calendars", [] { return pluginFormBody(common()) + "&x=%C3%28"; },
         "invalid parameters"},
        {"not a form", "/service/calendars", [] { return std::string("<xml>\x01\x02</xml>"); },
         "invalid parameters"},
        {"empty body", "/service/calendars", [] { return std::string(); }, "invalid parameters"},
        {"oversized value", "/service/calendars",
         [] { return pluginFormBody(with(common(), "x", std::string(17 * 1024, 'v'))); },
         "invalid parameters"},
        {"oversized description", "/service/calendar",
         [] { return pluginFormBody(with(pageUploadParams(), "description", std::string(65 * 1024, 'd'))); },
         "invalid parameters"},
        {"oversized body", "/service/calendars", [&big] { return pluginFormBody(common()) + "&x=" + big; },
         "invalid parameters"},
    };
    for (const auto& c : cases) {
        std::string answer = post(c.path, c.body());
        // The start of the answer is printed with the case's name, cut to 400 characters to keep a
        // failure readable.
        EXPECT_EQ(plistValue(answer, "result"), c.result) << c.name << "\n" << answer.substr(0, 400);
    }
}

TEST_F(ProtocolTest, CalendarListNamesEachFile)
{
    std::string answer = post("/service/calendars", common());
    EXPECT_EQ(plistValue(answer, "result"), "ok");
    // The search text includes the line break and the two tabs, so it also fixes the layout of the
    // list: the name must directly follow its key.
    EXPECT_NE(answer.find("<key>filename</key>\n\t\t\t<string>Work.ics</string>"), std::string::npos)
        << answer;
    // The dot inside the name must survive: only the whole file name counts, not the part before
    // the first dot.
    EXPECT_NE(answer.find("<string>Team.Meetings.ics</string>"), std::string::npos) << answer;
    // The other account has none.
    std::string other = post("/service/calendars", common("other", "secret2"));
    EXPECT_EQ(plistValue(other, "result"), "ok");
    // An account without calendars still gets the "calendars" key, only with no entries, so a
    // reader of the answer needn't handle a missing key.
    EXPECT_TRUE(plistHas(other, "calendars")) << other;
    EXPECT_FALSE(plistHas(other, "filename")) << other;
}

TEST_F(ProtocolTest, ValidationGivesPublishingAddressAndAccount)
{
    std::string answer = post("/service/account", with(common(), "action", "validate"));
    EXPECT_EQ(plistValue(answer, "result"), "ok");
    // The publishing address ends with a slash, so a file name can be appended to it directly.
    EXPECT_EQ(plistValue(answer, "publishURL"), s_service->base() + "/publish/demo/");
    // The account id has 16 characters and differs between accounts; the create test checks that
    // an upload returns the same id.
    EXPECT_EQ(plistValue(answer, "accountID").size(), 16u);
    std::string other = post("/service/account", with(common("other", "secret2"), "action", "validate"));
    EXPECT_NE(plistValue(other, "accountID"), plistValue(answer, "accountID"));
}

TEST_F(ProtocolTest, CreateThenUpdate)
{
    std::string created = post("/service/calendar", pageUploadParams());
    ASSERT_EQ(plistValue(created, "result"), "ok") << created;
    std::string pageId = plistValue(created, "pageID");
    // An empty id would turn the requests below into requests for no page, so the test ends here.
    ASSERT_FALSE(pageId.empty());
    std::string visit = plistValue(created, "visitURL");
    EXPECT_EQ(visit, s_service->base() + "/calendar.js?page=" + pageId);
    // Further parameters are added to this address with "&", as the script request below does,
    // which only works if a query has already begun.
    EXPECT_NE(visit.find('?'), std::string::npos);
    EXPECT_EQ(plistValue(created, "rssURL"), s_service->base() + "/rss?page=" + pageId);
    EXPECT_EQ(plistValue(created, "accountID"),
              plistValue(post("/service/account", with(common(), "action", "validate")), "accountID"));

    // An update keeps the page and takes the new settings; without a feed there is no rssURL.
    Params update =
        with(with(with(pageUploadParams(), "action", "update"), "pageID", pageId), "rssActive", "0");
    // This setting and the feed are both switched off, so that the script and the feed address can
    // show whether the update really replaced the stored settings.
    update["showWeekNumbers"] = "0";
    std::string updated = post("/service/calendar", update);
    ASSERT_EQ(plistValue(updated, "result"), "ok") << updated;
    EXPECT_EQ(plistValue(updated, "pageID"), pageId);
    EXPECT_EQ(plistValue(updated, "visitURL"), visit);
    EXPECT_FALSE(plistHas(updated, "rssURL"));

    // The page is read back through its public addresses: the settings must have changed in what
    // visitors get, not just in the answer to the upload.
    auto client = s_service->client();
    auto script = client.Get("/calendar.js?page=" + pageId + "&lang=en&main=3&mini=13&preview=0");
    ASSERT_TRUE(script);
    EXPECT_EQ(script->status, 200);
    EXPECT_NE(script->body.find("\"weekNumbers\":false"), std::string::npos);
    EXPECT_NE(script->body.find("\"rss\":null"), std::string::npos);
    auto feed = client.Get("/rss?page=" + pageId);
    ASSERT_TRUE(feed);
    // With the feed switched off its address answers 404, even though the page itself still
    // exists.
    EXPECT_EQ(feed->status, 404);

    // A create for another page address makes another page; a create for
    // the same address (the page opened again) is the same page, with the
    // same feeds, and takes the settings sent.
    std::string other =
        post("/service/calendar", with(pageUploadParams(), "pageURL", "http://127.0.0.1:9/b.html"));
    ASSERT_EQ(plistValue(other, "result"), "ok") << other;
    // Pages are told apart by their address within the account, so b.html must get an id of its
    // own.
    EXPECT_NE(plistValue(other, "pageID"), pageId);
    std::string again = post("/service/calendar", pageUploadParams());
    ASSERT_EQ(plistValue(again, "result"), "ok") << again;
    EXPECT_EQ(plistValue(again, "pageID"), pageId);
    EXPECT_EQ(plistValue(again, "visitURL"), visit);
    EXPECT_EQ(plistValue(again, "rssURL"), s_service->base() + "/rss?page=" + pageId);
    auto reopened = client.Get("/calendar.js?page=" + pageId + "&lang=en&main=3&mini=13&preview=0");
    ASSERT_TRUE(reopened);
    // The repeated create sent the default settings again, so the week numbers turned off by the
    // update are back on. This shows that a create for a known address also overwrites the
    // settings.
    EXPECT_NE(reopened->body.find("\"weekNumbers\":true"), std::string::npos);
}

TEST_F(ProtocolTest, UpdateOfAnotherAccountsPageIsRefused)
{
    std::string created = post("/service/calendar", pageUploadParams());
    std::string pageId = plistValue(created, "pageID");
    ASSERT_FALSE(pageId.empty());
    Params update = with(with(pageUploadParams(), "action", "update"), "pageID", pageId);
    // Login and digest are changed together so that the request signs in properly as the other
    // account. With the login alone changed, the answer would be "invalid login" and the ownership
    // of the page would never be tested.
    update["login"] = "other";
    update["password"] = tw::refservice::credentialDigest("other", "secret2");
    update["description"] = "taken over";
    // The result is the same as for a page id that doesn't exist, so the answer doesn't tell one
    // account about another's pages.
    EXPECT_EQ(plistValue(post("/service/calendar", update), "result"), "invalid parameters");
    auto client = s_service->client();
    auto script = client.Get("/calendar.js?page=" + pageId + "&main=7&mini=0");
    ASSERT_TRUE(script);
    // The refused update must leave no trace: the description it carried may not show up in the
    // owner's page.
    EXPECT_EQ(script->body.find("taken over"), std::string::npos);
}

TEST_F(ProtocolTest, DoublyEscapedAddressesArriveEscapedOnce)
{
    // The plug-in sends pageURL already escaped, and the form escapes it again.
    std::string body = pluginFormBody(pageUploadParams());
    // The address holds "my%20page.html". Escaping it for the form turns "%" into "%25", which
    // gives "my%2520page.html"; decoding the form once must give back "%20", not a space.
    EXPECT_NE(body.find("my%2520page.html"), std::string::npos);
    // The value is "cat=sport&year=2008". Its "=" and "&" have to be escaped, or the form would
    // split it into parameters of its own; the plug-in's form writes the hex digits in lower case.
    EXPECT_NE(body.find("defaultURLParams=cat%3dsport%26year%3d2008"), std::string::npos);
    std::string created = post("/service/calendar", body);
    ASSERT_EQ(plistValue(created, "result"), "ok");
    auto client = s_service->client();
    auto feed = client.Get("/rss?page=" + plistValue(created, "pageID"));
    ASSERT_TRUE(feed);
    // The feed's link shows what was stored. A second decoding would leave a space here, and a
    // missing one would leave "%2520".
    EXPECT_NE(feed->body.find("<link>http://127.0.0.1:9/site/my%20page.html</link>"), std::string::npos)
        << feed->body.substr(0, 600);
}

TEST_F(ProtocolTest, AnswersEscapeXml)
{
    QString error;
    // The file is published while the service is running, and the next list must already contain
    // it. The name holds the characters that would break the XML if written as they are.
    ASSERT_TRUE(s_service->publishFile("demo", "R&D <lab>.ics", kDemoCalendar, &error))
        << error.toStdString();
    std::string answer = post("/service/calendars", common());
    EXPECT_NE(answer.find("<string>R&amp;D &lt;lab&gt;.ics</string>"), std::string::npos) << answer;
}

// One PUT and its outcome. A null user means that no credentials are sent.
struct PublishCase
{
    const char* name;
    const char* user;
    const char* password;
    const char* path;
    const char* body;
    int status;
    // Whether the demo account's list must contain the file's name after the request; a refused
    // upload must not appear there.
    bool listed;
};

TEST_F(ProtocolTest, PublishingWithBasicCredentials)
{
    // The order matters for the first two cases: the first creates Home.ics and gets 201, the
    // second finds it there and gets 204. The refused cases each use a file name of their own, so
    // an earlier success can't make one of them look listed.
    const PublishCase cases[] = {
        {"new calendar", "demo", "secret1", "/publish/demo/Home.ics", kDemoCalendar, 201, true},
        {"replaced calendar", "demo", "secret1", "/publish/demo/Home.ics", kDemoCalendar, 204, true},
        {"wrong password", "demo", "secret9", "/publish/demo/Wrong.ics", kDemoCalendar, 401, false},
        {"another account's address", "other", "secret2", "/publish/demo/Foreign.ics", kDemoCalendar, 401,
         false},
        {"no credentials", nullptr, nullptr, "/publish/demo/Anonymous.ics", kDemoCalendar, 401, false},
        {"unknown account", "ghost", "secret1", "/publish/ghost/Ghost.ics", kDemoCalendar, 401, false},
        {"malformed calendar", "demo", "secret1", "/publish/demo/Broken.ics",
         "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nDTSTART:yesterday\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n", 400,
         false},
        {"truncated calendar", "demo", "secret1", "/publish/demo/Truncated.ics",
         "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:x\r\n", 400, false},
        {"not a calendar", "demo", "secret1", "/publish/demo/Text.ics", "hello", 400, false},
        {"event without start", "demo", "secret1", "/publish/demo/NoStart.ics",
         "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:x\r\nSUMMARY:x\r\nEND:VEVENT\r\nEND:"
         "VCALENDAR\r\n",
         400, false},
        {"not an .ics name", "demo", "secret1", "/publish/demo/Notes.txt", kDemoCalendar, 400, false},
        {"non-character in the name", "demo", "secret1", "/publish/demo/Odd%EF%BF%BE.ics", kDemoCalendar, 400,
         false},
    };
    for (const auto& c : cases) {
        // Each case gets a new client, so the credentials of the case before can't carry over to
        // the one that sends none.
        auto client = s_service->client();
        if (c.user)
            client.set_basic_auth(c.user, c.password);
        auto answer = client.Put(c.path, c.body, "text/calendar");
        ASSERT_TRUE(answer) << c.name;
        EXPECT_EQ(answer->status, c.status) << c.name << ": " << answer->body;
        // HTTP requires a challenge with a 401, and clients that wait for it before sending a
        // password depend on it.
        if (c.status == 401) {
            EXPECT_NE(answer->get_header_value("WWW-Authenticate").find("Basic"), std::string::npos)
                << c.name;
        }
        // The part after the last slash: "/publish/demo/Home.ics" gives "Home.ics", the form in
        // which the list names a file.
        std::string file = std::string(c.path).substr(std::string(c.path).rfind('/') + 1);
        std::string list = post("/service/calendars", common());
        EXPECT_EQ(list.find("<string>" + file + "</string>") != std::string::npos, c.listed) << c.name;
    }
}

TEST_F(ProtocolTest, UnknownPathsAndMethodsGetHttpErrors)
{
    auto client = s_service->client();
    auto missing = client.Get("/service/nothing");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    auto get = client.Get("/service/calendars");
    ASSERT_TRUE(get);
    // The path exists for POST only, and a GET is answered as if it didn't exist, with 404 and not
    // 405.
    EXPECT_EQ(get->status, 404);
    auto script = client.Get("/calendar.js?page=../../etc");
    ASSERT_TRUE(script);
    // An id that doesn't have the form of one is refused with 400; the well-formed but unknown id
    // below gets 404.
    EXPECT_EQ(script->status, 400);
    auto unknown = client.Get("/calendar.js?page=0123456789abcdef01234567");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);
    // A body far over the limits is refused, by status or by result.
    auto huge = client.Post("/service/calendars", std::string(9 * 1024 * 1024, 'a'), "text/plain");
    // Three outcomes are accepted for these 9 MiB: a protocol refusal, status 413, or no answer at
    // all, since the service may close the connection while the client is still sending.
    if (huge && huge->status == 200) {
        EXPECT_EQ(plistValue(huge->body, "result"), "invalid parameters");
    } else if (huge) {
        EXPECT_EQ(huge->status, 413);
    }
    // The service still answers afterwards.
    EXPECT_EQ(plistValue(post("/service/calendars", common()), "result"), "ok");
}

TEST_F(ProtocolTest, LostPasswordPageExists)
{
    auto client = s_service->client();
    // The id decodes to a script tag. The page shows it, so it must appear only in its escaped
    // form, which the last two checks confirm from both sides.
    auto page = client.Get("/lostpassword?x=1&lang=fr&id=%3Cscript%3E");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("Lost password"), std::string::npos);
    EXPECT_NE(page->body.find("&lt;script&gt;"), std::string::npos);
    EXPECT_EQ(page->body.find("<script>"), std::string::npos);
}

// One form post to /redirect and its outcome. For a 303, location is the expected address without
// the page id at its end, because the id is known only once the page has been created.
struct RedirectCase
{
    const char* name;
    std::string body;
    int status;
    const char* location;
};

TEST_F(ProtocolTest, RedirectSendsTheBrowserBackWithTheState)
{
    // A page of the demo account on the site http://127.0.0.1:9/site/.
    auto created = s_service->client().Post("/service/calendar", pluginFormBody(pageUploadParams()),
                                            "application/x-www-form-urlencoded");
    ASSERT_TRUE(created);
    const std::string id = plistValue(created->body, "pageID");
    ASSERT_FALSE(id.empty()) << created->body;
    // Begins with "&" so that it can be appended to any of the bodies below; the cases without a
    // valid page leave it out.
    const std::string page = "&page=" + id;
    const RedirectCase cases[] = {
        {"plain page",
         "lang=en&url=http%3A%2F%2F127.0.0.1%3A9%2Fsite%2Fcal.html&year=2027&month=1&view=monthListView" +
             page,
         303, "http://127.0.0.1:9/site/cal.html?twYear=2027&twMonth=1&twView=monthListView&twPage="},
        {"earlier state replaced, own query kept",
         "lang=en&url=http%3A%2F%2F127.0.0.1%3A9%2Fsite%2Fc.html%3Fa%3D1%26twYear%3D2020%26twMonth%3D5%23top&"
         "year=2026&month=12&view=monthCalendarView" +
             page,
         303, "http://127.0.0.1:9/site/c.html?a=1&twYear=2026&twMonth=12&twView=monthCalendarView&twPage="},
        {"another site",
         "url=https%3A%2F%2Fexample.test%2Fc.html&year=2026&month=1&view=monthListView" + page, 400, ""},
        {"outside the site's folder",
         "url=http%3A%2F%2F127.0.0.1%3A9%2Fother.html&year=2026&month=1&view=monthListView" + page, 400, ""},
        {"another port",
         "url=http%3A%2F%2F127.0.0.1%3A10%2Fsite%2Fc.html&year=2026&month=1&view=monthListView" + page, 400,
         ""},
        {"no page", "url=http%3A%2F%2F127.0.0.1%3A9%2Fsite%2Fc.html&year=2026&month=1&view=monthListView",
         400, ""},
        {"an unknown page",
         "url=http%3A%2F%2F127.0.0.1%3A9%2Fsite%2Fc.html&year=2026&month=1&view=monthListView&page=abc", 400,
         ""},
        {"javascript address", "url=javascript%3Aalert(1)&year=2026&month=1&view=monthListView" + page, 400,
         ""},
        {"file address", "url=file%3A%2F%2F%2Fetc%2Fpasswd&year=2026&month=1&view=monthListView" + page, 400,
         ""},
        {"header injection",
         "url=http%3A%2F%2Fa.test%2F%0D%0ASet-Cookie%3Ax&year=2026&month=1&view=monthListView" + page, 400,
         ""},
        {"month 13", "url=http%3A%2F%2Fa.test%2F&year=2026&month=13&view=monthListView" + page, 400, ""},
        {"unknown view", "url=http%3A%2F%2Fa.test%2F&year=2026&month=1&view=yearView" + page, 400, ""},
        {"no url", "year=2026&month=1&view=monthListView" + page, 400, ""},
    };
    for (const auto& c : cases) {
        auto client = s_service->client();
        auto answer = client.Post("/redirect", c.body, "application/x-www-form-urlencoded");
        ASSERT_TRUE(answer) << c.name;
        EXPECT_EQ(answer->status, c.status) << c.name << ": " << answer->body;
        if (c.status == 303) {
            // The id is appended here to complete the expected address. The redirect itself is
            // examined, so the client must not follow it.
            EXPECT_EQ(answer->get_header_value("Location"), c.location + id) << c.name;
        } else {
            // A refusal must not name a target at all, whatever its status.
            EXPECT_FALSE(answer->has_header("Location")) << c.name;
        }
    }
}

TEST(ServiceDurability, KilledServiceKeepsAnsweredUpload)
{
    // This test has a service of its own because it kills it; the one shared by the suite above
    // has to keep running.
    ServiceHarness service;
    QString error;
    ASSERT_TRUE(service.addAccount("demo", "secret1", &error)) << error.toStdString();
    ASSERT_TRUE(service.start(&error)) << error.toStdString();
    Params params = pageUploadParams();
    // A text that no other request here uses, so finding it after the restart proves that this
    // very upload was kept.
    params["description"] = "kept after a crash";
    std::string created;
    {
        auto client = service.client();
        auto answer =
            client.Post("/service/calendar", pluginFormBody(params), "application/x-www-form-urlencoded");
        ASSERT_TRUE(answer);
        created = answer->body;
    }
    ASSERT_EQ(plistValue(created, "result"), "ok");
    {
        auto client = service.client();
        client.set_basic_auth("demo", "secret1");
        auto put = client.Put("/publish/demo/Work.ics", kDemoCalendar, "text/calendar");
        ASSERT_TRUE(put);
        ASSERT_EQ(put->status, 201);
    }
    // Both uploads have been answered by now. From that moment they must be on record, so anything
    // the service still held only in memory would be missing below.
    service.kill();

    ASSERT_TRUE(service.start(&error)) << error.toStdString();
    // The clients used before the kill are gone with their blocks, and this one is made for the
    // restarted service.
    auto client = service.client();
    std::string pageId = plistValue(created, "pageID");
    // March 2026 is the month of the demo event, so the script must contain both the page's
    // description and the separately published calendar.
    auto script = client.Get("/calendar.js?page=" + pageId + "&main=7&mini=0&year=2026&month=3");
    ASSERT_TRUE(script);
    ASSERT_EQ(script->status, 200);
    EXPECT_NE(script->body.find("kept after a crash"), std::string::npos);
    EXPECT_NE(script->body.find("Demo event"), std::string::npos);
    // The update shows that more than the text survived: the account can still sign in and the
    // page still belongs to it.
    Params update = with(with(params, "action", "update"), "pageID", pageId);
    auto answer =
        client.Post("/service/calendar", pluginFormBody(update), "application/x-www-form-urlencoded");
    ASSERT_TRUE(answer);
    EXPECT_EQ(plistValue(answer->body, "result"), "ok");
}

} // namespace
