// The account section and the calendar menu, driven through the real view as
// the author would, against a loopback service.
#include "platform/Bundle.h"
#include "platform/PropertyList.h"
#include "plugin/Tidewell.h"
#include "plugin/TidewellClass.h"
#include "plugin/editor/SettingsEditor.h"
#include "plugin/publish/TWStrings.h"
#include "support/EmptyNetwork.h"
#include "support/LogCapture.h"
#include "support/LoopbackPeer.h"
#include "support/PluginFixture.h"
#include "support/QtPrinting.h"
#include "support/RecordingAlertPresenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tw;
using tw::test::LoopbackPeer;
using Response = LoopbackPeer::Response;

namespace {

// Drives one plug-in page inside the test process: helpers fill in fields, press the button or
// pick a menu item, and the tests then read the alerts, the page's calendarInfo, the count of
// change notices and the requests the loopback peer received. The peer's answer has to be set
// before the action, since an action returns when its exchange is over. Alerts, requests, log and
// changes pile up during a test, so they are cleared or compared with an earlier count. Tests that
// need other service addresses write ServerInfo.plist anew and initialize a second TidewellClass.
class AccountActionsTest : public ::testing::Test
{
protected:
    // The service addresses are written into the bundle before initializeClass is given its path.
    // The change handler is set once the page exists, so changes counts nothing from its
    // construction.
    void SetUp() override
    {
        ASSERT_TRUE(world.isValid());
        const QVariantMap serverInfo{{"TWAccountURL", peer.url("/service/account")},
                                     {"TWCalendarListURL", peer.url("/service/calendars")}};
        world.writeResource("ServerInfo.plist", xmlPropertyList(serverInfo));
        ASSERT_TRUE(pluginClass.initializeClass(world.bundlePath()));
        page = std::make_unique<Tidewell>(pluginClass);
        page->setChangeHandler([this] { ++changes; });
        page->calendarInfo().insert(key::useKeyChain, false);
        // Drops alerts raised while the page was made, such as a first-run greeting, so that the
        // tests count their own.
        alerts.clear();
    }
    // Finds a control of the fixture's page by its outlet name. Callers mostly use the result at
    // once, so name and type must both match the view.
    template <typename T> T* control(const char* name)
    {
        return page->settingsView()->outlet<T>(QString::fromLatin1(name));
    }
    // click() runs the connected code before it returns, and the exchange with the service is over
    // by then, so callers check results on the next line. Qt ignores click() on a disabled button,
    // so the button must be enabled again after an earlier exchange.
    void validate(const QString& user, const QString& password)
    {
        control<QLineEdit>("usernameField")->setText(user);
        control<QLineEdit>("passwordField")->setText(password);
        control<QAbstractButton>("validateAccountButton")->click();
    }
    // A combo box does not emit activated when code changes its index, only when a user picks an
    // item, so the signal is sent by hand after the index is set, as in a real choice.
    void chooseMenuItem(int index)
    {
        auto* menu = control<QComboBox>("calendarMenu");
        menu->setCurrentIndex(index);
        emit menu->activated(index);
    }
    // The refresh command is the last item, wherever that is: with three calendars and the two
    // fixed items it has index 4.
    void refresh() { chooseMenuItem(control<QComboBox>("calendarMenu")->count() - 1); }
    QStringList menuItems()
    {
        QStringList items;
        auto* menu = control<QComboBox>("calendarMenu");
        for (int i = 0; i < menu->count(); ++i)
            items.append(menu->itemText(i));
        return items;
    }
    // Takes expected texts from the plug-in's own bundle by key, so the tests hold in whichever
    // language it picks.
    QString loc(const char* k) { return pluginClass.pluginBundle()->localizedString(QString::fromLatin1(k)); }
    // Gives empty text when nothing was shown, so a missing alert fails the comparison instead of
    // calling last() on an empty list.
    QString lastAlertTitle() { return alerts.alerts().isEmpty() ? QString() : alerts.alerts().last().title; }

    twtest::PluginWorld world;
    tw::test::RecordingAlertPresenter alerts;
    tw::test::LogCapture log;
    LoopbackPeer peer;
    TidewellClass pluginClass;
    // Made in SetUp, after the class is initialized. Declared behind pluginClass, it is destroyed
    // before it.
    std::unique_ptr<Tidewell> page;
    // Calls of the page's change handler, the way the host learns that the page was altered.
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
    // Each row breaks one rule. "abc12" has five characters; the next three are long enough but
    // hold a capital, a space or an accented letter. "A-b" comes with a good password and shrinks
    // to "ab" once the hyphen is dropped and the capital lowered, which is too short for an
    // account name.
    const Case cases[] = {
        {"chessclub", "abc12", "passwordTooShortTitle", "chessclub"},
        {"chessclub", "Abc123", "badCharInPasswordTitle", "chessclub"},
        {"chessclub", "abc 123", "badCharInPasswordTitle", "chessclub"},
        {"chessclub", "abcdé1", "badCharInPasswordTitle", "chessclub"},
        {"A-b", "abc123", "accountTooShortTitle", "ab"},
    };
    for (const Case& c : cases) {
        alerts.clear();
        validate(QString::fromUtf8(c.user), QString::fromUtf8(c.password));
        EXPECT_EQ(lastAlertTitle(), loc(c.alert)) << c.user << "/" << c.password;
        EXPECT_EQ(alerts.alerts().last().style, AlertStyle::Critical);
        EXPECT_EQ(alerts.beepCount(), 1);
        // The name is put into its plain form in the field even when the check then refuses it.
        EXPECT_EQ(control<QLineEdit>("usernameField")->text(), QString::fromUtf8(c.fieldAfter));
        EXPECT_EQ(page->calendarInfo().value(key::accountName), QString("")) << "nothing taken over";
    }
    // Checked once for all the cases: none of them may reach the service.
    EXPECT_EQ(peer.requestCount(), 0);
    EXPECT_EQ(changes, 0);
}

TEST_F(AccountActionsTest, ValidationOutcomes)
{
    struct Case
    {
        const char* name;
        Response answer;
        const char* alertTitle; // localized key
        QString message;        // checked when given
    };
    // For "invalid parameters" the service's own words are the alert's message, so that row gives
    // plain text instead of a key. An empty answer and an HTML page with status 500 end in the
    // same unknown-error alert.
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
        // changes keeps growing from case to case, so each case compares with the count just
        // before it.
        const int before = changes;
        // "Chess Club" is typed on purpose: the name taken over below is "chessclub", lower-case
        // and without the space.
        validate("Chess Club", "abc123");
        EXPECT_EQ(lastAlertTitle(), loc(c.alertTitle)) << c.name;
        if (!c.message.isEmpty()) {
            EXPECT_EQ(alerts.alerts().last().message, c.message) << c.name;
        }
        // The name and password stay taken over, and the host hears of it.
        EXPECT_EQ(page->calendarInfo().value(key::accountName), QStringLiteral("chessclub")) << c.name;
        EXPECT_EQ(page->passwordStorage().password(), QStringLiteral("abc123"));
        EXPECT_EQ(changes, before + 1) << c.name;
        // A refused account gets no publish address, although its name and password stay.
        EXPECT_TRUE(page->calendarInfo().value(key::publishURL).toString().isEmpty()) << c.name;
    }
    // The log is not cleared between cases, so lines from the first and the fourth can be looked
    // for after the loop.
    EXPECT_TRUE(log.contains(QStringLiteral("Tidewell Server returned \"invalid login\"")));
    EXPECT_TRUE(log.contains(QStringLiteral("Tidewell: unknown error validating account (error is nil).")));

    alerts.clear();
    // This general answer serves the validation. The one set next for the calendar path takes
    // precedence there, so the two requests of one click get different answers.
    peer.answerWith(Response::xmlPlist(QVariantMap{
        {"result", "ok"}, {"publishURL", "http://svc/publish/chessclub/"}, {"accountID", "A17"}}));
    peer.answerWith(
        "/service/calendars",
        Response::xmlPlist(QVariantMap{{"result", "ok"},
                                       {"calendars", QVariantList{QVariantMap{{"filename", "Club.ics"}}}}}));
    // Removes the requests of the refused cases, so that first() below is the validation of this
    // click.
    peer.clearRequests();
    const int before = changes;
    validate("chessclub", "abc123");
    const QList<LoopbackPeer::Request> requests = peer.requests();
    // Must stop the test on failure, as first() and last() need requests to look at.
    ASSERT_EQ(requests.size(), 2) << "the validation, then the calendar list";
    const auto form = requests.first().formFields();
    EXPECT_EQ(form.value("action"), QStringLiteral("validate"));
    // The service is sent a digest made from account and password, not the password itself.
    EXPECT_EQ(form.value("password"), TWStrings::makeDigestFromAccount("chessclub", "abc123"));
    EXPECT_EQ(lastAlertTitle(), loc("goodValidationTitle"));
    EXPECT_EQ(alerts.beepCount(), 0);
    EXPECT_EQ(control<QLineEdit>("URLField")->text(), QStringLiteral("http://svc/publish/chessclub/"));
    EXPECT_EQ(page->calendarInfo().value(key::accountID), QStringLiteral("A17"));
    // The calendar list came by itself after the valid answer.
    EXPECT_TRUE(requests.last().path.endsWith("/service/calendars")) << requests.last().path.toStdString();
    // "Club.ics" is listed as "Club": the file's suffix is dropped. As the only calendar it is
    // then also chosen for the page.
    EXPECT_EQ(page->calendarList(), QStringList{"Club"});
    EXPECT_EQ(page->calendarInfo().value(key::calendarName), QStringLiteral("Club"));
    EXPECT_TRUE(control<QLabel>("updatingCalendarsField")->isHidden());
    // One click gives three notices, so a handler must cope with being called while the action is
    // still under way.
    EXPECT_EQ(changes, before + 3) << "told for the answer, for the calendar list and for the action";
}

TEST_F(AccountActionsTest, NoAnswerIsTheServerDownAlert)
{
    peer.answerWith(Response::neverAnswer());
    // Nothing listens on the closed port, so the connection is refused at once and the test needs
    // no timeout.
    world.writeResource(
        "ServerInfo.plist",
        xmlPropertyList(QVariantMap{
            {"TWAccountURL", QStringLiteral("http://127.0.0.1:%1/x").arg(LoopbackPeer::closedPort())}}));
    // A second class and page pick up the rewritten addresses. The helpers work on the fixture's
    // page, so this one's controls are fetched directly.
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
    // Only the last suffix goes, so "Team.Meetings.ics" becomes "Team.Meetings". The entry without
    // a filename is left out: four entries give three calendars.
    peer.answerWith(Response::xmlPlist(QVariantMap{
        {"result", "ok"},
        {"calendars",
         QVariantList{QVariantMap{{"filename", "Home.ics"}}, QVariantMap{{"filename", "Work.ics"}},
                      QVariantMap{{"filename", "Team.Meetings.ics"}}, QVariantMap{{"nofile", 1}}}}}));
    // The last two items are no calendars and must survive every rebuild; they are noted before
    // the first refresh and expected at the end of each later menu.
    const QStringList fixed = menuItems().mid(menuItems().size() - 2);
    auto* hint = control<QLabel>("updatingCalendarsField");
    ASSERT_TRUE(hint);
    EXPECT_FALSE(hint->isHidden()) << "no calendar fetched yet: the hint says how";
    refresh();
    EXPECT_TRUE(hint->isHidden()) << "the page's calendar is chosen: the hint is gone";
    EXPECT_EQ(menuItems(), (QStringList{"Home", "Work", "Team.Meetings"} + fixed));
    // The choice follows the name: Work is second in the answer, hence index 1, although the
    // refresh command had just been picked.
    EXPECT_EQ(control<QComboBox>("calendarMenu")->currentIndex(), 1);
    EXPECT_EQ(page->calendarInfo().value(key::calendarName), QStringLiteral("Work"));
    EXPECT_EQ(page->calendarList(), (QStringList{"Home", "Work", "Team.Meetings"}));
    EXPECT_EQ(changes, 1);

    chooseMenuItem(2);
    EXPECT_EQ(page->calendarInfo().value(key::calendarName), QStringLiteral("Team.Meetings"));

    // A name the account no longer has: the first calendar is chosen.
    page->calendarInfo().insert(key::calendarName, QStringLiteral("work"));
    // Names are compared with regard to case: "work" does not match "Work", so the page falls back
    // to the first calendar, Home.
    refresh();
    EXPECT_EQ(page->calendarInfo().value(key::calendarName), QStringLiteral("Home"));

    // Two files that give the same name: both are listed, the later is chosen.
    peer.answerWith(
        Response::xmlPlist(QVariantMap{{"result", "ok"},
                                       {"calendars", QVariantList{QVariantMap{{"filename", "Work.ics"}},
                                                                  QVariantMap{{"filename", "Home.ics"}},
                                                                  QVariantMap{{"filename", "Work.ical"}}}}}));
    page->calendarInfo().insert(key::calendarName, QStringLiteral("Work"));
    // "Work.ics" and "Work.ical" both turn into "Work". The match found last wins, so index 2 is
    // chosen and not 0.
    refresh();
    EXPECT_EQ(menuItems(), (QStringList{"Work", "Home", "Work"} + fixed));
    EXPECT_EQ(control<QComboBox>("calendarMenu")->currentIndex(), 2);
    EXPECT_EQ(page->calendarInfo().value(key::calendarName), QStringLiteral("Work"));

    // No calendar at all.
    peer.answerWith(Response::xmlPlist(QVariantMap{{"result", "ok"}, {"calendars", QVariantList{}}}));
    alerts.clear();
    refresh();
    EXPECT_EQ(lastAlertTitle(), loc("noCalendarTitle"));
    EXPECT_EQ(menuItems(), (QStringList{loc("noCalendar")} + fixed));
    // The placeholder is stored as the calendar's name too, so that name can be a localized text
    // that belongs to no calendar.
    EXPECT_EQ(page->calendarInfo().value(key::calendarName), loc("noCalendar"));
    EXPECT_FALSE(hint->isHidden()) << "no calendar to choose: the hint is back";
}

TEST_F(AccountActionsTest, RefusedRefreshesAlertAndChangeNothing)
{
    // Fills the menu without asking the service, which gives each refused refresh two calendars to
    // leave alone and keeps changes at 0.
    page->editor()->fillCalendarMenu({"Home", "Work"}, "Work");
    page->calendarInfo().insert(key::calendarName, QStringLiteral("Work"));
    struct Case
    {
        const char* name;
        Response answer;
        const char* message; // null: no alert
    };
    // The first row says ok but brings no calendar list, which counts as an error; an empty list,
    // by contrast, is a valid answer. An unknown result and an empty answer pass without an alert.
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
        // After a refusal the menu must not stay on the refresh command, or it would show a
        // command where the calendar's name belongs.
        EXPECT_NE(control<QComboBox>("calendarMenu")->currentIndex(), menuItems().size() - 1) << c.name;
        if (c.message) {
            // Stops the test unless there is exactly one alert, since at(0) needs one.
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

// Without any network, a service addressed by name gives the no-connection
// alert for the calendar list and the validation alike, as an address does.
// The test runs itself again inside a network namespace with no interface up.
TEST_F(AccountActionsTest, OfflineNamedServiceGivesTheNoConnectionAlert)
{
    // The outer run starts this same test in the empty network and passes on its verdict. It has
    // to return here, because the steps below expect a process without any network.
    if (!tw::test::insideEmptyNetwork()) {
        tw::test::expectInnerRunPassed(
            tw::test::runInEmptyNetwork(QStringLiteral("AccountActionsTest.OfflineNamedService*")));
        return;
    }

    // The names end in .test, a domain reserved for testing. One address uses http and the other
    // https, so both kinds must end in the same alert.
    world.writeResource(
        "ServerInfo.plist",
        xmlPropertyList(
            QVariantMap{{"TWAccountURL", QStringLiteral("http://service.tidewell.test/service/account")},
                        {"TWCalendarListURL", QStringLiteral("https://service.tidewell.test/calendars")}}));
    TidewellClass offlineClass;
    ASSERT_TRUE(offlineClass.initializeClass(world.bundlePath()));
    Tidewell offline(offlineClass);
    offline.calendarInfo().insert(key::useKeyChain, false);
    alerts.clear();
    auto* menu = offline.settingsView()->outlet<QComboBox>("calendarMenu");
    ASSERT_TRUE(menu);
    // Does what refresh() does, but on the menu of the offline page.
    menu->setCurrentIndex(menu->count() - 1);
    emit menu->activated(menu->count() - 1);
    ASSERT_EQ(alerts.alertCount(), 1) << "calendar list";
    EXPECT_EQ(alerts.alerts().at(0).title, loc("noConnectionTitle"));
    EXPECT_EQ(alerts.alerts().at(0).message, loc("noConnectionMessage"));
    // The choice goes from the refresh command back to the first item.
    EXPECT_EQ(menu->currentIndex(), 0);

    // Without this the alert of the calendar list, which has the same title, would satisfy the
    // check of the validation.
    alerts.clear();
    offline.settingsView()->outlet<QLineEdit>("usernameField")->setText("chessclub");
    offline.settingsView()->outlet<QLineEdit>("passwordField")->setText("abc123");
    offline.settingsView()->outlet<QAbstractButton>("validateAccountButton")->click();
    EXPECT_EQ(lastAlertTitle(), loc("noConnectionTitle")) << "validation";
}

} // namespace

namespace {

// While the service is asked, the view shows it is waiting and cannot be
// asked again; once the answer is in, all is as before.
TEST_F(AccountActionsTest, TheViewShowsItWaitsForTheService)
{
    // The first four defaults describe a view that is not waiting, so a look that finds nothing
    // cannot pass for a busy one; looked tells whether it took place.
    struct Seen
    {
        bool buttonEnabled = true;
        bool menuEnabled = true;
        bool indicatorShown = false;
        bool busyCursor = false;
        bool looked = false;
    };
    const std::pair<const char*, std::function<void()>> exchanges[] = {
        {"validation", [&] { validate("chessclub", "abc123"); }},
        {"calendar list", [&] { refresh(); }},
    };
    for (const auto& [name, ask] : exchanges) {
        SCOPED_TRACE(name);
        // The answer takes 300 ms and the look comes after 150 ms, in the middle of the wait. A
        // refused login also keeps the validation from going on to fetch the calendar list.
        peer.answerWith(Response::xmlPlist(QVariantMap{{"result", "invalid login"}})
                            .after(std::chrono::milliseconds(300)));
        Seen seen;
        // The timer can fire because events are still handled while ask() waits. It writes to seen
        // by reference, so it has to fire before this round of the loop ends.
        QTimer::singleShot(150, [&] {
            seen.looked = true;
            seen.buttonEnabled = control<QAbstractButton>("validateAccountButton")->isEnabled();
            seen.menuEnabled = control<QComboBox>("calendarMenu")->isEnabled();
            auto* indicator = page->settingsView()->root()->findChild<QWidget*>("exchangeBusyIndicator");
            // isHidden() tells the indicator's own state, while isVisible() would also be false
            // whenever the window around it is not shown.
            seen.indicatorShown = indicator && !indicator->isHidden();
            // overrideCursor() is null when no cursor is set, so that is tested before the shape.
            seen.busyCursor =
                QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::BusyCursor;
        });
        ask();
        // Separates a late look from a view that failed to show the wait; without a look the
        // values below would mean nothing.
        ASSERT_TRUE(seen.looked) << "the answer came before the look";
        EXPECT_FALSE(seen.buttonEnabled);
        EXPECT_FALSE(seen.menuEnabled);
        EXPECT_TRUE(seen.indicatorShown);
        EXPECT_TRUE(seen.busyCursor);
        // The second exchange depends on this: a button or menu left disabled would not be usable
        // again.
        EXPECT_TRUE(control<QAbstractButton>("validateAccountButton")->isEnabled());
        EXPECT_TRUE(control<QComboBox>("calendarMenu")->isEnabled());
        auto* indicator = page->settingsView()->root()->findChild<QWidget*>("exchangeBusyIndicator");
        ASSERT_TRUE(indicator);
        EXPECT_TRUE(indicator->isHidden());
        EXPECT_FALSE(indicator->accessibleName().isEmpty());
        // Override cursors stack up, so null here means that each one set during the exchange was
        // taken off again.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

} // namespace
