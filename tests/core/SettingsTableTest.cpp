// The settings table against the documented defaults, written out here
// independently: the first-run record, the missing-key fill (which keeps
// present values, even false ones) and the service values that never survive.
#include "plugin/core/SettingsTable.h"
#include "platform/Bundle.h"
#include "plugin/core/SettingsRecord.h"
#include "support/QtPrinting.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tw;

namespace {

// A bundle without string tables: every localized text is its key.
class SettingsTableTest : public ::testing::Test
{
protected:
    // Declared before `bundle` because members are initialised in declaration order and the
    // initialiser of `bundle` reads this path.
    QTemporaryDir dir;
    // The lookup hands back a null QString whatever it is asked for, so expected values below can
    // be written as plain keys such as "noCalendar", independent of any language.
    Bundle bundle{dir.path() + QStringLiteral("/Empty.plugin"), [](const char*) { return QString(); }};
};

TEST_F(SettingsTableTest, FirstRunDefaultsAreTheDocumentedOnes)
{
    // The record is compared as a whole, so a key that the first run adds or drops fails the test
    // just as a wrong value does.
    const CalendarInfo expected{
        {"accountName", QString("")},
        {"accountID", QString("")},
        {"useKeyChain", true},
        {"calendarName", QString("noCalendar")},
        {"calendarLanguage", QString("defaultLanguage")},
        {"calendarDescription", QString("")},
        {"shortWeekdayNames", false},
        {"showWeekNumbers", false},
        {"defaultDayHeight", 70},
        {"spotColor", archiveColor({0.933f, 0.71f, 0.302f, 1.0f})},
        {"miniToSidebar", false},
        {"tooltipInfo", 0},
        {"showURL", 0},
        {"rssActive", false},
        {"rssRepeat", false},
        {"rssPastNumber", 2},
        {"rssPastInterval", QString("event")},
        {"rssNextNumber", 10},
        {"rssNextInterval", QString("event")},
        {"rssIncludeInfo", 0},
        {"rssIncludeURL", 0},
        {"rssLabel", QString("rssDefaultLabel")},
        {"rssLabelIsHTML", false},
        {"rssLink", QString("")},
        {"webcalActive", false},
        {"webcalLabel", QString("webcalDefaultLabel")},
        {"webcalLabelIsHTML", false},
    };
    const CalendarInfo record = firstRunDefaults(bundle);
    // QVariant compares numeric types by value, so a record holding 0 where false is expected
    // would pass this line. The loop over the type ids below closes that gap.
    EXPECT_EQ(record, expected);
    // The kinds as well: a boolean stays a boolean, an integer an integer.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        EXPECT_EQ(record.value(it.key()).typeId(), it.value().typeId()) << it.key().toStdString();
}

TEST_F(SettingsTableTest, TheMissingKeyCheckFillsOnlyWhatIsMissing)
{
    // Three cases in one record: present values that must stay (the false flag, the CSS and the
    // RSS address), service values that must be emptied although present (pageID, visitURL and
    // publishURL), and all other keys missing. The flag is stored as false so that a fill testing
    // a value's truth, not the key's presence, is caught.
    CalendarInfo record{{"authorizeMonthListView", false},
                        {"customCSS", QString("td{}")},
                        {"pageID", QString("p-1")},
                        {"visitURL", QString("http://svc/p-1.js")},
                        {"publishURL", QString("http://svc/u")},
                        {"rssURL", QString("http://svc/rss")}};
    // Fills and empties in place. Of the four service values given, only rssURL comes back
    // unchanged.
    checkForMissingKeys(record, bundle);
    // Keys that have just a first-run default, such as accountName or rssActive, are absent here:
    // the fill does not turn a partial record into a first-run one.
    const CalendarInfo expected{
        {"descriptionIsHTML", false},
        {"rssLabelIsHTML", false},
        {"webcalLabelIsHTML", false},
        {"pageID", QString("")},
        {"visitURL", QString("")},
        {"publishURL", QString("")},
        {"rssURL", QString("http://svc/rss")},
        {"weekStart", 0}, // "defaultWeekStart" has no digits
        {"customCSS", QString("td{}")},
        {"bgImagePath", QString("")},
        {"bgRepeatX", false},
        {"bgRepeatY", false},
        {"bgUseColor", false},
        {"bgColor", archiveColor({1.0f, 0.96f, 0.914f, 1.0f})},
        {"bgPositionX", 0},
        {"bgPositionY", 0},
        {"URLOpenNewWindow", false},
        {"hideEventTitle", false},
        {"hiddenEventTitle", QString("")},
        {"defaultURLParams", QString("")},
        {"authorizeMonthCalendarView", true},
        {"authorizeMonthListView", false},
        {"firstView", 0},
    };
    EXPECT_EQ(record, expected);
}

TEST_F(SettingsTableTest, EveryKeyIsInTheTableOnce)
{
    QSet<QString> keys;
    for (const Setting& setting : settingsTable()) {
        // A duplicate is reported by its key and the loop goes on, so one run names all of them.
        EXPECT_FALSE(keys.contains(setting.key)) << setting.key.toStdString();
        keys.insert(setting.key);
        // Addresses are compared, not contents: the lookup must return the table's own entry. For
        // a second entry with the same key it would return another entry's address and fail.
        EXPECT_EQ(settingFor(setting.key), &setting);
    }
    // Adding or removing a setting means changing this count too.
    EXPECT_EQ(keys.size(), 48);
    EXPECT_EQ(settingFor(QStringLiteral("password")), nullptr) << "the record holds no password";
}

TEST_F(SettingsTableTest, EveryDefaultIsKeptInItsEncoding)
{
    // Gives the meta type that a resolved default must carry. Colours are stored as archived
    // bytes, hence QByteArray. With no default label in the switch, a compiler can warn when a new
    // encoding has no case.
    const auto typeOf = [](Encoding encoding) {
        switch (encoding) {
        case Encoding::Text:
            return QMetaType::QString;
        case Encoding::Boolean:
            return QMetaType::Bool;
        case Encoding::Integer:
            return QMetaType::Int;
        case Encoding::Colour:
            return QMetaType::QByteArray;
        }
        return QMetaType::UnknownType;
    };
    for (const Setting& setting : settingsTable()) {
        // A setting may have either default or both: accountName appears only in the first-run
        // record, bgColor only in the fill, and webcalLabelIsHTML in both.
        for (const SettingDefault* given : {&setting.firstRun, &setting.missing}) {
            if (!given->isSet())
                continue;
            const QVariant value = given->resolve(bundle);
            EXPECT_EQ(value.typeId(), typeOf(setting.encoding)) << setting.key.toStdString();
            // QString treats null and empty as equal, so the whole-record comparisons above cannot
            // tell them apart. Only isNull shows that a text default is a real, empty string.
            if (setting.encoding == Encoding::Text) {
                EXPECT_FALSE(value.toString().isNull())
                    << setting.key.toStdString() << ": empty text, never none";
            }
        }
    }
}

TEST_F(SettingsTableTest, EveryKeyTheCodeNamesIsInTheTable)
{
    // Kept by hand: a constant is checked once its address is listed here. If its spelling differs
    // from the table's, the lookup returns null and the loop below prints the name.
    const QString* const named[] = {
        &key::accountName,
        &key::accountID,
        &key::useKeyChain,
        &key::calendarName,
        &key::calendarLanguage,
        &key::weekStart,
        &key::calendarDescription,
        &key::shortWeekdayNames,
        &key::showWeekNumbers,
        &key::defaultDayHeight,
        &key::spotColor,
        &key::miniToSidebar,
        &key::tooltipInfo,
        &key::showURL,
        &key::URLOpenNewWindow,
        &key::defaultURLParams,
        &key::hideEventTitle,
        &key::hiddenEventTitle,
        &key::authorizeMonthCalendarView,
        &key::authorizeMonthListView,
        &key::firstView,
        &key::customCSS,
        &key::bgImagePath,
        &key::bgRepeatX,
        &key::bgRepeatY,
        &key::bgUseColor,
        &key::bgColor,
        &key::bgPositionX,
        &key::bgPositionY,
        &key::rssActive,
        &key::rssRepeat,
        &key::rssPastNumber,
        &key::rssPastInterval,
        &key::rssNextNumber,
        &key::rssIncludeInfo,
        &key::rssIncludeURL,
        &key::rssLabel,
        &key::webcalActive,
        &key::webcalLabel,
        &key::pageID,
        &key::visitURL,
        &key::publishURL,
        &key::rssURL,
    };
    for (const QString* name : named)
        EXPECT_NE(settingFor(*name), nullptr) << name->toStdString();
}

} // namespace
