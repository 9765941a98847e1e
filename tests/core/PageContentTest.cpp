// What a page gives the host at preview and export, from the plug-in object
// through a real upload to a loopback peer.
#include "platform/Bundle.h"
#include "platform/PropertyList.h"
#include "plugin/Tidewell.h"
#include "plugin/TidewellClass.h"
#include "plugin/core/Preferences.h"
#include "plugin/editor/SettingsView.h"
#include "support/LoopbackPeer.h"
#include "support/PluginFixture.h"
#include "support/QtPrinting.h"
#include "support/RecordingAlertPresenter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace tw;
using tw::test::LoopbackPeer;

namespace {

// Publishes pages through contentHTML and sidebarHTML and checks the HTML returned, the forms
// uploaded and the alerts raised. SetUp writes the service addresses before initialising the
// class, then gives the page an account and the peer a successful answer, so a plain export works
// without further steps. A pageID from one upload is kept in the record and turns the next upload
// from a create into an update. Tests reach the other paths by changing the record or the peer's
// answer between calls.
class PageContentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(world.isValid());
        const QVariantMap serverInfo{
            {"TWCalendarURL", peer.url(QStringLiteral("/service/calendar"))},
            {"TWRedirectURL", QStringLiteral("http://svc/redirect")},
        };
        world.writeResource(QStringLiteral("ServerInfo.plist"), xmlPropertyList(serverInfo));
        ASSERT_TRUE(pluginClass.initializeClass(world.bundlePath()));
        page = std::make_unique<Tidewell>(pluginClass);
        // With name and password both emptied, an export ends in the welcome text and holds no
        // calendar, so both are set here.
        page->calendarInfo().insert(key::accountName, QStringLiteral("chessclub"));
        page->passwordStorage().setPassword(QStringLiteral("secret1"));
        // The visitURL already has a query, and the page adds its own parameters to it with "&",
        // as in "?page=p-1&lang=".
        peer.answerWith(
            LoopbackPeer::Response::xmlPlist(QVariantMap{{"result", "ok"},
                                                         {"pageID", "p-1"},
                                                         {"accountID", "A1"},
                                                         {"visitURL", "http://svc/calendar.js?page=p-1"},
                                                         {"rssURL", "http://svc/rss?page=p-1"}}));
    }
    QString loc(const char* k) { return pluginClass.pluginBundle()->localizedString(QString::fromLatin1(k)); }
    // The title has capitals and spaces so that its cleaned form, "clubevents2009", can be told
    // from the original in the RSS link.
    QString content(const char* mode)
    {
        return page->contentHTML({{"mode", mode}, {"title", "Club Events 2009"}});
    }

    twtest::PluginWorld world;
    tw::test::RecordingAlertPresenter alerts;
    LoopbackPeer peer;
    TidewellClass pluginClass;
    // Declared after the class it is built from, so it is destroyed before it.
    std::unique_ptr<Tidewell> page;
};

TEST_F(PageContentTest, AnExportCarriesTheCalendarAndTheStampBeforeTheLastLine)
{
    const QString html = content("export");
    EXPECT_FALSE(html.contains(u'\n')) << "carriage returns only";
    EXPECT_TRUE(html.startsWith(page->resources().calendarCSS.left(40)));
    const QString lang = loc("defaultLanguage");
    // Compared as one piece, so the order of the fields and each carriage return count. The marker
    // %1 stands in two places, the lang field and the script address, and a single arg call fills
    // both.
    const QString calendar =
        QStringLiteral("<div class=\"tidewellWrapper\">\r"
                       "<form name=\"tidewellInfo\" action=\"http://svc/redirect\" method=\"post\">\r"
                       "<input name=\"lang\" type=\"hidden\" value=\"%1\"/>\r"
                       "<input name=\"url\" type=\"hidden\"/>\r<input name=\"year\" type=\"hidden\"/>\r"
                       "<input name=\"month\" type=\"hidden\"/>\r<input name=\"view\" type=\"hidden\"/>\r"
                       "<input name=\"page\" type=\"hidden\"/>\r</form>\r"
                       "<script language=\"javascript\" type=\"text/javascript\">function "
                       "timeTravel(year,month,view,page){\r"
                       "document.tidewellInfo.url.value=document.URL;\r"
                       "document.tidewellInfo.month.value=month;\r"
                       "document.tidewellInfo.year.value=year;\r"
                       "document.tidewellInfo.view.value=view;\r"
                       "document.tidewellInfo.page.value=page;\r"
                       "document.tidewellInfo.submit();\r}\r</script>\r"
                       "<script language=\"javascript\" type=\"text/javascript\" "
                       "src=\"http://svc/calendar.js?page=p-1&lang=%1&main=3&mini=13&preview=0\"></script>\r")
            .arg(lang);
    ASSERT_TRUE(html.contains(calendar)) << html.toStdString();
    // The stamp is a comment holding only digits, followed by the wrapper's closing tag. The
    // anchor at the end means nothing may come after that.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("<!-- \\d+ -->\r</div>\r$")).match(html).hasMatch());
    EXPECT_EQ(peer.requests().at(0).formFields().value("preview"), QStringLiteral("0"));
}

TEST_F(PageContentTest, APreviewHasNoStamp)
{
    const QString html = content("preview");
    EXPECT_TRUE(html.contains(QStringLiteral("&main=3&mini=13&preview=1\"></script>\r</div>\r")));
    // A stamp written without its number would have two spaces after the opening dashes and slip
    // past the digit pattern below, so it is looked for separately.
    EXPECT_FALSE(html.contains(QStringLiteral("<!--  ")));
    EXPECT_FALSE(QRegularExpression(QStringLiteral("<!-- \\d+ -->")).match(html).hasMatch());
    EXPECT_EQ(peer.requests().at(0).formFields().value("preview"), QStringLiteral("1"));
}

TEST_F(PageContentTest, TheMiniCalendarGoesToTheSidebarWhenChosen)
{
    // A null QString equals an empty one, so this asks only that the sidebar has no text.
    EXPECT_EQ(page->sidebarHTML({{"mode", "export"}}), QString());
    EXPECT_EQ(peer.requestCount(), 0) << "no upload without the mini calendar";
    EXPECT_TRUE(content("export").contains(QStringLiteral("&main=3&mini=13&preview=0")));

    page->calendarInfo().insert(key::miniToSidebar, 1);
    peer.clearRequests();
    // The export above stored "p-1". Emptying it makes the next upload a create; that upload
    // stores the ID again, and the sidebar's upload becomes an update.
    page->calendarInfo().insert(key::pageID, QString(""));
    // With the mini calendar moved, the content asks for mini=0 and the sidebar for main=0, so
    // each script leaves out the part the other one shows.
    EXPECT_TRUE(content("export").contains(QStringLiteral("&main=7&mini=0&preview=0")));
    const QString sidebar = page->sidebarHTML({{"mode", "preview"}});
    EXPECT_EQ(sidebar,
              QStringLiteral("<script language=\"javascript\" type=\"text/javascript\" "
                             "src=\"http://svc/calendar.js?page=p-1&lang=%1&main=0&mini=41&preview=1\">"
                             "</script>\r")
                  .arg(loc("defaultLanguage")));
    ASSERT_EQ(peer.requestCount(), 2) << "content and sidebar each upload";
    EXPECT_EQ(peer.requests().at(0).formFields().value("action"), QStringLiteral("create"));
    EXPECT_EQ(peer.requests().at(1).formFields().value("action"), QStringLiteral("update"));

    // The same answer makes contentHTML return an error block, while the sidebar stays empty.
    peer.answerWith(LoopbackPeer::Response::xmlPlist(QVariantMap{{"result", "invalid login"}}));
    EXPECT_EQ(page->sidebarHTML({{"mode", "export"}}), QString()) << "the sidebar shows no failure";
}

TEST_F(PageContentTest, TheRSSLinkStandsBetweenTheWrapperAndTheForm)
{
    EXPECT_TRUE(content("export").contains(QStringLiteral("<div class=\"tidewellWrapper\">\r<form ")));
    page->calendarInfo().insert(key::rssActive, true);
    EXPECT_TRUE(content("export").contains(
        QStringLiteral("<div class=\"tidewellWrapper\">\r<link title=\"clubevents2009\" rel=\"alternate\" "
                       "type=\"application/rss+xml\" href=\"http://svc/rss?page=p-1\" />\r<form ")));
    // A missing title gives "RSS", but a title that is there and loses all its characters in
    // cleaning, such as "!!!", gives an empty one. The fallback depends on the title being absent,
    // not on the cleaned result.
    const QString untitled = page->contentHTML({{"mode", "export"}});
    EXPECT_TRUE(untitled.contains(QStringLiteral("<link title=\"RSS\" ")));
    const QString punctuation = page->contentHTML({{"mode", "export"}, {"title", "!!!"}});
    EXPECT_TRUE(punctuation.contains(QStringLiteral("<link title=\"\" ")));
}

TEST_F(PageContentTest, AFailedUploadShowsOnlyTheStylesheetAndTheBlock)
{
    peer.answerWith(LoopbackPeer::Response::xmlPlist(QVariantMap{{"result", "invalid login"}}));
    const QString html = content("export");
    EXPECT_FALSE(html.contains(QStringLiteral("<div class=\"tidewellWrapper\">")));
    // The service's own result text becomes the second paragraph. Since the block ends the HTML,
    // no closing tag of a wrapper may follow it.
    EXPECT_TRUE(
        html.endsWith(QStringLiteral("<div class=\"tidewellError\"><p>%1</p><p>invalid login</p></div>")
                          .arg(loc("calendarUpdateError"))));
    // The peer still answers "invalid login", so the welcome text here shows that the missing
    // account is what decides.
    page->passwordStorage().setPassword(QString());
    page->calendarInfo().insert(key::accountName, QString());
    EXPECT_TRUE(content("export").endsWith(loc("welcomeError")));
}

TEST_F(PageContentTest, AddressesFromTheServiceCannotLeaveTheirAttribute)
{
    peer.answerWith(LoopbackPeer::Response::xmlPlist(
        QVariantMap{{"result", "ok"},
                    {"pageID", "p-1"},
                    {"visitURL", "http://svc/c.js?p=1\"></script><script>alert(1)</script>"},
                    {"rssURL", "http://svc/rss?<x>"}}));
    page->calendarInfo().insert(key::rssActive, true);
    const QString html = content("export");
    EXPECT_FALSE(html.contains(QStringLiteral("<script>alert")));
    // Quotes and angle brackets are percent-encoded: the quote becomes %22, "<" becomes %3C and
    // ">" becomes %3E, while slashes and parentheses stay as they are. The page's own "&lang="
    // follows directly, so the whole address is still inside one src value.
    EXPECT_TRUE(html.contains(QStringLiteral(
        "src=\"http://svc/c.js?p=1%22%3E%3C/script%3E%3Cscript%3Ealert(1)%3C/script%3E&lang=")));
    EXPECT_TRUE(html.contains(QStringLiteral("href=\"http://svc/rss?%3Cx%3E\"")));
}

// Opens the same record twice, once without and once with the settings view, and compares
// everything publishing produces. Afterwards it makes the view on the first page, to show that a
// late view still picks up the record.
TEST_F(PageContentTest, TheViewMadeOrNotChangesNeitherTheHTMLNorTheUploadNorTheAlerts)
{
    // A page as a document holds it, with settings away from every default.
    CalendarInfo record = page->calendarInfo();
    // Some switches are stored as true and others as the number 1; the boxes further down have to
    // be checked for both.
    const std::pair<const QString*, QVariant> settings[] = {
        {&key::calendarName, "Club"},
        {&key::calendarDescription, "Matches & results"},
        {&key::shortWeekdayNames, true},
        {&key::showWeekNumbers, true},
        {&key::miniToSidebar, true},
        {&key::tooltipInfo, 1},
        {&key::showURL, 1},
        {&key::URLOpenNewWindow, 1},
        {&key::rssActive, true},
        {&key::rssRepeat, true},
        {&key::rssIncludeInfo, 1},
        {&key::rssIncludeURL, 1},
        {&key::webcalActive, true},
        {&key::bgRepeatX, true},
        {&key::bgUseColor, true},
        {&key::rssLabel, "Feed"},
        {&key::webcalLabel, "Subscribe"},
        {&key::hiddenEventTitle, "Busy"},
        {&key::customCSS, ".x { top: 0 }"},
        {&key::defaultDayHeight, 91},
        {&key::rssPastNumber, 7},
        {&key::rssNextNumber, 12},
        {&key::authorizeMonthListView, false},
    };
    for (const auto& [k, value] : settings)
        record.insert(*k, value);
    const host::PageParameters params{{"mode", "preview"}, {"title", "Club"}, {"name", "c.html"}};
    // The saved calendar list contains "Club", the name the record chooses and the menu has to
    // show at the end.
    ASSERT_TRUE(
        PreferencesFile::write(world.preferencesPath(), page->calendarInfo(), QStringList{"Home", "Club"}));

    // What one run leaves behind. The request bodies are kept as raw bytes, so a difference in
    // field order would show as well.
    struct Published
    {
        QString content;
        QString sidebar;
        QList<QByteArray> bodies;
        QList<tw::test::RecordingAlertPresenter::Event> alerts;
    };
    TidewellClass cls;
    // Alerts and requests are cleared before the page is opened, so an alert raised during
    // creation is counted. Each run opens a new page from the same record; otherwise a pageID
    // gained in the first would make the second begin with an update. The lambda refers to cls,
    // which has to be initialised before the first call.
    auto publish = [&](bool makeView) {
        alerts.clear();
        peer.clearRequests();
        std::unique_ptr<Tidewell> opened(Tidewell::initWithCoder(cls, host::HostCoder(record)));
        opened->passwordStorage().setPassword(QStringLiteral("secret1"));
        if (makeView) {
            EXPECT_TRUE(opened->userInteractionAndEditingView());
        }
        EXPECT_EQ(opened->hasMadeSettingsView(), makeView);
        // Braced initialisers are evaluated from left to right, so the content is uploaded before
        // the sidebar and the alerts are read after both.
        Published out{opened->contentHTML(params), opened->sidebarHTML(params), {}, alerts.events()};
        for (const auto& request : peer.requests())
            out.bodies.append(request.body);
        // The page is handed back with the results so that it outlives the run and can be asked
        // for its view later.
        return std::pair{out, std::move(opened)};
    };
    // A build number that differs makes the creation alert: the alert belongs
    // to the object, not to its view.
    world.setInfoEntry(QStringLiteral("com.tidewell.plugin.buildnumber"), QStringLiteral("624"));
    ASSERT_TRUE(cls.initializeClass(world.bundlePath()));
    auto [headless, headlessPage] = publish(false);
    auto [shown, shownPage] = publish(true);
    EXPECT_EQ(headless.content, shown.content);
    EXPECT_EQ(headless.sidebar, shown.sidebar);
    // Two uploads happen because miniToSidebar is set; without it the sidebar would send nothing.
    // The count is asserted first, so two empty lists cannot pass as equal.
    ASSERT_EQ(headless.bodies.size(), 2);
    EXPECT_EQ(headless.bodies, shown.bodies);
    EXPECT_EQ(headless.alerts, shown.alerts);
    EXPECT_EQ(headless.alerts.size(), 2) << "the beep and the build-number alert";
    EXPECT_FALSE(headlessPage->hasMadeSettingsView()) << "publishing never makes the view";

    // The view made afterwards still shows every setting of the record.
    SettingsView* view = headlessPage->settingsView();
    ASSERT_TRUE(view);
    // Outlet names differ from the record's keys in places: tooltipInfo appears as "showNotes".
    // The bgRepeatYButton and authorizeMonthCalendarView rows were not set above and show their
    // defaults, off and on.
    const std::pair<const char*, bool> boxes[] = {
        {"shortWeekdayNames", true},
        {"showWeekNumbers", true},
        {"miniToSidebar", true},
        {"showNotes", true},
        {"showURL", true},
        {"URLOpenNewWindowButton", true},
        {"rssActive", true},
        {"rssRepeat", true},
        {"rssIncludeNotes", true},
        {"rssIncludeURL", true},
        {"webcalActive", true},
        {"bgRepeatXButton", true},
        {"bgUseColorButton", true},
        {"bgRepeatYButton", false},
        {"authorizeMonthListView", false},
        {"authorizeMonthCalendarView", true},
    };
    for (const auto& [name, checked] : boxes)
        EXPECT_EQ(view->outlet<QCheckBox>(name)->isChecked(), checked) << name;
    // Numbers from the record appear as text, so 91 reads "91". The password comes from the page's
    // password storage.
    const std::pair<const char*, const char*> fields[] = {
        {"descriptionField", "Matches & results"},
        {"rssLabel", "Feed"},
        {"webcalLabel", "Subscribe"},
        {"hiddenEventTitleField", "Busy"},
        {"usernameField", "chessclub"},
        {"myHeightField", "91"},
        {"rssPastField", "7"},
        {"rssNextField", "12"},
        {"passwordField", "secret1"},
    };
    for (const auto& [name, text] : fields)
        EXPECT_EQ(view->outlet<QLineEdit>(name)->text(), QString::fromUtf8(text)) << name;
    EXPECT_EQ(view->outlet<QPlainTextEdit>("customCSSView")->toPlainText(), QStringLiteral(".x { top: 0 }"));
    EXPECT_EQ(view->outlet<QComboBox>("calendarMenu")->currentText(), QStringLiteral("Club"));
    EXPECT_TRUE(view->outlet<QLabel>("versionField")->text().contains(QStringLiteral("624")));
}

TEST_F(PageContentTest, AnInertPageAsksNothing)
{
    // Set after the fixture's class was initialised, so the test relies on the version being
    // looked at no earlier than when the new page is made.
    world.setSystemVersion(QStringLiteral("10.3.9"));
    Tidewell inert(pluginClass);
    EXPECT_EQ(inert.contentHTML({{"mode", "export"}}), loc("badSystemVersionHTML"));
    EXPECT_EQ(inert.sidebarHTML({{"mode", "export"}}), QString());
    EXPECT_EQ(peer.requestCount(), 0);
}

} // namespace
