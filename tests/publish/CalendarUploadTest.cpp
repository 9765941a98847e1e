// The settings upload against a real loopback peer: every parameter of a
// create and an update, the account checks, and each failure with its block.
#include "plugin/publish/CalendarUpload.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "plugin/publish/TWStrings.h"
#include "support/LoopbackPeer.h"
#include "support/QtPrinting.h"

#include <gtest/gtest.h>

using namespace tw;
using tw::test::LoopbackPeer;

namespace {

// 5 March 2008, 09:07:03 in Paris, winter time.
class FixedClock final : public Clock
{
public:
    // The moment is built in the clock's own zone, so it stands for 08:07:03 UTC. Because the zone
    // is on winter time on that date, the create test can expect an offset of 3600 seconds and a
    // daylight saving flag of 0.
    QDateTime now() const override { return QDateTime(QDate(2008, 3, 5), QTime(9, 7, 3), timeZone()); }
    QTimeZone timeZone() const override { return QTimeZone("Europe/Paris"); }
};

// Each test gets its own fixture, so record, params and context start fresh. upload() hands all
// three to the code under test, the peer keeps what arrived, and the service's answer is then read
// back from record.
class CalendarUploadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The language and the clock are fixed before the record is filled, so a default that
        // depends on either comes out the same on each machine.
        qputenv("LANGUAGE", "en");
        // setClock returns the clock that was installed until now; it is kept because TearDown has
        // to put it back.
        m_previousClock = setClock(&m_clock);
        record = firstRunDefaults(bundle);
        checkForMissingKeys(record, bundle);
        // The two names go in after the defaults and the missing-key pass, so neither step can
        // replace them.
        record.insert(key::accountName, QStringLiteral("chessclub"));
        record.insert(key::calendarName, QStringLiteral("Tournaments"));
        context.password = QStringLiteral("secret1");
        context.calendarURL = peer.url(QStringLiteral("/service/calendar"));
        context.buildNumber = 625;
        // The context holds only a pointer. The bundle is a fixture member declared before
        // context, so it outlives it.
        context.bundle = &bundle;
        // Two seconds is ample for a loopback answer. The failure test lowers the value, because
        // one of its rows waits for the whole deadline.
        context.timeoutInterval = 2.0;
    }
    void TearDown() override
    {
        // This must happen before the fixture is destroyed: m_clock is a member, and the global
        // clock pointer would otherwise refer to a dead object in the next test.
        setClock(m_previousClock);
        qunsetenv("LANGUAGE");
    }

    // An empty result means success; otherwise the result is the text to show. The call also
    // changes record, storing or emptying the service's values, so two calls in a row are not
    // independent.
    QString upload(bool preview = false) { return updateCalendarForMode(record, preview, params, context); }
    // Needs at least one recorded request, since last() on an empty list is not allowed. The form
    // decoding removes one level of percent escaping, so a value that was escaped beforehand still
    // shows its own escapes here.
    QMap<QString, QString> lastForm() const { return peer.requests().last().formFields(); }
    QString block(const QString& detail) const { return uploadFailureBlock(bundle, detail); }
    QString loc(const char* k) const { return bundle.localizedString(QString::fromLatin1(k)); }
    // A complete successful answer. Its visitURL carries a query because the upload rejects one
    // without it; tests that need a defective answer start from this map and change a single
    // entry.
    static QVariantMap okAnswer()
    {
        return {{"result", "ok"},
                {"accountID", "A17"},
                {"pageID", "p-1"},
                {"visitURL", "http://svc/calendar.js?page=p-1"},
                {"rssURL", "http://svc/rss?page=p-1"}};
    }
    void expectServiceValuesEmptied()
    {
        // Pointers to the keys are looped over, so that a failure message can name the key whose
        // value survived.
        for (const QString* k : {&key::accountID, &key::visitURL, &key::pageID, &key::rssURL})
            EXPECT_EQ(record.value(*k), QString("")) << k->toStdString();
    }

    FixedClock m_clock;
    Clock* m_previousClock = nullptr;
    Bundle bundle{QStringLiteral(TW_BUNDLE_DIR)};
    LoopbackPeer peer;
    CalendarInfo record;
    UploadContext context;
    QVariantMap params{{"mode", "export"},
                       {"title", "Club Events"},
                       {"base", "http://example.org/my site/"},
                       {"location", "/events/"},
                       {"name", "index.html"}};
};

TEST_F(CalendarUploadTest, CreateSendsEveryParameterThenUpdateSendsThePageID)
{
    peer.answerWith(LoopbackPeer::Response::xmlPlist(okAnswer()));
    // The fresh record has no page ID yet, which is what makes this first upload a create.
    ASSERT_EQ(upload(), QString(""));
    ASSERT_EQ(peer.requestCount(), 1);
    EXPECT_EQ(peer.requests().at(0).method, "POST");
    EXPECT_EQ(peer.requests().at(0).path, "/service/calendar");

    // The whole map is compared, so a parameter that is missing, renamed or added fails the test
    // just as a wrong value does. weekStart is worked out from the record because its default is
    // not fixed here: a stored 1 is sent as 2, anything else as 1. The password travels as a
    // digest made from account and password together, so changing either changes the expected
    // text.
    const QMap<QString, QString> expected = {
        {"action", "create"},
        {"login", "chessclub"},
        {"password", TWStrings::makeDigestFromAccount("chessclub", "secret1")},
        {"pluginBuildNumber", "625"},
        {"pageID", ""},
        {"pageTitle", "Club Events"},
        // Escaped once by the upload; the form decoding above undoes only the second escaping.
        {"pageURL", "http://example.org/my%20site/events/index.html"},
        {"baseURL", "http://example.org/my%20site/"},
        {"preview", "0"},
        {"calendarName", "Tournaments"},
        {"calendarLanguage", loc("defaultLanguage")},
        {"description", ""},
        {"descriptionIsHTML", "0"},
        {"spotColor", "#eeb54d"},
        {"weekNumbersHeader", "Sem."},
        {"showWeekNumbers", "0"},
        {"weekStart", recordInt(record, key::weekStart) == 1 ? "2" : "1"},
        {"shortWeekdayNames", "0"},
        {"tooltipInfo", "0"},
        {"showURL", "0"},
        {"urlTarget", ""},
        {"defaultURLParams", ""},
        {"hideEventTitle", "0"},
        {"defaultEventTitle", ""},
        {"authorizeMonthCalendarView", "1"},
        {"authorizeMonthListView", "1"},
        {"firstView", "monthCalendarView"},
        {"rssActive", "0"},
        {"rssRepeat", "0"},
        {"rssPastNumber", "2"},
        {"rssPastInterval", "event"},
        {"rssNextNumber", "10"},
        {"rssNextInterval", "event"},
        {"rssIncludeInfo", "0"},
        {"rssIncludeURL", "0"},
        {"rssLabel", loc("rssDefaultLabel")},
        {"rssLabelIsHTML", "0"},
        {"webcalActive", "0"},
        {"webcalLabel", loc("webcalDefaultLabel")},
        {"webcalLabelIsHTML", "0"},
        {"timeZoneName", "Europe/Paris"},
        {"timeZoneAbbreviation", QTimeZone("Europe/Paris").abbreviation(m_clock.now())},
        {"timeZoneSecondsFromGMT", "3600"},
        {"timeZoneIsDaylightSavingTime", "0"},
    };
    EXPECT_EQ(lastForm(), expected);
    // On the wire the page address is escaped twice.
    EXPECT_TRUE(
        peer.requests().at(0).body.contains("pageURL=http://example.org/my%2520site/events/index.html"));

    // The upload copies the four service values from the answer into the record. The page ID
    // matters most, since the next upload looks at it to choose its action.
    EXPECT_EQ(record.value(key::pageID), QStringLiteral("p-1"));
    EXPECT_EQ(record.value(key::visitURL), QStringLiteral("http://svc/calendar.js?page=p-1"));
    EXPECT_EQ(record.value(key::accountID), QStringLiteral("A17"));
    EXPECT_EQ(record.value(key::rssURL), QStringLiteral("http://svc/rss?page=p-1"));

    // The same record is used again without touching it: the stored p-1 alone turns the action
    // into an update, and the preview argument turns the flag from 0 into 1.
    ASSERT_EQ(upload(true), QString(""));
    EXPECT_EQ(lastForm().value("action"), QStringLiteral("update"));
    EXPECT_EQ(lastForm().value("pageID"), QStringLiteral("p-1"));
    EXPECT_EQ(lastForm().value("preview"), QStringLiteral("1"));
}

TEST_F(CalendarUploadTest, SettingsAreSentAsTheirWireValues)
{
    // One row changes one setting and names the one form parameter that has to follow. An invalid
    // QVariant as the value stands for a key that is absent from the record.
    struct Case
    {
        const char* name;
        const QString* recordKey;
        QVariant value;
        const char* parameter;
        const char* sent;
    };
    // The third rows of weekStart and firstView hold a value outside the two known ones and fall
    // back to the same text as 0. In the last row each colour part is multiplied by 256, cut to a
    // whole number and capped at 255: 0.1 gives 25, which is 19 in hex, 0.5 gives 128, which is
    // 80, and 1.0 gives ff.
    const Case cases[] = {
        {"weekStart 0", &key::weekStart, 0, "weekStart", "1"},
        {"weekStart 1", &key::weekStart, 1, "weekStart", "2"},
        {"weekStart 2", &key::weekStart, 2, "weekStart", "1"},
        {"firstView 0", &key::firstView, 0, "firstView", "monthCalendarView"},
        {"firstView 1", &key::firstView, 1, "firstView", "monthListView"},
        {"firstView 2", &key::firstView, 2, "firstView", "monthCalendarView"},
        {"new window on", &key::URLOpenNewWindow, 1, "urlTarget", "_blank"},
        {"new window off", &key::URLOpenNewWindow, false, "urlTarget", ""},
        {"flag written as an integer", &key::showWeekNumbers, 1, "showWeekNumbers", "1"},
        {"missing text", &key::calendarDescription, QVariant(), "description", ""},
        {"missing number", &key::rssPastNumber, QVariant(), "rssPastNumber", "0"},
        {"missing colour", &key::spotColor, QVariant(), "spotColor", "#eeb54d"},
        {"colour", &key::spotColor, archiveColor({0.1f, 0.5f, 1.0f, 1.0f}), "spotColor", "#1980ff"},
    };
    peer.answerWith(LoopbackPeer::Response::xmlPlist(okAnswer()));
    for (const Case& c : cases) {
        // The copy is taken before the upload writes into the record. Restoring it afterwards
        // undoes both the changed setting and the stored page ID, so each row begins from the same
        // state.
        CalendarInfo saved = record;
        if (c.value.isValid())
            record.insert(*c.recordKey, c.value);
        else
            record.remove(*c.recordKey);
        ASSERT_EQ(upload(), QString("")) << c.name;
        EXPECT_EQ(lastForm().value(QString::fromLatin1(c.parameter)), QString::fromUtf8(c.sent)) << c.name;
        record = saved;
    }
    // Page title and base address come from params and not from the record, so their absence is
    // tested apart from the table. Both must still be sent, as empty text.
    params.remove(QStringLiteral("title"));
    params.remove(QStringLiteral("base"));
    ASSERT_EQ(upload(), QString(""));
    EXPECT_EQ(lastForm().value("pageTitle"), QString("")) << "no title";
    EXPECT_EQ(lastForm().value("baseURL"), QString("")) << "no base";
}

// The local checks run before any request is made, so a rejected row is proved by two things: the
// message returned and a peer that saw nothing.
TEST_F(CalendarUploadTest, AccountChecksSendNothing)
{
    struct Case
    {
        const char* account;
        const char* password;
        const char* key; // null: passes
    };
    // The rows sit on both sides of each limit: an account name needs three characters ("ab"
    // fails, "abc" passes) and a password six ("12345" fails, "123456" passes). When both are
    // empty the welcome text is shown instead of the account error.
    const Case cases[] = {
        {"", "", "welcomeError"},
        {"", "secret1", "invalidAccountError"},
        {"ab", "secret1", "invalidAccountError"},
        {"abc", "secret1", nullptr},
        {"abc", "12345", "invalidPasswordError"},
        {"abc", "123456", nullptr},
    };
    peer.answerWith(LoopbackPeer::Response::xmlPlist(okAnswer()));
    for (const Case& c : cases) {
        // Without this the count would include the requests of earlier passing rows.
        peer.clearRequests();
        record.insert(key::accountName, QString::fromUtf8(c.account));
        // A passing row stores p-1 in the record; emptying it keeps each row a first upload.
        record.insert(key::pageID, QString(""));
        context.password = QString::fromUtf8(c.password);
        const QString result = upload();
        if (c.key) {
            // These messages come back as plain localized text. They are compared without block(),
            // which is used for failures that happen after the checks.
            EXPECT_EQ(result, loc(c.key)) << c.account << "/" << c.password;
            EXPECT_EQ(peer.requestCount(), 0) << c.account << "/" << c.password;
        } else {
            EXPECT_EQ(result, QString("")) << c.account << "/" << c.password;
            EXPECT_EQ(peer.requestCount(), 1);
        }
    }
}

// Failures of very different kinds must end the same way: a block with a detail text, and a record
// without service values. The rows cover silence, unreadable bodies, a wrong structure and a
// result other than "ok".
TEST_F(CalendarUploadTest, EveryFailureShowsItsBlockAndEmptiesTheServiceValues)
{
    using Response = LoopbackPeer::Response;
    struct Case
    {
        const char* name;
        Response answer;
        // The text expected inside the block, already escaped for HTML. It is either a localized
        // message or the result text the service sent.
        QString detail;
    };
    // Two localized details have a cause of their own: no answer in time, and the result "bad
    // build number". Answers that cannot be read as a dictionary with a result share the
    // unknown-error text. Other results are shown as they came, with markup escaped, so "<b>"
    // appears as "&lt;b&gt;".
    const Case cases[] = {
        {"no answer before the deadline", Response::neverAnswer(), loc("serverDownMessage")},
        {"empty answer", Response::empty(), loc("unknownErrorMessage")},
        {"an HTML error page", Response::htmlErrorPage(500), loc("unknownErrorMessage")},
        {"garbage", Response::bytes("\x01\x02garbage"), loc("unknownErrorMessage")},
        {"not a dictionary", Response::xmlPlist(QVariantList{"ok"}), loc("unknownErrorMessage")},
        {"no result", Response::xmlPlist(QVariantMap{{"pageID", "x"}}), loc("unknownErrorMessage")},
        {"bad build number", Response::xmlPlist(QVariantMap{{"result", "bad build number"}}),
         loc("badBuildNumber")},
        {"invalid login", Response::xmlPlist(QVariantMap{{"result", "invalid login"}}), "invalid login"},
        {"invalid parameters", Response::xmlPlist(QVariantMap{{"result", "invalid parameters"}}),
         "invalid parameters"},
        {"markup in the result", Response::xmlPlist(QVariantMap{{"result", "<b>down</b> & \"out\""}}),
         "&lt;b&gt;down&lt;/b&gt; &amp; &quot;out&quot;"},
    };
    // The first row waits until the deadline passes, so a shorter one keeps the test quick.
    context.timeoutInterval = 0.5;
    for (const Case& c : cases) {
        // The values are refilled in each round because the round before has emptied them. A
        // filled page ID also makes the upload an update, which is checked below.
        record.insert(key::pageID, QStringLiteral("p-9"));
        record.insert(key::visitURL, QStringLiteral("v"));
        record.insert(key::accountID, QStringLiteral("a"));
        record.insert(key::rssURL, QStringLiteral("r"));
        peer.answerWith(c.answer);
        EXPECT_EQ(upload(), block(c.detail)) << c.name;
        // The comparison above builds its expected text with uploadFailureBlock itself, so a
        // changed layout would pass unnoticed. This line checks the opening markup and the heading
        // independently.
        EXPECT_TRUE(block(c.detail).startsWith(QStringLiteral("<div class=\"tidewellError\"><p>") +
                                               loc("calendarUpdateError") + QStringLiteral("</p><p>")));
        expectServiceValuesEmptied();
        // The peer has recorded the request even in the row where it never answers.
        EXPECT_EQ(lastForm().value("action"), QStringLiteral("update")) << c.name;
    }
    // After a failure the next upload is a create again.
    peer.answerWith(Response::xmlPlist(okAnswer()));
    EXPECT_EQ(upload(), QString(""));
    EXPECT_EQ(lastForm().value("action"), QStringLiteral("create"));
}

TEST_F(CalendarUploadTest, ARefusedConnectionShowsTheTransportsDescription)
{
    context.calendarURL =
        QStringLiteral("http://127.0.0.1:%1/service/calendar").arg(LoopbackPeer::closedPort());
    // Nothing listens on the port, so the peer has no request to look at and only the returned
    // text can be checked.
    const QString result = upload();
    // The transport's wording depends on the system, so only the fixed start of the block is
    // compared.
    EXPECT_TRUE(result.startsWith(QStringLiteral("<div class=\"tidewellError\"><p>")))
        << result.toStdString();
    // An empty detail would leave an empty last paragraph; its absence shows that some description
    // was filled in.
    EXPECT_FALSE(result.endsWith(QStringLiteral("<p></p></div>"))) << "the description is shown";
    expectServiceValuesEmptied();
}

TEST_F(CalendarUploadTest, AnOkAnswerWithoutValuesRemovesThem)
{
    peer.answerWith(LoopbackPeer::Response::xmlPlist(
        QVariantMap{{"result", "ok"}, {"pageID", "p-2"}, {"visitURL", "http://svc/calendar.js?page=p-2"}}));
    // An old value is planted so that its removal can be seen. The answer has neither accountID
    // nor rssURL.
    record.insert(key::accountID, QStringLiteral("old"));
    ASSERT_EQ(upload(), QString(""));
    EXPECT_EQ(record.value(key::pageID), QStringLiteral("p-2"));
    EXPECT_EQ(record.value(key::visitURL), QStringLiteral("http://svc/calendar.js?page=p-2"));
    // The old account ID must be gone altogether and not merely be emptied, which is why contains
    // is asked instead of comparing the value.
    EXPECT_FALSE(record.contains(key::accountID));
    EXPECT_EQ(record.value(key::rssURL), QString(""));
}

// The result is "ok" in each answer here, so the visit address alone decides the outcome. It has
// to be text, an absolute web address and have a query, because the page's script address is made
// by appending more parameters to it.
TEST_F(CalendarUploadTest, AnOkAnswerWithoutAUsableVisitURLIsAFailure)
{
    const QVariant unusable[] = {
        QVariant(),                                    // missing
        QVariant(qint64(5)),                           // not text
        QVariant(QString("")),                         // empty
        QVariant(QString("&lang=en")),                 // no address at all
        QVariant(QString("/calendar.js?page=p-1")),    // relative
        QVariant(QString("javascript:alert(1)")),      // not a web address
        QVariant(QString("http://svc/calendar.js")),   // no query to append to
        QVariant(QVariantList{"http://svc/c.js?p=1"}), // not text
    };
    for (const QVariant& visit : unusable) {
        SCOPED_TRACE(visit.toString().toStdString());
        QVariantMap answer = okAnswer();
        answer.remove("visitURL");
        // The invalid first entry leaves the key out of the answer; the others put an unsuitable
        // value in its place.
        if (visit.isValid())
            answer.insert("visitURL", visit);
        peer.answerWith(LoopbackPeer::Response::xmlPlist(answer));
        // The record starts with a working page, whose address would itself be acceptable. Finding
        // it empty afterwards shows that the upload did not fall back on the old values.
        record.insert(key::pageID, QStringLiteral("p-9"));
        record.insert(key::visitURL, QStringLiteral("http://svc/old.js?page=p-9"));
        EXPECT_EQ(upload(), block(loc("unknownErrorMessage")));
        expectServiceValuesEmptied();
    }
}

} // namespace
