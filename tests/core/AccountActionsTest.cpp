// The account section and the calendar menu, driven through the real view as
// the author would, against a loopback service.
#include "platform/Bundle.h"
#include "platform/PropertyList.h"
#include "plugin/Tidewell.h"
#include "plugin/TidewellClass.h"
#include "plugin/editor/SettingsEditor.h"
#include "plugin/publish/TWStrings.h"
#include "support/LogCapture.h"
#include "support/LoopbackPeer.h"
#include "support/PluginFixture.h"
#include "support/QtPrinting.h"
#include "support/RecordingAlertPresenter.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <gtest/gtest.h>

using namespace tw;
using tw::test::LoopbackPeer;
using Response = LoopbackPeer::Response;

namespace {

// Works the settings view's controls by name and checks the alerts shown, the values stored, the
// requests sent and the change notices given to the host. SetUp writes the peer's addresses into
// the bundle, initialises the class from it and then makes the page. A test sets the peer's
// answer, triggers a control and reads the results straight away, so an action has to be complete
// when the click or menu signal returns. Alerts, log, requests and the change count pile up over a
// test, which is why loops clear them or compare with a value taken before.
class AccountActionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(world.isValid());
        const QVariantMap serverInfo{{"TWAccountURL", peer.url("/service/account")},
                                     {"TWCalendarListURL", peer.url("/service/calendars")}};
        // The addresses have to be on disk before initializeClass runs. A test that needs other
        // addresses rewrites the file and initialises a second class.
        world.writeResource("ServerInfo.plist", xmlPropertyList(serverInfo));
        ASSERT_TRUE(pluginClass.initializeClass(world.bundlePath()));
        page = std::make_unique<Tidewell>(pluginClass);
        page->setChangeHandler([this] { ++changes; });
        // Writing straight into the record does not reach the change handler: the tests still
        // expect the count to start from 0, although the handler is already set here.
        page->calendarInfo().insert(key::useKeyChain, false);
        alerts.clear();
    }
    // Callers use the result without a check, so both the name and the type have to match an
    // outlet of the view.
    template <typename T> T* control(const char* name)
    {
        return page->settingsView()->outlet<T>(QString::fromLatin1(name));
    }
    // QLineEdit::setText does not emit editingFinished, so a handler waiting for the end of
    // editing stays quiet and the click starts the validation. A click on a disabled button would
    // do nothing.
    void validate(const QString& user, const QString& password)
    {
        control<QLineEdit>("usernameField")->setText(user);
        control<QLineEdit>("passwordField")->setText(password);
        control<QAbstractButton>("validateAccountButton")->click();
    }
    void chooseMenuItem(int index)
    {
        auto* menu = control<QComboBox>("calendarMenu");
        menu->setCurrentIndex(index);
        // Qt emits activated only when a user picks an entry, not from setCurrentIndex, so the
        // signal is sent by hand. It also goes out when the index was already current.
        emit menu->activated(index);
    }
    // The refresh command is the last entry. Its index is worked out at each call, because the
    // number of calendars before it changes.
    void refresh() { chooseMenuItem(control<QComboBox>("calendarMenu")->count() - 1); }
    QStringList menuItems()
    {
        QStringList items;
        auto* menu = control<QComboBox>("calendarMenu");
        for (int i = 0; i < menu->count(); ++i)
            items.append(menu->itemText(i));
        return items;
    }
    QString loc(const char* k) { return pluginClass.pluginBundle()->localizedString(QString::fromLatin1(k)); }
    // Gives an empty string when nothing was shown, so a missing alert fails the comparison and
    // last() is not called on an empty list.
    QString lastAlertTitle() { return alerts.alerts().isEmpty() ? QString() : alerts.alerts().last().title; }

    // Members are destroyed in reverse order: the page goes first, then the class it was built
    // from, and the peer, log, recorder and world after them.
    twtest::PluginWorld world;
    tw::test::RecordingAlertPresenter alerts;
    tw::test::LogCapture log;
    LoopbackPeer peer;
    TidewellClass pluginClass;
    std::unique_ptr<Tidewell> page;
    int changes = 0;
};

TEST_F(AccountActionsTest, LocalChecksStopBeforeAnyRequest)
{
    struct Case
    {
        const char* user;
        const char* password;
        const char* alert;
        const char* fieldAfter;
    };
    // Five characters are too few, while the six of "abc123" pass in the last row. A capital, a
    // space and an accented letter are each refused. "A-b" is lowercased and loses its hyphen, so
    // the field then shows "ab".
    const Case cases[] = {
        {"chessclub", "abc12", "passwordTooShortTitle", "chessclub"},
        {"chessclub", "Abc123", "badCharInPasswordTitle", "chessclub"},
        {"chessclub", "abc 123", "badCharInPasswordTitle", "chessclub"},
        {"chessclub", "abcdé1", "badCharInPasswordTitle", "chessclub"},
        {"A-b", "abc123", "accountTooShortTitle", "ab"},
    };
    for (const Case& c : cases) {
        alerts.clear();
        // The accented letter takes two bytes in the literal; fromUtf8 turns them back into one
        // character.
        validate(QString::fromUtf8(c.user), QString::fromUtf8(c.password));
        EXPECT_EQ(lastAlertTitle(), loc(c.alert)) << c.user << "/" << c.password;
        EXPECT_EQ(alerts.alerts().last().style, AlertStyle::Critical);
        EXPECT_EQ(alerts.beepCount(), 1);
        EXPECT_EQ(control<QLineEdit>("usernameField")->text(), QString::fromUtf8(c.fieldAfter));
        EXPECT_EQ(page->calendarInfo().value(key::accountName), QString("")) << "nothing taken over";
    }
    // Checked after the loop, so the zero covers the rows together: a refused entry neither
    // reaches the service nor tells the host.
    EXPECT_EQ(peer.requestCount(), 0);
    EXPECT_EQ(changes, 0);
}

// Sends five failing answers and then a good one through the same page, so the end also shows that
// a refused account can be validated later. The publish address stays empty until the good answer
// brings it.
TEST_F(AccountActionsTest, ValidationOutcomes)
{
    struct Case
    {
        const char* name;
        Response answer;
        const char* alertTitle; // localized key
        QString message;        // checked when given
    };
    const Case cases[] = {
        {"invalid login",
         Response::xmlPlist(QVariantMap{{"result", "invalid login"}}),
         "badValidationTitle",
         {}},
        {"bad build number",
         Response::xmlPlist(QVariantMap{{"result", "bad build number"}}),
         "badBuildNumberTitle",
         {}},
        {"invalid parameters", Response::xmlPlist(QVariantMap{{"result", "invalid parameters"}}),
         "internalServerErrorTitle", "invalid parameters"},
        {"empty answer", Response::empty(), "unknownErrorTitle", {}},
        {"unreadable answer", Response::htmlErrorPage(500), "unknownErrorTitle", {}},
    };
    for (const Case& c : cases) {
        alerts.clear();
        peer.answerWith(c.answer);
        const int before = changes;
        // The typed name is cleaned before use: "Chess Club" becomes "chessclub", which is what
        // the record has to hold below.
        validate("Chess Club", "abc123");
        EXPECT_EQ(lastAlertTitle(), loc(c.alertTitle)) << c.name;
        if (!c.message.isEmpty()) {
            EXPECT_EQ(alerts.alerts().last().message, c.message) << c.name;
        }
        // The name and password stay taken over, and the host hears of it.
        EXPECT_EQ(page->calendarInfo().value(key::accountName), QStringLiteral("chessclub")) << c.name;
        EXPECT_EQ(page->passwordStorage().password(), QStringLiteral("abc123"));
        EXPECT_EQ(changes, before + 1) << c.name;
        EXPECT_TRUE(page->calendarInfo().value(key::publishURL).toString().isEmpty()) << c.name;
    }
    EXPECT_TRUE(log.contains(QStringLiteral("Tidewell Server returned \"invalid login\"")));
    EXPECT_TRUE(log.contains(QStringLiteral("Tidewell: unknown error validating account (error is nil).")));

    alerts.clear();
    peer.answerWith(Response::xmlPlist(QVariantMap{
        {"result", "ok"}, {"publishURL", "http://svc/publish/chessclub/"}, {"accountID", "A17"}}));
    const int before = changes;
    validate("chessclub", "abc123");
    const auto form = peer.requests().last().formFields();
    EXPECT_EQ(form.value("action"), QStringLiteral("validate"));
    // The form carries a digest made from account and password together in place of the typed
    // password. The expected value comes from the same function, so this checks what is sent, not
    // how the digest is computed.
    EXPECT_EQ(form.value("password"), TWStrings::makeDigestFromAccount("chessclub", "abc123"));
    EXPECT_EQ(lastAlertTitle(), loc("goodValidationTitle"));
    EXPECT_EQ(alerts.beepCount(), 0);
    EXPECT_EQ(control<QLineEdit>("URLField")->text(), QStringLiteral("http://svc/publish/chessclub/"));
    EXPECT_EQ(page->calendarInfo().value(key::accountID), QStringLiteral("A17"));
    EXPECT_EQ(changes, before + 2) << "told once for the answer and once for the action";
}

TEST_F(AccountActionsTest, NoAnswerIsTheServerDownAlert)
{
    peer.answerWith(Response::neverAnswer());
    world.writeResource(
        "ServerInfo.plist",
        xmlPropertyList(QVariantMap{
            {"TWAccountURL", QStringLiteral("http://127.0.0.1:%1/x").arg(LoopbackPeer::closedPort())}}));
    // The fixture's class was initialised before the file was rewritten, so a new class and page
    // are made to use the closed port. The helpers act on the fixture's page, hence the direct
    // outlet calls below.
    TidewellClass cls;
    ASSERT_TRUE(cls.initializeClass(world.bundlePath()));
    Tidewell refused(cls);
    alerts.clear();
    refused.settingsView()->outlet<QLineEdit>("usernameField")->setText("chessclub");
    refused.settingsView()->outlet<QLineEdit>("passwordField")->setText("abc123");
    refused.settingsView()->outlet<QAbstractButton>("validateAccountButton")->click();
    EXPECT_EQ(lastAlertTitle(), loc("connectionErrorTitle"))
        << "a refused connection shows the system's text";
    EXPECT_TRUE(log.contains(QStringLiteral("error validating account: ")));
}

TEST_F(AccountActionsTest, RefreshRebuildsTheMenuAndKeepsTheChosenCalendar)
{
    page->calendarInfo().insert(key::calendarName, QStringLiteral("Work"));
    // The peer keeps giving this answer until it gets another one; the second refresh below relies
    // on that.
    peer.answerWith(Response::xmlPlist(QVariantMap{
        {"result", "ok"},
        {"calendars",
         QVariantList{QVariantMap{{"filename", "Home.ics"}}, QVariantMap{{"filename", "Work.ics"}},
                      QVariantMap{{"filename", "Team.Meetings.ics"}}, QVariantMap{{"nofile", 1}}}}}));
    // The last two entries survive each rebuild. They are taken from the menu beforehand, so the
    // test need not know their texts.
    const QStringList fixed = menuItems().mid(menuItems().size() - 2);
    refresh();
    // Only the last suffix is dropped, so "Team.Meetings.ics" keeps its inner dot, and the entry
    // without a filename is left out. "Work" therefore sits at index 1.
    EXPECT_EQ(menuItems(), (QStringList{"Home", "Work", "Team.Meetings"} + fixed));
    EXPECT_EQ(control<QComboBox>("calendarMenu")->currentIndex(), 1);
    EXPECT_EQ(page->calendarInfo().value(key::calendarName), QStringLiteral("Work"));
    EXPECT_EQ(page->calendarList(), (QStringList{"Home", "Work", "Team.Meetings"}));
    EXPECT_EQ(changes, 1);

    chooseMenuItem(2);
    EXPECT_EQ(page->calendarInfo().value(key::calendarName), QStringLiteral("Team.Meetings"));

    // A name the account no longer has: the first calendar is chosen.
    page->calendarInfo().insert(key::calendarName, QStringLiteral("work"));
    // Names are matched with regard to case: "work" does not find "Work", and the choice falls
    // back to index 0.
    refresh();
    EXPECT_EQ(page->calendarInfo().value(key::calendarName), QStringLiteral("Home"));

    // No calendar at all.
    peer.answerWith(Response::xmlPlist(QVariantMap{{"result", "ok"}, {"calendars", QVariantList{}}}));
    alerts.clear();
    refresh();
    EXPECT_EQ(lastAlertTitle(), loc("noCalendarTitle"));
    EXPECT_EQ(menuItems(), (QStringList{loc("noCalendar")} + fixed));
    // The placeholder's localized text is also stored as the calendar name, so the record is not
    // left empty.
    EXPECT_EQ(page->calendarInfo().value(key::calendarName), loc("noCalendar"));
}

TEST_F(AccountActionsTest, RefusedRefreshesAlertAndChangeNothing)
{
    // Fills the menu without a request, giving the refusals a known state to preserve.
    page->editor()->fillCalendarMenu({"Home", "Work"}, "Work");
    page->calendarInfo().insert(key::calendarName, QStringLiteral("Work"));
    struct Case
    {
        const char* name;
        Response answer;
        const char* message; // null: no alert
    };
    const Case cases[] = {
        {"ok without calendars", Response::xmlPlist(QVariantMap{{"result", "ok"}}), "badCalListError"},
        {"bad build number", Response::xmlPlist(QVariantMap{{"result", "bad build number"}}),
         "badCalBadBuildNumber"},
        {"invalid login", Response::xmlPlist(QVariantMap{{"result", "invalid login"}}), "badCalInvalidLogin"},
        {"invalid parameters", Response::xmlPlist(QVariantMap{{"result", "invalid parameters"}}),
         "badCalInvalidParameters"},
        {"another result", Response::xmlPlist(QVariantMap{{"result", "maintenance"}}), nullptr},
        {"empty answer", Response::empty(), nullptr},
    };
    for (const Case& c : cases) {
        alerts.clear();
        peer.answerWith(c.answer);
        // Each choice of the command asks again, whatever the last one left.
        const int requests = peer.requestCount();
        refresh();
        EXPECT_EQ(peer.requestCount(), requests + 1) << c.name;
        // chooseMenuItem leaves the menu on the refresh command. The page has to move it off
        // again, or the command would stand there as the chosen calendar.
        EXPECT_NE(control<QComboBox>("calendarMenu")->currentIndex(), menuItems().size() - 1) << c.name;
        if (c.message) {
            // An assertion that ends the test, because at(0) below needs an entry to read.
            ASSERT_EQ(alerts.alertCount(), 1) << c.name;
            EXPECT_EQ(alerts.alerts().at(0).title, loc("badCalListResponse")) << c.name;
            EXPECT_EQ(alerts.alerts().at(0).message, loc(c.message)) << c.name;
        } else {
            EXPECT_EQ(alerts.alertCount(), 0) << c.name;
        }
        EXPECT_EQ(menuItems().mid(0, 2), (QStringList{"Home", "Work"})) << c.name;
        EXPECT_EQ(page->calendarInfo().value(key::calendarName), QStringLiteral("Work")) << c.name;
    }
    EXPECT_EQ(changes, 0);
}

} // namespace
