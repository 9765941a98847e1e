// The plug-in object over its whole life: first run, document coding,
// preferences, system-version and build-number checks, password storage and
// the main-thread hand-off of document reading.
#include "host/sdk/HostApplication.h"
#include "platform/Bundle.h"
#include "platform/ColorArchive.h"
#include "platform/MainThread.h"
#include "platform/PropertyList.h"
#include "platform/SecretStore.h"
#include "plugin/Tidewell.h"
#include "plugin/TidewellClass.h"
#include "plugin/core/PluginResources.h"
#include "plugin/core/TWSystemVersion.h"
#include "plugin/editor/SettingsEditor.h"
#include "support/LogCapture.h"
#include "support/PluginFixture.h"
#include "support/QtPrinting.h"
#include "support/RecordingAlertPresenter.h"

#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QStandardItemModel>
#include <QTest>
#include <QThread>
#include <QUuid>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using namespace tw;

namespace {

// Each test gets its own world, alert recorder and log. Pages are locals of a test body, so they
// are gone before pluginClass, and pluginClass, declared last, is destroyed before the world it
// was initialised from.
class PluginObjectTest : public ::testing::Test
{
protected:
    // A failed assertion here keeps the test body from running. The class takes a bundle only
    // once, so tests that alter what the class reads at start build a second TidewellClass instead
    // of calling initializeClass again.
    void SetUp() override
    {
        ASSERT_TRUE(world.isValid());
        ASSERT_TRUE(pluginClass.initializeClass(world.bundlePath()));
    }

    std::unique_ptr<Tidewell> newPage() { return std::make_unique<Tidewell>(pluginClass); }
    // initWithCoder hands over a raw pointer that the unique_ptr takes ownership of. Most callers
    // assert that it is not null before they use the page.
    std::unique_ptr<Tidewell> openPage(const QVariant& stored)
    {
        return std::unique_ptr<Tidewell>(Tidewell::initWithCoder(pluginClass, host::HostCoder(stored)));
    }
    // Runs one document save and returns what the page put in the coder. An enabled page also
    // rewrites the preferences file here, and several tests rely on that. An invalid QVariant
    // means that the page encoded nothing.
    QVariant save(Tidewell& page)
    {
        host::HostCoder coder;
        page.encodeWithCoder(coder);
        return coder.storedObject();
    }
    // Expected texts come from the same bundle as the page's own, so the comparisons hold in
    // whatever language the test runs. A key without a text comes back as the key itself.
    QString loc(const char* key)
    {
        return pluginClass.pluginBundle()->localizedString(QString::fromLatin1(key));
    }
    // Follows the first run in its order: the defaults come first, then checkForMissingKeys fills
    // in what they left out. The result is computed, so a changed default does not break the tests
    // that compare whole records.
    CalendarInfo expectedFirstRecord()
    {
        CalendarInfo expected = firstRunDefaults(*pluginClass.pluginBundle());
        checkForMissingKeys(expected, *pluginClass.pluginBundle());
        return expected;
    }

    twtest::PluginWorld world;
    tw::test::RecordingAlertPresenter alerts;
    tw::test::LogCapture log;
    TidewellClass pluginClass;
};

TEST_F(PluginObjectTest, FirstRunSetsTheDefaultsGreetsOnceAndWritesTheFile)
{
    auto page = newPage();
    EXPECT_EQ(page->calendarInfo(), expectedFirstRecord());
    EXPECT_EQ(page->calendarList(), QStringList{loc("noCalendar")});
    // This must stop the test on failure, because the next line reads alert 0.
    ASSERT_EQ(alerts.alertCount(), 1);
    EXPECT_EQ(alerts.alerts().at(0).title, loc("firstRunTitle"));
    EXPECT_EQ(alerts.beepCount(), 0);
    ASSERT_TRUE(QFile::exists(world.preferencesPath()));

    // Any standard reader sees booleans, integers and 16-byte colours.
    int status = -1;
    // The script gets the file path as argv[1] and the expected list text as argv[2]. In Python a
    // bool is a subclass of int, so "is True" rejects a stored 1 and "type(...) is int" rejects a
    // stored true. A failed assert ends the script with a nonzero status, and status starts at -1
    // so that a run that never sets it fails too.
    const QString out = twtest::runPython(QStringLiteral(R"(
import plistlib, sys
d = plistlib.load(open(sys.argv[1], 'rb'))
i = d['calendarInfo']
assert d['calendarList'] == [sys.argv[2]], d['calendarList']
assert i['useKeyChain'] is True and i['rssActive'] is False
assert type(i['defaultDayHeight']) is int and i['defaultDayHeight'] == 70
assert type(i['weekStart']) is int
assert type(i['spotColor']) is bytes and len(i['spotColor']) == 16
assert type(i['bgColor']) is bytes and len(i['bgColor']) == 16
assert i['pageID'] == '' and 'password' not in i
print('ok')
)"),
                                          {world.preferencesPath(), loc("noCalendar")}, &status);
    EXPECT_EQ(status, 0) << out.toStdString();

    // The next page loads the file: no second greeting.
    auto second = newPage();
    EXPECT_EQ(alerts.alertCount(), 1);
    EXPECT_EQ(second->calendarInfo(), expectedFirstRecord());
}

TEST_F(PluginObjectTest, DocumentKeepsTheRecordButNeverTheServiceValues)
{
    auto page = newPage();
    // A reference, so the edits below change the page's own record and are what save encodes.
    CalendarInfo& record = page->calendarInfo();
    record.insert(key::accountName, QStringLiteral("chessclub"));
    record.insert(key::calendarName, QStringLiteral("Work"));
    record.insert(key::pageID, QStringLiteral("p-17"));
    record.insert(key::visitURL, QStringLiteral("http://svc/calendar.js?page=p-17"));
    record.insert(key::publishURL, QStringLiteral("http://svc/publish/chessclub/"));
    // A false value and a removed key test two sides of the missing-key check: it may fill in only
    // absent keys, so this false must survive, and spotColor must stay absent.
    record.insert(key::authorizeMonthListView, false);
    record.remove(key::spotColor);
    const QVariant stored = save(*page);
    ASSERT_EQ(stored.typeId(), QMetaType::QVariantMap);

    auto reopened = openPage(stored);
    ASSERT_TRUE(reopened);
    const CalendarInfo& back = reopened->calendarInfo();
    EXPECT_EQ(back.value(key::accountName), QStringLiteral("chessclub"));
    EXPECT_EQ(back.value(key::calendarName), QStringLiteral("Work"));
    // A missing key would give an invalid QVariant, which does not equal an empty text. The three
    // keys must therefore be present and hold an empty string.
    for (const QString* k : {&key::pageID, &key::visitURL, &key::publishURL})
        EXPECT_EQ(back.value(*k), QString("")) << k->toStdString();
    EXPECT_FALSE(recordFlag(back, key::authorizeMonthListView)) << "a stored false is kept";
    EXPECT_FALSE(back.contains(key::spotColor)) << "spotColor has no missing-key default";

    // A new page starts from the record saved last.
    auto fresh = newPage();
    // This page was built without a coder, so the account name can only have come through the
    // preferences that save wrote above.
    EXPECT_EQ(fresh->calendarInfo().value(key::accountName), QStringLiteral("chessclub"));
    EXPECT_EQ(fresh->calendarInfo().value(key::pageID), QString(""));
}

TEST_F(PluginObjectTest, TheLastPageSavedWinsThePreferences)
{
    // Both pages exist before either is saved, so neither has seen the other's edit. The second
    // save replaces "Home" with "Work" in the file, and a page made afterwards reads that.
    auto first = newPage();
    auto second = newPage();
    first->calendarInfo().insert(key::calendarName, QStringLiteral("Home"));
    second->calendarInfo().insert(key::calendarName, QStringLiteral("Work"));
    save(*first);
    save(*second);
    EXPECT_EQ(newPage()->calendarInfo().value(key::calendarName), QStringLiteral("Work"));
}

TEST_F(PluginObjectTest, DocumentRecordsThatLackKeysOrAreOfTheWrongType)
{
    struct Case
    {
        const char* name;
        QVariant stored;
    };
    // All three end up the same: the page starts with an empty record and gets only the
    // missing-key defaults, not the first-run record or the one in the preferences.
    const Case cases[] = {
        {"no record", QVariant()},
        {"a text instead of a dictionary", QVariant(QStringLiteral("garbage"))},
        {"an empty dictionary", QVariant(QVariantMap())},
    };
    // The temporary page is destroyed at once; it is needed for the preferences file it writes, so
    // that the pages below are not themselves the first run.
    newPage(); // the first run
    for (const Case& c : cases) {
        auto page = openPage(c.stored);
        ASSERT_TRUE(page) << c.name;
        CalendarInfo expected;
        checkForMissingKeys(expected, *pluginClass.pluginBundle());
        EXPECT_EQ(page->calendarInfo(), expected) << c.name;
        // Decodes the archived default and compares its components exactly, which pins the actual
        // colour. The record comparison above could not do that, since both sides come from the
        // same function.
        EXPECT_EQ(unarchiveColor(page->calendarInfo().value(key::bgColor).toByteArray()),
                  (TWColor{1.0f, 0.96f, 0.914f, 1.0f}))
            << c.name;
    }
}

TEST_F(PluginObjectTest, BadPreferencesFilesCountAsEmptyWithoutGreetingOrSave)
{
    struct Case
    {
        const char* name;
        QByteArray contents;
        bool readable; // a dictionary at the top, whatever lies under the keys
    };
    // The first three fail to give a dictionary at all. The last parses well but has a text where
    // the record belongs and a dictionary where the list belongs, so the file is readable while
    // both values are unusable.
    const Case cases[] = {
        {"not a property list", "this is not a plist", false},
        {"truncated", tw::xmlPropertyList(QVariantMap{{"calendarInfo", QVariantMap{{"a", 1}}}}).left(60),
         false},
        {"array at the top", tw::xmlPropertyList(QVariantList{1, 2}), false},
        {"wrong types under the keys",
         tw::xmlPropertyList(
             QVariantMap{{"calendarInfo", QStringLiteral("x")}, {"calendarList", QVariantMap()}}),
         true},
    };
    for (const Case& c : cases) {
        // In the first round no page has run yet and the folder may not exist; QFile creates the
        // file but not its folders.
        QDir().mkpath(QFileInfo(world.preferencesPath()).path());
        QFile file(world.preferencesPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.contents);
        file.close();
        // Makes the count below belong to this case alone. It must stay 0, because a damaged file
        // is not a first run.
        alerts.clear();

        auto page = newPage();
        CalendarInfo expected;
        checkForMissingKeys(expected, *pluginClass.pluginBundle());
        EXPECT_EQ(page->calendarInfo(), expected) << c.name;
        EXPECT_EQ(alerts.alertCount(), 0) << c.name;
        // calendarList is an optional, and the two outcomes differ: an unreadable file gives a
        // list that is present and empty, while a readable one with the wrong type gives no list
        // at all.
        if (!c.readable) {
            EXPECT_EQ(page->calendarList(), QStringList()) << c.name;
            QFile again(world.preferencesPath());
            ASSERT_TRUE(again.open(QIODevice::ReadOnly));
            EXPECT_EQ(again.readAll(), c.contents) << c.name << ": no save follows";
        } else {
            EXPECT_FALSE(page->calendarList().has_value()) << c.name;
        }

        // The next save keeps an unreadable file beside the new one.
        const QString aside = world.preferencesPath() + QStringLiteral(".unreadable");
        // Clears the copy left by an earlier case, so that one found after the save was made by
        // this save.
        QFile::remove(aside);
        page->calendarInfo().insert(key::accountName, QStringLiteral("chessclub"));
        save(*page);
        // Reads the saved file back through the parser, which shows that a valid dictionary has
        // replaced the bad contents.
        EXPECT_EQ(tw::readPropertyListDictionary(world.preferencesPath())
                      .value("calendarInfo")
                      .toMap()
                      .value("accountName"),
                  QVariant(QStringLiteral("chessclub")))
            << c.name;
        QFile kept(aside);
        if (!c.readable) {
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << c.name;
            EXPECT_EQ(kept.readAll(), c.contents) << c.name;
            EXPECT_TRUE(log.contains("kept as com.tidewell.plist.unreadable")) << c.name;
        } else {
            EXPECT_FALSE(kept.exists()) << c.name << ": a readable file is simply replaced";
        }
    }
}

TEST(SystemVersionTest, ComparesMajorMinorFix)
{
    struct Case
    {
        const char* version;
        bool atLeast1040;
    };
    // Parts compare as numbers: "10.10" passes because 10 is greater than 4, though as text it
    // would sort before "10.4". A missing part counts as 0, so "10" is 10.0 and fails. Text
    // without a leading number fails, while "10.5beta" still counts as at least 10.4.
    const Case cases[] = {
        {"10.4", true}, {"10.4.0", true}, {"10.4.11", true}, {"10.3.9", false}, {"10.10", true},
        {"11.0", true}, {"10", false},    {"", false},       {"x.y", false},    {"10.5beta", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TWSystemVersion::versionEqualsOrBetter(QString::fromLatin1(c.version), 10, 4, 0),
                  c.atLeast1040)
            << c.version;
}

TEST_F(PluginObjectTest, AnOldOrUnknownSystemMakesTheObjectInert)
{
    // Three ways to lack a usable version: too old, empty, and no file to read. The removal comes
    // last because the other two write the version.
    auto prepare = [&](int which) {
        if (which == 0)
            world.setSystemVersion(QStringLiteral("10.3.9"));
        else if (which == 1)
            world.setSystemVersion(QString());
        else
            world.removeSystemVersionFile();
    };
    // No enabled page may be made in this test before the loop. It would write the preferences
    // file, and the check that none exists would then fail.
    for (int which = 0; which < 3; ++which) {
        prepare(which);
        alerts.clear();
        auto page = newPage();
        EXPECT_FALSE(page->systemVersionOK());
        // An inert page announces itself with a beep and not with an alert, and it skips the
        // first-run greeting as well.
        EXPECT_EQ(alerts.beepCount(), 1);
        EXPECT_EQ(alerts.alertCount(), 0);
        EXPECT_TRUE(page->calendarInfo().isEmpty());
        // The content carries the explanation in the exported page, while the sidebar stays empty
        // so that the text does not appear twice.
        EXPECT_EQ(page->contentHTML({{"mode", "export"}}), loc("badSystemVersionHTML"));
        EXPECT_EQ(page->sidebarHTML({{"mode", "export"}}), QString());
        EXPECT_FALSE(page->extraFilesNeededInExportFolder({}).has_value());
        EXPECT_FALSE(save(*page).isValid()) << "an inert page writes nothing";
        EXPECT_FALSE(QFile::exists(world.preferencesPath())) << "nor the preferences";
        // The view says only why it is inert: no help for settings it does
        // not show, no (empty) version line.
        ASSERT_TRUE(page->settingsView());
        for (const char* name : {"helpButton", "versionField"})
            EXPECT_TRUE(page->settingsView()->outlet(QString::fromLatin1(name))->isHidden()) << name;
        ASSERT_TRUE(page->settingsView());
        EXPECT_TRUE(page->settingsView()->outlet(QStringLiteral("myTabView"))->isHidden());
        EXPECT_FALSE(page->settingsView()->outlet(QStringLiteral("systemAlertField1"))->isHidden());
    }
}

TEST_F(PluginObjectTest, AnInertPageWritesBackTheRecordItWasReadWith)
{
    auto enabled = newPage();
    enabled->calendarInfo().insert(key::calendarName, QStringLiteral("Club"));
    enabled->calendarInfo().insert(key::pageID, QStringLiteral("kept-as-written"));
    // Saved while the system version is still good. This supplies the document and also the
    // preferences file whose bytes are compared at the end.
    const QVariant stored = save(*enabled);
    // Comparing the XML bytes covers the types of the values as well as the values: a boolean that
    // came back as an integer would show.
    const QByteArray storedBytes = xmlPropertyList(stored);
    const QByteArray preferences = [&] {
        QFile file(world.preferencesPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    world.removeSystemVersionFile();
    // A record, something that is not a record, and nothing at all.
    for (const QVariant& held : {stored, QVariant(QStringLiteral("not a record")), QVariant()}) {
        auto inert = openPage(held);
        ASSERT_TRUE(inert);
        EXPECT_FALSE(inert->systemVersionOK());
        EXPECT_TRUE(inert->calendarInfo().isEmpty()) << "it still reads none of it";
        EXPECT_EQ(inert->contentHTML({{"mode", "export"}}), loc("badSystemVersionHTML"));
        const QVariant written = save(*inert);
        EXPECT_EQ(written.isValid(), held.isValid());
        if (held.isValid()) {
            EXPECT_EQ(xmlPropertyList(written), xmlPropertyList(held));
        }
    }
    // A second open and save from the same document gives the same bytes, so repeated saves on an
    // unsuitable system do not wear the record down.
    EXPECT_EQ(xmlPropertyList(save(*openPage(stored))), storedBytes) << "and again";
    QFile file(world.preferencesPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), preferences) << "an inert page leaves the preferences alone";
}

TEST_F(PluginObjectTest, AMismatchedBuildNumberAlertsAndSendsZero)
{
    // The fixture's class was initialised before this change, so a new class is built below to
    // start from the edited entry.
    world.setInfoEntry(QStringLiteral("com.tidewell.plugin.buildnumber"), QStringLiteral("624"));
    TidewellClass cls;
    ASSERT_TRUE(cls.initializeClass(world.bundlePath()));
    auto first = std::make_unique<Tidewell>(cls);
    EXPECT_EQ(cls.pluginBuildNumber(), 0);
    const QString title = loc("badBuildNumberTitle");
    // Counts by title, because the first page also shows the first-run greeting through the same
    // presenter and a plain count would include it.
    auto countBuildAlerts = [&] {
        int n = 0;
        for (const auto& a : alerts.alerts())
            n += a.title == title ? 1 : 0;
        return n;
    };
    EXPECT_EQ(countBuildAlerts(), 1);
    auto second = std::make_unique<Tidewell>(cls);
    EXPECT_EQ(countBuildAlerts(), 2) << "every later object shows it again";
    auto* version = second->settingsView()->outlet<QLabel>(QStringLiteral("versionField"));
    ASSERT_TRUE(version);
    // Although the class reports 0 as its build number, the version line still shows the number
    // found in the bundle.
    EXPECT_TRUE(version->text().contains(QStringLiteral("624"))) << version->text().toStdString();
}

TEST_F(PluginObjectTest, AMissingBuildNumberCountsZero)
{
    world.removeInfoEntry(QStringLiteral("com.tidewell.plugin.buildnumber"));
    TidewellClass cls;
    ASSERT_TRUE(cls.initializeClass(world.bundlePath()));
    // A page is built before the number is asked for, as in the mismatch test, so the 0 is the
    // value after an object has gone through its checks.
    auto page = std::make_unique<Tidewell>(cls);
    EXPECT_EQ(cls.pluginBuildNumber(), 0);
}

TEST_F(PluginObjectTest, TheClassKeepsItsFirstBundle)
{
    // The second call reports false and changes nothing: path, author and name still come from the
    // first bundle.
    EXPECT_FALSE(pluginClass.initializeClass(QStringLiteral("/somewhere/else")));
    EXPECT_EQ(pluginClass.pluginBundle()->bundlePath(), world.bundlePath());
    EXPECT_EQ(pluginClass.pluginAuthor(), QStringLiteral("Quorvel"));
    EXPECT_EQ(pluginClass.pluginName(), loc("PluginName"));
    // A failed lookup returns the key, and then the comparison above would hold with the key on
    // both sides. This line proves that a real text was found.
    EXPECT_NE(pluginClass.pluginName(), QStringLiteral("PluginName"));
}

TEST_F(PluginObjectTest, TheIconFollowsTheHostVersion)
{
    struct Case
    {
        const char* info;
        bool large;
    };
    // Only a leading version of 4 brings the large icon, and text after the number does no harm.
    // An older version, an empty text and one without a number all give the small icon.
    const Case cases[] = {{"4.0.1, site builder", true}, {"3.9", false}, {"", false}, {"x", false}};
    const QImage small(
        pluginClass.pluginBundle()->pathForResource(QStringLiteral("plugin_icon"), QStringLiteral("png")));
    // Without this check a missing image would have an empty size, and a class returning an empty
    // icon would match it.
    ASSERT_FALSE(small.isNull());
    for (const Case& c : cases) {
        host::HostApplication::setMainBundleInfo({{"CFBundleGetInfoString", QString::fromLatin1(c.info)}});
        const QImage icon = pluginClass.pluginIcon();
        EXPECT_EQ(icon.size(), c.large ? QSize(128, 128) : small.size()) << c.info;
    }
    // The bundle information is static and outlives this test, so it is emptied again for the
    // tests that follow.
    host::HostApplication::setMainBundleInfo({});
}

TEST_F(PluginObjectTest, BrokenResourcesLeaveEmptyTablesAndKeysForTexts)
{
    // Each file is broken in its own way: XML that stops inside a key, text that is no property
    // list, and a string without its closing quote.
    world.writeResource(QStringLiteral("ServerInfo.plist"), "<plist><dict><key>TWCalendarURL");
    world.writeResource(QStringLiteral("WeekStarts.plist"), "not a plist");
    world.writeResource(QStringLiteral("en.lproj/Localizable.strings"), "\"PluginName\" = \"unterminated");
    // Set before the class is initialised, so that the texts are looked up in the English table
    // that was just broken.
    qputenv("LANGUAGE", "en");
    TidewellClass cls;
    ASSERT_TRUE(cls.initializeClass(world.bundlePath()));
    auto page = std::make_unique<Tidewell>(cls);
    qunsetenv("LANGUAGE");
    EXPECT_TRUE(page->resources().serverInfo.isEmpty());
    EXPECT_TRUE(page->resources().weekStarts.isEmpty());
    EXPECT_EQ(cls.pluginName(), QStringLiteral("PluginName"));
    // Here the calendar name is the lookup key itself, since no text could be read. The page is
    // still built and usable.
    EXPECT_EQ(page->calendarInfo().value(key::calendarName), QStringLiteral("noCalendar"));
    page->calendarInfo().insert(key::calendarLanguage, QStringLiteral("fr"));
    page->fixWeekStart();
    // With an empty table no language has an entry, so the week start falls back to 0.
    EXPECT_EQ(page->calendarInfo().value(key::weekStart), 0);
}

TEST_F(PluginObjectTest, FixWeekStartFollowsTheLanguageTable)
{
    auto page = newPage();
    const PluginResources& resources = page->resources();
    // With an empty table the loop below would check nothing and the test would pass.
    ASSERT_FALSE(resources.weekStarts.isEmpty());
    for (auto it = resources.weekStarts.constBegin(); it != resources.weekStarts.constEnd(); ++it) {
        page->calendarInfo().insert(key::calendarLanguage, it.key());
        page->fixWeekStart();
        EXPECT_EQ(page->calendarInfo().value(key::weekStart).toInt(), it.value().toInt())
            << it.key().toStdString();
    }
    // The loop has left the last language's week start in the record, so an unknown language has
    // to write 0 and not merely leave the field alone.
    page->calendarInfo().insert(key::calendarLanguage, QStringLiteral("no-such-language"));
    page->fixWeekStart();
    EXPECT_EQ(page->calendarInfo().value(key::weekStart), 0);
}

TEST_F(PluginObjectTest, ExtraFilesListTheBackgroundImageOnly)
{
    auto page = newPage();
    EXPECT_FALSE(page->extraFilesNeededInExportFolder({}).has_value()) << "null, not an empty list";
    const QString image = world.path(QStringLiteral("photos/beach.jpg"));
    QDir().mkpath(QFileInfo(image).path());
    // A real, if tiny, JPEG is written because the file's contents decide whether it is listed, as
    // the disguised text file below shows.
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(image, "JPG"));
    page->calendarInfo().insert(key::bgImagePath, image);
    EXPECT_EQ(page->extraFilesNeededInExportFolder({}), QStringList{image});

    // What a shared document may name instead is left out, with a log line.
    const QString disguised = world.path(QStringLiteral("photos/secret.png"));
    QFile text(disguised);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("account=chessclub\npassword=hunter22\n");
    text.close();
    // A text file outside the user's folders, a text file with an image suffix, a folder, and a
    // device that never ends. The last also means that the check must not try to read a path to
    // its end.
    for (const QString& path : {QStringLiteral("/etc/passwd"), disguised,
                                world.path(QStringLiteral("photos")), QStringLiteral("/dev/zero")}) {
        SCOPED_TRACE(path.toStdString());
        // Cleared for each path, so the message found below must concern this one.
        log.clear();
        page->calendarInfo().insert(key::bgImagePath, path);
        EXPECT_FALSE(page->extraFilesNeededInExportFolder({}).has_value());
        EXPECT_TRUE(log.contains("left out of the export")) << log.lines().join('\n').toStdString();
    }
    // A file that is gone is still named, so that the host reports the page
    // as written without it; there is nothing to copy.
    const QString gone = world.path(QStringLiteral("photos/gone.png"));
    page->calendarInfo().insert(key::bgImagePath, gone);
    EXPECT_EQ(page->extraFilesNeededInExportFolder({}), QStringList{gone});
}

TEST_F(PluginObjectTest, DocumentReadingRunsOnTheMainThread)
{
    const QVariant stored = save(*newPage());
    // From the main thread: runs directly, no deadlock.
    auto direct = openPage(stored);
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->settingsView()->root()->thread(), QThread::currentThread());

    // From a worker: handed to the main thread, which keeps its loop turning.
    std::atomic<bool> done{false};
    // A plain pointer is enough here: the worker writes it before it ends, and the main thread
    // reads it only after join, which orders the two.
    host::HostAbstractPlugin* fromWorker = nullptr;
    bool ranOnMain = false;
    std::thread worker([&] {
        fromWorker = pluginClass.createPluginWithCoder(host::HostCoder(stored));
        done = true;
    });
    // qWaitFor keeps handling events for up to 10 seconds, and the worker's request needs that to
    // run. Calling join straight away would block the main thread while the worker waits for it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 10000));
    worker.join();
    ASSERT_TRUE(fromWorker);
    auto* plugin = static_cast<Tidewell*>(fromWorker);
    EXPECT_FALSE(plugin->hasMadeSettingsView()) << "decoding makes no widgets";
    // The view is made on first request, so it is this call on the main thread that creates the
    // widgets.
    ranOnMain = plugin->settingsView()->root()->thread() == QThread::currentThread();
    EXPECT_TRUE(ranOnMain);
    // createPluginWithCoder gives the object to its caller, and no unique_ptr holds it here.
    delete fromWorker;
}

TEST_F(PluginObjectTest, ThePasswordGoesToTheSecretServiceAndNowhereElse)
{
    // Twelve random hex digits keep the account apart from entries that an earlier run may have
    // left in the store.
    const QString account = QStringLiteral("pw") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    // The accented letters show that the password survives the way to the store and back, which a
    // plain ASCII one would not.
    const QString password = QStringLiteral("s3crét-päss-ü");
    if (!twtest::secretServiceAvailable())
        GTEST_SKIP() << "no secret service in this session (tools/test provides one)";

    auto page = newPage();
    page->calendarInfo().insert(key::accountName, account);
    page->calendarInfo().insert(key::useKeyChain, true);
    page->passwordStorage().setPassword(password);
    log.clear();
    page->passwordStorage().savePassword(page->calendarInfo());
    // Saving first deletes any existing entry and then adds the new one. A new account has none,
    // so the delete reports "not found", and that is logged without stopping the save.
    EXPECT_TRUE(log.contains(QStringLiteral("deleting password in keychain. Error code = -25300.")))
        << "the first save finds no entry to replace";
    const QVariant stored = save(*page);

    auto reopened = openPage(stored);
    // Nobody set a password on this page, so opening the document must have fetched it from the
    // store by account name.
    EXPECT_EQ(reopened->passwordStorage().password(), password);

    // Never in the document, the preferences or the log.
    const QByteArray needle = password.toUtf8();
    EXPECT_FALSE(tw::xmlPropertyList(stored).contains(needle));
    QFile prefs(world.preferencesPath());
    ASSERT_TRUE(prefs.open(QIODevice::ReadOnly));
    EXPECT_FALSE(prefs.readAll().contains(needle));
    // The account is checked along with the password, so log messages about the store may carry
    // error codes but not whose entry it was.
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains(password));
        EXPECT_FALSE(line.contains(account));
    }

    // With the keychain off the held password is all there is.
    reopened->calendarInfo().insert(key::useKeyChain, false);
    reopened->passwordStorage().getPassword(reopened->calendarInfo());
    EXPECT_EQ(reopened->passwordStorage().password(), QString(""));

    // The entry is removed even though useKeyChain is now false in this record. This also cleans
    // up the store after the test.
    reopened->passwordStorage().deletePasswordInKeyChain(reopened->calendarInfo());
    QByteArray gone;
    EXPECT_EQ(tw::secret::findGenericPassword("Tidewell", account.toUtf8(), &gone),
              tw::secret::kItemNotFound);
}

TEST_F(PluginObjectTest, PagesOpenedTogetherAskTheSecretServiceOncePerAccount)
{
    if (!twtest::secretServiceAvailable())
        GTEST_SKIP() << "no secret service in this session (tools/test provides one)";
    const QByteArray account = "batch" + QUuid::createUuid().toString(QUuid::Id128).left(12).toUtf8();
    ASSERT_EQ(tw::secret::addGenericPassword("Tidewell", account, "first1"), tw::secret::kSuccess);
    // The preferences name an account without an entry: asking for it logs.
    auto newOne = newPage();
    newOne->calendarInfo().insert(key::accountName, QStringLiteral("noentry") + QString::fromUtf8(account));
    newOne->calendarInfo().insert(key::useKeyChain, true);
    newOne->savePrefs();
    // A copy, unlike the references used elsewhere: the account set on the next line does not
    // reach newOne or the preferences.
    CalendarInfo record = newOne->calendarInfo();
    record.insert(key::accountName, QString::fromUtf8(account));
    log.clear();

    // From here until endOpeningPages, pages share the answers they get. The first open asks the
    // store, the second reuses the answer, and the page opened after the end asks again.
    pluginClass.beginOpeningPages();
    auto first = openPage(record);
    // Changed in the store behind the batch's back: the batch keeps the
    // answer it had, so the store was not asked again.
    tw::secret::deleteGenericPassword("Tidewell", account);
    ASSERT_EQ(tw::secret::addGenericPassword("Tidewell", account, "second2"), tw::secret::kSuccess);
    auto second = openPage(record);
    pluginClass.endOpeningPages();
    auto after = openPage(record);

    // The batch is over and the store holds the newer password, yet this page still gives the
    // older one. It was fetched when the page opened, not when password is called.
    EXPECT_EQ(first->passwordStorage().password(), QStringLiteral("first1"));
    EXPECT_EQ(second->passwordStorage().password(), QStringLiteral("first1"));
    EXPECT_EQ(after->passwordStorage().password(), QStringLiteral("second2")) << "a batch ends";
    EXPECT_TRUE(log.lines().isEmpty()) << "a page from a document never asks for the preferences' account: "
                                       << log.lines().join(u'\n').toStdString();
    tw::secret::deleteGenericPassword("Tidewell", account);
}

TEST_F(PluginObjectTest, PagesOpenedTogetherReadTheirFilesOnceAndGreetOnce)
{
    // Built without making a page, because a page would carry out the first run that this test
    // wants to see inside the batch.
    const QVariant stored = [&] {
        CalendarInfo record = expectedFirstRecord();
        record.insert(key::calendarName, QStringLiteral("Club"));
        return QVariant(record);
    }();
    ASSERT_FALSE(QFile::exists(world.preferencesPath()));
    alerts.clear();
    pluginClass.beginOpeningPages();
    auto first = openPage(stored);
    // Edited behind the batch's back: the pages of the batch keep what the
    // first one read.
    world.writeResource(QStringLiteral("ServerInfo.plist"),
                        xmlPropertyList(QVariantMap{{"TWCalendarURL", "http://edited/calendar"}}));
    // Too old for the plug-in, so a page that read the version again would be inert. The second
    // page stays enabled, and the page opened after the batch does not.
    world.setSystemVersion(QStringLiteral("10.3.9"));
    auto second = openPage(stored);
    pluginClass.endOpeningPages();
    auto after = openPage(stored);

    // One alert for three pages: the first greets, the second belongs to the same batch, and the
    // third is inert and only beeps.
    EXPECT_EQ(alerts.alertCount(), 1) << "the first run greets once, also in a batch";
    EXPECT_TRUE(QFile::exists(world.preferencesPath()));
    EXPECT_TRUE(second->systemVersionOK());
    EXPECT_EQ(second->resources().serverInfo, first->resources().serverInfo);
    EXPECT_NE(second->resources().serverAddress("TWCalendarURL"), QStringLiteral("http://edited/calendar"));
    EXPECT_EQ(second->calendarInfo(), first->calendarInfo());
    EXPECT_FALSE(after->systemVersionOK()) << "a batch ends";
}

TEST_F(PluginObjectTest, WithoutAnAccountNameTheSecretServiceIsNeverAsked)
{
    auto page = newPage();
    page->calendarInfo().insert(key::accountName, QString(""));
    // Cleared after the page is made, so that only the four password calls below can add lines.
    log.clear();
    page->passwordStorage().setPassword(QStringLiteral("whatever1"));
    page->passwordStorage().savePassword(page->calendarInfo());
    page->passwordStorage().getPassword(page->calendarInfo());
    page->passwordStorage().deletePasswordInKeyChain(page->calendarInfo());
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(u'\n').toStdString();
    // The password set above is gone: getPassword without an account name leaves an empty text
    // instead of keeping the held one.
    EXPECT_EQ(page->passwordStorage().password(), QString(""));
}

TEST_F(PluginObjectTest, TheCalendarMenuHoldsTheListAboveTheFixedItems)
{
    auto page = newPage();
    auto* menu = page->settingsView()->outlet<QComboBox>(QStringLiteral("calendarMenu"));
    ASSERT_TRUE(menu);
    // The first-run list has one entry, so the rest are the fixed items: 3 - 1 = 2.
    const int fixed = menu->count() - 1;
    EXPECT_EQ(fixed + 1, 3) << "the first-run list plus the two fixed items";
    // Three calendars and two fixed items make 5. The calendars take indexes 0 to 2, so "Work" is
    // current at 1, the separating item moves to 3 and the refresh command to 4.
    page->editor()->fillCalendarMenu({"Home", "Work", "Club"}, QStringLiteral("Work"));
    ASSERT_EQ(menu->count(), 5);
    EXPECT_EQ(menu->itemText(0), QStringLiteral("Home"));
    EXPECT_EQ(menu->itemText(2), QStringLiteral("Club"));
    EXPECT_EQ(menu->currentIndex(), 1);
    // Whether a single item is enabled can be read only from the model, not from the combo box
    // itself.
    auto* model = qobject_cast<QStandardItemModel*>(menu->model());
    ASSERT_TRUE(model);
    EXPECT_FALSE(model->item(3)->isEnabled()) << "the separating item cannot be chosen";
    EXPECT_TRUE(model->item(4)->isEnabled()) << "the refresh command can";
}

} // namespace
