// A view definition that lacks an outlet: the page says which one in the log
// and every other control keeps working.
#include "EditorSupport.h"
#include "support/QtPrinting.h"

#include <QCheckBox>
#include <QFile>

using namespace tw;

namespace {

// Loads the page from a copy of the real definition in which one checkbox has been renamed, then
// follows a neighbouring checkbox both ways: from the data to the control, and from a click back
// to the data.
TEST(MissingOutletTest, IsALogLineNamingItAndTheRestWorks)
{
    qputenv("LANGUAGE", "en");
    twtest::PluginWorld world;
    ASSERT_TRUE(world.isValid());
    QFile definition(QStringLiteral(TW_SOURCE_DIR "/plugin/resources/Tidewell.ui"));
    ASSERT_TRUE(definition.open(QIODevice::ReadOnly));
    QByteArray text = definition.readAll();
    // Without this check, a changed definition would let the replace below match nothing and leave
    // the outlet in place.
    ASSERT_TRUE(text.contains("name=\"showWeekNumbers\""));
    text.replace("name=\"showWeekNumbers\"", "name=\"renamedCheckbox\"");
    world.writeResource(QStringLiteral("Tidewell.ui"), text);

    tw::test::RecordingAlertPresenter alerts;
    tw::test::LogCapture log;
    TidewellClass pluginClass;
    ASSERT_TRUE(pluginClass.initializeClass(world.bundlePath()));
    Tidewell page(pluginClass);
    int changes = 0;
    page.setChangeHandler([&] { ++changes; });
    ASSERT_TRUE(page.editor());
    EXPECT_TRUE(log.categoryContains("tw.editor", QStringLiteral("showWeekNumbers")))
        << log.categoryLines("tw.editor").join("\n").toStdString();
    // Comparing the whole list also shows that no other outlet went missing.
    EXPECT_EQ(page.settingsView()->missingOutlets(), QStringList{"showWeekNumbers"});

    // Gives the absent control a value too, so the sync has to get past it.
    page.calendarInfo().insert(key::showWeekNumbers, true);
    page.calendarInfo().insert(key::shortWeekdayNames, true);
    page.editor()->syncUIOnData();
    auto* other = page.settingsView()->outlet<QCheckBox>(QStringLiteral("shortWeekdayNames"));
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->isChecked());
    other->click();
    EXPECT_EQ(page.calendarInfo().value(key::shortWeekdayNames), QVariant(false));
    // The handler was set before loading and syncing, so a count of 1 means only the click
    // reported a change.
    EXPECT_EQ(changes, 1);
    qunsetenv("LANGUAGE");
}

} // namespace
