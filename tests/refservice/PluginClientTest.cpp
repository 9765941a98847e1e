// The plug-in's own client against the real service binary on loopback: the
// calendar list and the account validation through the service exchange, the
// page upload through updateCalendarForMode, at the addresses the shipped
// bundle names (with the port the service chose).

#include "ServiceHarness.h"

#include "platform/Bundle.h"
#include "plugin/core/PluginResources.h"
#include "plugin/core/SettingsRecord.h"
#include "plugin/publish/CalendarUpload.h"
#include "plugin/publish/TWStrings.h"
#include "plugin/service/ServiceExchange.h"
#include "plugin/service/URLErrorTable.h"
#include "support/QtPrinting.h"

#include <gtest/gtest.h>

#include <QUrl>

#include <functional>

using namespace tw;
using namespace tw::test;

namespace {

// One event on 15 March 2026, so the script of that month and the feed
// (which counts events around today) both show it.
const char* const kWorkCalendar = "BEGIN:VCALENDAR\r\n"
                                  "VERSION:2.0\r\n"
                                  "PRODID:-//Tidewell//Tests//EN\r\n"
                                  "BEGIN:VEVENT\r\n"
                                  "UID:work-1\r\n"
                                  "DTSTART:20260315T100000Z\r\n"
                                  "DTEND:20260315T110000Z\r\n"
                                  "SUMMARY:Chess evening\r\n"
                                  "END:VEVENT\r\n"
                                  "END:VCALENDAR\r\n";

const QString kPassword = QStringLiteral("secret1");
const QString kOtherPassword = QStringLiteral("secret2");
constexpr int kBuildNumber = 625;

class PluginClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qputenv("LANGUAGE", "en");
        bundle = std::make_unique<Bundle>(QStringLiteral(TW_BUNDLE_DIR));
        resources = PluginResources::load(*bundle);
        QString error;
        ASSERT_TRUE(service.addAccount("demo", kPassword, &error)) << error.toStdString();
        ASSERT_TRUE(service.addAccount("other", kOtherPassword, &error)) << error.toStdString();
        ASSERT_TRUE(service.publishFile("demo", "Work.ics", kWorkCalendar, &error)) << error.toStdString();
        ASSERT_TRUE(service.start(&error)) << error.toStdString();
    }
    void TearDown() override
    {
        // The exchange keeps its connection to the service open for reuse, and
        // a graceful stop would wait out the service's keep-alive time for it;
        // the data folder is thrown away, so end the process at once.
        service.kill();
        qunsetenv("LANGUAGE");
    }

    // The shipped address under `key`, pointed at the port the service chose.
    QString address(const QString& key) const
    {
        QUrl url(resources.serverAddress(key));
        EXPECT_EQ(url.host(), QStringLiteral("127.0.0.1")) << key.toStdString();
        url.setPort(service.port());
        return url.toString();
    }

    // The common parameters of an account request, as the plug-in builds them.
    static QMap<QString, QString> common(const QString& login, const QString& password, int buildNumber)
    {
        return {{"login", login},
                {"password", TWStrings::makeDigestFromAccount(login, password)},
                {"pluginBuildNumber", QString::number(buildNumber)}};
    }

    // A complete record of account `login`, as a page has it after the first
    // run and after validation, showing the Work calendar.
    CalendarInfo pageRecord(const QString& login, bool rssActive) const
    {
        CalendarInfo record = firstRunDefaults(*bundle);
        checkForMissingKeys(record, *bundle);
        record.insert(key::accountName, login);
        record.insert(key::calendarName, QStringLiteral("Work"));
        record.insert(key::calendarDescription, QStringLiteral("Club <b>nights</b> & games"));
        record.insert(key::showWeekNumbers, 1);
        record.insert(key::rssActive, rssActive);
        return record;
    }

    UploadContext uploadContext(const QString& password = kPassword, int buildNumber = kBuildNumber) const
    {
        UploadContext context;
        context.password = password;
        context.calendarURL = address(serverkey::calendarURL);
        context.buildNumber = buildNumber;
        context.bundle = bundle.get();
        context.timeoutInterval = 5.0;
        return context;
    }

    // A GET of an address the service handed out.
    httplib::Result get(const QString& address) const
    {
        const QUrl url(address);
        EXPECT_EQ(url.port(), service.port()) << address.toStdString();
        httplib::Client client = service.client();
        std::string target = url.path(QUrl::FullyEncoded).toStdString();
        if (url.hasQuery())
            target += "?" + url.query(QUrl::FullyEncoded).toStdString();
        return client.Get(target);
    }

    ServiceHarness service;
    std::unique_ptr<Bundle> bundle;
    PluginResources resources;
    const QVariantMap hostParams{{"mode", "export"},
                                 {"title", "Club Events"},
                                 {"base", "http://127.0.0.1:9/site/"},
                                 {"location", "/events/"},
                                 {"name", "index.html"}};
};

// The account rows shared by the calendar list and the validation.
struct AccountCase
{
    const char* name;
    QString login;
    QString password;
    int buildNumber;
    const char* result;
};

const AccountCase kAccountCases[] = {
    {"the account's digest", "demo", kPassword, kBuildNumber, "ok"},
    {"wrong password", "demo", QStringLiteral("secret9"), kBuildNumber, "invalid login"},
    {"another account's password", "demo", kOtherPassword, kBuildNumber, "invalid login"},
    {"digest made with another name", "Demo", kPassword, kBuildNumber, "invalid login"},
    {"unknown account", "nobody", kPassword, kBuildNumber, "invalid login"},
    {"older build", "demo", kPassword, 624, "bad build number"},
    {"build after a failed check", "demo", kPassword, 0, "bad build number"},
};

TEST_F(PluginClientTest, CalendarListAnswersEachResult)
{
    const QString endpoint = address(serverkey::calendarListURL);
    for (const AccountCase& c : kAccountCases) {
        const Result<ServiceReply> exchange =
            askService(endpoint, common(c.login, c.password, c.buildNumber), 5.0);
        ASSERT_STREQ(tw::outcomeName(exchange), "readable answer") << c.name << ": " << outcomeName(exchange);
        EXPECT_EQ(exchange->result(), QString(c.result)) << c.name;
        if (exchange->result() == QStringLiteral("ok")) {
            const QVariantList expected{QVariantMap{{"filename", "Work.ics"}}};
            EXPECT_EQ(exchange->answer()->value("calendars").toList(), expected) << c.name;
        } else {
            EXPECT_FALSE(exchange->answer()->contains("calendars")) << c.name;
        }
    }
}

TEST_F(PluginClientTest, ValidationAnswersEachResultAndItsAddressPublishes)
{
    const QString endpoint = address(serverkey::accountURL);
    QString publishURL;
    for (const AccountCase& c : kAccountCases) {
        QMap<QString, QString> params = common(c.login, c.password, c.buildNumber);
        params.insert("action", "validate");
        const Result<ServiceReply> exchange = askService(endpoint, params, 5.0);
        ASSERT_STREQ(tw::outcomeName(exchange), "readable answer") << c.name << ": " << outcomeName(exchange);
        EXPECT_EQ(exchange->result(), QString(c.result)) << c.name;
        if (exchange->result() == QStringLiteral("ok")) {
            publishURL = exchange->answer()->value("publishURL").toString();
            EXPECT_EQ(publishURL.toStdString(), service.base() + "/publish/demo/") << c.name;
            EXPECT_FALSE(exchange->answer()->value("accountID").toString().isEmpty()) << c.name;
        } else {
            EXPECT_FALSE(exchange->answer()->contains("publishURL")) << c.name;
            EXPECT_FALSE(exchange->answer()->contains("accountID")) << c.name;
        }
    }

    // A desktop calendar application publishes under that address with the
    // same credentials, and the plug-in's calendar list then names the file.
    ASSERT_FALSE(publishURL.isEmpty());
    httplib::Client client = service.client();
    client.set_basic_auth("demo", kPassword.toStdString());
    const std::string target = QUrl(publishURL + "Home.ics").path(QUrl::FullyEncoded).toStdString();
    auto put = client.Put(target, kWorkCalendar, "text/calendar");
    ASSERT_TRUE(put);
    EXPECT_EQ(put->status, 201) << put->body;
    const Result<ServiceReply> list =
        askService(address(serverkey::calendarListURL), common("demo", kPassword, kBuildNumber), 5.0);
    ASSERT_EQ(list->result(), QStringLiteral("ok"));
    QStringList names;
    for (const QVariant& entry : list->answer()->value("calendars").toList())
        names << entry.toMap().value("filename").toString();
    names.sort();
    EXPECT_EQ(names, QStringList({"Home.ics", "Work.ics"}));
}

struct FailureCase
{
    const char* name;
    std::function<void(CalendarInfo& record, UploadContext& context)> change;
    std::function<QString()> detail;
};

TEST_F(PluginClientTest, PageUploadCreatesUpdatesAndReportsEachFailure)
{
    QMap<QString, QString> validate = common("demo", kPassword, kBuildNumber);
    validate.insert("action", "validate");
    const Result<ServiceReply> validated = askService(address(serverkey::accountURL), validate, 5.0);
    ASSERT_STREQ(outcomeName(validated), "readable answer");
    const QString accountID = validated->answer()->value("accountID").toString();
    ASSERT_FALSE(accountID.isEmpty());

    // Create: the record takes the page, its script and (only with a feed)
    // its feed address.
    CalendarInfo page;
    for (bool rssActive : {false, true}) {
        SCOPED_TRACE(rssActive ? "with feed" : "without feed");
        CalendarInfo record = pageRecord("demo", rssActive);
        ASSERT_EQ(updateCalendarForMode(record, false, hostParams, uploadContext()), QString(""));
        const QString pageID = recordText(record, key::pageID);
        EXPECT_FALSE(pageID.isEmpty());
        EXPECT_EQ(recordText(record, key::accountID), accountID);
        EXPECT_EQ(recordText(record, key::visitURL).toStdString(),
                  service.base() + "/calendar.js?page=" + pageID.toStdString());
        if (rssActive)
            EXPECT_EQ(recordText(record, key::rssURL).toStdString(),
                      service.base() + "/rss?page=" + pageID.toStdString());
        else
            EXPECT_EQ(recordText(record, key::rssURL), QString(""));
        page = record;
    }

    // Update: the stored page is sent and comes back, with the new settings.
    const QString pageID = recordText(page, key::pageID);
    page.insert(key::calendarDescription, QStringLiteral("Moved to Thursdays"));
    ASSERT_EQ(updateCalendarForMode(page, true, hostParams, uploadContext()), QString(""));
    EXPECT_EQ(recordText(page, key::pageID), pageID);

    // The script address serves the page's calendar with the published
    // event, and the feed address a feed of it.
    auto script = get(recordText(page, key::visitURL) + "&lang=en&main=3&mini=0&year=2026&month=3&preview=0");
    ASSERT_TRUE(script);
    EXPECT_EQ(script->status, 200);
    EXPECT_EQ(script->get_header_value("Content-Type").rfind("application/javascript", 0), 0u);
    EXPECT_NE(script->body.find("Moved to Thursdays"), std::string::npos);
    EXPECT_NE(script->body.find("Chess evening"), std::string::npos);
    auto feed = get(recordText(page, key::rssURL));
    ASSERT_TRUE(feed);
    EXPECT_EQ(feed->status, 200);
    EXPECT_EQ(feed->get_header_value("Content-Type").rfind("application/rss+xml", 0), 0u);
    EXPECT_NE(feed->body.find("<rss version=\"2.0\""), std::string::npos) << feed->body.substr(0, 300);
    EXPECT_NE(feed->body.find("Chess evening"), std::string::npos);

    // A page of the other account, to try an update of it as demo.
    CalendarInfo foreign = pageRecord("other", false);
    ASSERT_EQ(updateCalendarForMode(foreign, false, hostParams, uploadContext(kOtherPassword)), QString(""));

    // What the plug-in reports when the service cannot be reached: the
    // exchange's own description of the refused connection.
    QString refused;
    const FailureCase cases[] = {
        {"wrong password", [](CalendarInfo&, UploadContext& c) { c.password = QStringLiteral("secret9"); },
         [] { return QStringLiteral("invalid login"); }},
        {"build number 0", [](CalendarInfo&, UploadContext& c) { c.buildNumber = 0; },
         [this] { return bundle->localizedString(QStringLiteral("badBuildNumber")); }},
        {"another account's page",
         [&foreign](CalendarInfo& r, UploadContext&) {
             r.insert(key::pageID, recordText(foreign, key::pageID));
         },
         [] { return QStringLiteral("invalid parameters"); }},
        {"made-up page",
         [](CalendarInfo& r, UploadContext&) {
             r.insert(key::pageID, QStringLiteral("0123456789abcdef01234567"));
         },
         [] { return QStringLiteral("invalid parameters"); }},
        {"service stopped",
         [this, &refused](CalendarInfo&, UploadContext& c) {
             service.kill();
             const Result<ServiceReply> e = askService(c.calendarURL, {{"login", "demo"}}, 5.0);
             EXPECT_STREQ(tw::outcomeName(e), "transport error") << outcomeName(e);
             ASSERT_FALSE(e);
             EXPECT_EQ(e.code(), errorCodeOfURLError(URLError::CannotConnectToHost));
             refused = tw::errorText(e.error());
             EXPECT_FALSE(refused.isEmpty());
         },
         [&refused] { return refused.toHtmlEscaped(); }},
    };
    EXPECT_NE(bundle->localizedString(QStringLiteral("badBuildNumber")), QStringLiteral("badBuildNumber"));
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        CalendarInfo record = page;
        UploadContext context = uploadContext();
        c.change(record, context);
        const QString shown = updateCalendarForMode(record, false, hostParams, context);
        EXPECT_EQ(shown, uploadFailureBlock(*bundle, c.detail()));
        for (const QString* k : {&key::accountID, &key::visitURL, &key::pageID, &key::rssURL})
            EXPECT_EQ(record.value(*k), QString("")) << k->toStdString();
    }
}

} // namespace
