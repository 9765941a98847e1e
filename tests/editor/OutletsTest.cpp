// The settings view definition, loaded as the editor loads it: every outlet
// exists under its name with the widget class the editor expects, and the
// controls keep the conventions the synchronisation relies on.
#include "plugin/core/SettingsTable.h"
#include "plugin/editor/Bindings.h"
#include "plugin/editor/SettingsView.h"

#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QUiLoader>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace {

const char* const kUiPath = TW_SOURCE_DIR "/plugin/resources/Tidewell.ui";

std::unique_ptr<QWidget> loadView()
{
    QFile file(QString::fromUtf8(kUiPath));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot open " << kUiPath;
        return nullptr;
    }
    QUiLoader loader;
    std::unique_ptr<QWidget> view(loader.load(&file));
    if (!view)
        ADD_FAILURE() << "cannot load " << kUiPath << ": " << loader.errorString().toStdString();
    return view;
}

QWidget* find(QWidget* view, const char* name)
{
    const QString objectName = QString::fromLatin1(name);
    return view->objectName() == objectName ? view : view->findChild<QWidget*>(objectName);
}

// The cells of a radio matrix in row order (their order in the matrix's layout).
QList<QRadioButton*> cells(QWidget* matrix)
{
    QList<QRadioButton*> result;
    QLayout* layout = matrix->layout();
    if (!layout)
        return result;
    for (int i = 0; i < layout->count(); ++i) {
        if (auto* cell = qobject_cast<QRadioButton*>(layout->itemAt(i)->widget()))
            result.append(cell);
    }
    return result;
}

QStringList items(QComboBox* menu)
{
    QStringList titles;
    for (int i = 0; i < menu->count(); ++i)
        titles.append(menu->itemText(i));
    return titles;
}

class OutletsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_view = loadView();
        ASSERT_TRUE(m_view);
    }
    template <typename T> T* outlet(const char* name)
    {
        auto* widget = qobject_cast<T*>(find(m_view.get(), name));
        EXPECT_TRUE(widget) << name;
        return widget;
    }
    std::unique_ptr<QWidget> m_view;
};

TEST_F(OutletsTest, EveryOutletHasItsClass)
{
    // The editor's own binding table names each outlet and the class it expects.
    for (const tw::Binding& c : tw::bindingTable()) {
        QWidget* widget = find(m_view.get(), c.outlet);
        ASSERT_TRUE(widget) << c.outlet << " is missing";
        EXPECT_TRUE(widget->inherits(c.className))
            << c.outlet << " is a " << widget->metaObject()->className() << ", not a " << c.className;
        // Outlet names are unique: findChild must not pick one of several.
        const qsizetype expected = widget == m_view.get() ? 0 : 1;
        EXPECT_EQ(m_view->findChildren<QWidget*>(QString::fromLatin1(c.outlet)).size(), expected) << c.outlet;
    }
}

// A control that shows or writes a setting names one of the settings table.
TEST(OutletsBindingTest, EveryControlNamesASettingOfTheTable)
{
    using tw::ControlKind;
    for (const tw::Binding& binding : tw::bindingTable()) {
        const bool showsASetting = binding.kind != ControlKind::Frame && binding.kind != ControlKind::Label &&
                                   binding.kind != ControlKind::Button &&
                                   binding.kind != ControlKind::PasswordField;
        if (showsASetting) {
            EXPECT_NE(binding.key, nullptr) << binding.outlet << " names no setting of the table";
        }
        if (binding.key) {
            EXPECT_NE(tw::settingFor(*binding.key), nullptr) << binding.outlet;
        }
    }
}

// The editor binds its outlets from its own table; each of them must resolve.
TEST(OutletsBindingTest, EditorBindsEveryOutletOfTheDefinition)
{
    QString error;
    const std::unique_ptr<tw::SettingsView> view = tw::SettingsView::load(QString::fromUtf8(kUiPath), &error);
    ASSERT_TRUE(view) << error.toStdString();
    EXPECT_TRUE(view->missingOutlets().isEmpty()) << view->missingOutlets().join(", ").toStdString();
    for (const tw::Binding& binding : tw::bindingTable())
        EXPECT_TRUE(view->outlet(QString::fromLatin1(binding.outlet))) << binding.outlet;
}

TEST_F(OutletsTest, CalendarMenuHoldsTheTwoFixedItemsRefreshLast)
{
    auto* menu = outlet<QComboBox>("calendarMenu");
    ASSERT_TRUE(menu);
    EXPECT_EQ(items(menu), (QStringList{"--------", "Refresh calendar list"}));
}

TEST_F(OutletsTest, MenusHoldTheirItemsInOrder)
{
    static const struct
    {
        const char* name;
        QStringList titles;
    } cases[] = {
        // By index: 0 the month calendar view, 1 the month list view.
        {"firstViewMenu", {"Month calendar", "Month list"}},
        // By tag, the tag being the index: 0 left/top, 1 center, 2 right/bottom.
        {"bgPositionXMenu", {"Left", "Center", "Right"}},
        {"bgPositionYMenu", {"Top", "Center", "Bottom"}},
        // By localized title: the definition holds the values, whose texts
        // in the string tables become the titles.
        {"languageMenu", {"en", "fr", "de", "es", "it", "nl"}},
        {"rssPastInterval", {"event", "day", "week", "month"}},
        {"rssNextInterval", {"event", "day", "week", "month"}},
    };
    for (const auto& c : cases) {
        auto* menu = outlet<QComboBox>(c.name);
        ASSERT_TRUE(menu) << c.name;
        EXPECT_EQ(items(menu), c.titles) << c.name;
    }
}

TEST_F(OutletsTest, MatrixCellsCarryTheTagOfTheirRow)
{
    static const struct
    {
        const char* name;
        QStringList cells;
    } cases[] = {
        {"weekStartMatrix", {"Sunday", "Monday"}},
        {"descriptionMatrix", {"Plain text", "HTML"}},
        {"titleModeMatrix", {"Show event titles", "Hide event titles and show instead:"}},
        {"rssMatrix", {"Plain text", "HTML"}},
        {"webcalMatrix", {"Plain text", "HTML"}},
    };
    for (const auto& c : cases) {
        auto* matrix = outlet<QGroupBox>(c.name);
        ASSERT_TRUE(matrix) << c.name;
        const QList<QRadioButton*> rows = cells(matrix);
        // Every radio button of the matrix is one of its rows.
        EXPECT_EQ(rows.size(), matrix->findChildren<QRadioButton*>().size()) << c.name;
        ASSERT_EQ(rows.size(), c.cells.size()) << c.name;
        for (int row = 0; row < rows.size(); ++row) {
            const QVariant tag = rows.at(row)->property("tag");
            EXPECT_EQ(tag.typeId(), QMetaType::Int) << c.name << " row " << row;
            EXPECT_EQ(tag.toInt(), row) << c.name << " row " << row;
            EXPECT_EQ(rows.at(row)->text(), c.cells.at(row)) << c.name << " row " << row;
            EXPECT_TRUE(rows.at(row)->autoExclusive()) << c.name << " row " << row;
        }
    }
}

TEST_F(OutletsTest, SteppersCoverTheRangeOfTheirFields)
{
    for (const char* name : {"myHeightStepper", "rssPastStepper", "rssNextStepper"}) {
        auto* stepper = outlet<QSpinBox>(name);
        ASSERT_TRUE(stepper) << name;
        EXPECT_EQ(stepper->minimum(), 0) << name;
        EXPECT_EQ(stepper->maximum(), 50000) << name;
        EXPECT_EQ(stepper->singleStep(), 1) << name;
    }
}

TEST_F(OutletsTest, FieldsHaveTheirModes)
{
    auto* password = outlet<QLineEdit>("passwordField");
    ASSERT_TRUE(password);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    // The publishing address can be selected and copied, not edited.
    auto* address = outlet<QLineEdit>("URLField");
    ASSERT_TRUE(address);
    EXPECT_TRUE(address->isReadOnly());
    for (const char* name : {"usernameField", "myHeightField", "descriptionField", "hiddenEventTitleField",
                             "rssPastField", "rssNextField", "rssLabel", "webcalLabel", "expertURLField"}) {
        auto* field = outlet<QLineEdit>(name);
        ASSERT_TRUE(field) << name;
        EXPECT_FALSE(field->isReadOnly()) << name;
        EXPECT_EQ(field->echoMode(), QLineEdit::Normal) << name;
    }
}

TEST_F(OutletsTest, HelpButtonsAreToldApartByTag)
{
    auto* css = outlet<QPushButton>("cssHelpButton");
    auto* general = outlet<QPushButton>("helpButton");
    ASSERT_TRUE(css && general);
    EXPECT_EQ(css->property("tag").toInt(), 50);
    EXPECT_TRUE(general->property("tag").isValid());
    EXPECT_NE(general->property("tag").toInt(), 50);
}

TEST_F(OutletsTest, NoticesAndExpertPanelStartHiddenOutsideTheTabs)
{
    auto* tabs = outlet<QTabWidget>("myTabView");
    ASSERT_TRUE(tabs);
    EXPECT_FALSE(tabs->isHidden());
    for (const char* name : {"systemAlertField1", "systemAlertField2", "expertURLWindow"}) {
        QWidget* widget = find(m_view.get(), name);
        ASSERT_TRUE(widget) << name;
        EXPECT_TRUE(widget->isHidden()) << name;
        EXPECT_FALSE(tabs->isAncestorOf(widget)) << name;
    }
    for (const char* name : {"systemAlertField1", "systemAlertField2"})
        EXPECT_FALSE(outlet<QLabel>(name)->text().isEmpty()) << name;
    QWidget* version = find(m_view.get(), "versionField");
    ASSERT_TRUE(version);
    EXPECT_FALSE(tabs->isAncestorOf(version));
    EXPECT_FALSE(version->isHidden());
}

TEST_F(OutletsTest, ExpertPanelHoldsItsControls)
{
    QWidget* panel = find(m_view.get(), "expertURLWindow");
    ASSERT_TRUE(panel);
    for (const char* name : {"expertURLField", "expertURLOKButton", "expertURLCancelButton"}) {
        QWidget* widget = find(m_view.get(), name);
        ASSERT_TRUE(widget) << name;
        EXPECT_TRUE(panel->isAncestorOf(widget)) << name;
    }
}

// Everything the author edits lives in the tab view, so hiding the tab view on
// an unsupported system leaves only the two notices.
TEST_F(OutletsTest, ControlsLiveInTheTabView)
{
    auto* tabs = outlet<QTabWidget>("myTabView");
    ASSERT_TRUE(tabs);
    QWidget* panel = find(m_view.get(), "expertURLWindow");
    for (QWidget* widget : m_view->findChildren<QWidget*>()) {
        const bool isControl = widget->inherits("QAbstractButton") || widget->inherits("QComboBox") ||
                               widget->inherits("QLineEdit") || widget->inherits("QAbstractSpinBox") ||
                               widget->inherits("QPlainTextEdit");
        // Skip the private parts of composite widgets (a spin box's own line edit...).
        if (!isControl || widget->objectName().isEmpty() || widget->objectName().startsWith("qt_"))
            continue;
        const bool placed = tabs->isAncestorOf(widget) || (panel && panel->isAncestorOf(widget)) ||
                            widget->objectName() == QLatin1String("helpButton");
        EXPECT_TRUE(placed) << widget->objectName().toStdString();
    }
}

} // namespace
