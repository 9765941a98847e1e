/*
 * Joins the settings view to the page record: each row gives an outlet's name and class, the
 * record key behind it, the form its value is written in and the rules that go with it. The keys
 * come from the settings table, so bindings and record share one spelling of each name. The table
 * holds data only; rules and actions are enum values that the code reading the rows has to carry
 * out. Row order is part of the meaning, because the synchronisation goes through the bound
 * controls from top to bottom.
 */
#include "plugin/editor/Bindings.h"

#include "plugin/core/SettingsTable.h"

namespace tw {

// Builds the rows on the first call and hands out the same vector from then on. Rows hold plain
// pointers: outlet, class and pairing names point to string literals, and keys point into the
// settings table, so the address settingKey returns has to live as long as this table. Binding is
// filled by position, with trailing members left at their defaults. That is why a button, whose
// action is the last member, spells out nullptr, V::None, nullptr, R::None, R::None first; a
// member added in the middle of Binding would shift the values in these rows.
const std::vector<Binding>& bindingTable()
{
    using K = ControlKind;
    using V = ValueKind;
    using R = ControlRule;
    using A = ButtonAction;
    // A control names its setting by the record key; it points to the
    // settings table's copy of it (null for a name the table lacks, which the
    // outlet test reports).
    const auto setting = [](const char* name) { return settingKey(QString::fromLatin1(name)); };
    // A rule that runs after a control is shown sits on or below the rows it depends on.
    // hiddenEventTitleField follows titleModeMatrix, firstViewMenu follows both authorize boxes,
    // and rssMatrix and webcalMatrix close their sections, so moving such a row up would run its
    // rule too early. Number fields and steppers come in pairs that name each other and share one
    // key: myHeightField and myHeightStepper both use defaultDayHeight. Renaming one outlet means
    // changing its partner's row too. The write kind differs even among checkboxes:
    // showWeekNumbers writes a boolean, showNotes an integer.
    static const std::vector<Binding> table = {
        // The bound controls, in the order of the synchronisation.
        {"calendarMenu", "QComboBox", K::MenuByTitle, setting("calendarName"), V::Text},
        {"languageMenu", "QComboBox", K::MenuByLocalizedTitle, setting("calendarLanguage"), V::Text, nullptr,
         R::WeekStartFromLanguage},
        {"descriptionField", "QLineEdit", K::TextField, setting("calendarDescription"), V::Text},
        {"shortWeekdayNames", "QCheckBox", K::Checkbox, setting("shortWeekdayNames"), V::Boolean},
        {"showWeekNumbers", "QCheckBox", K::Checkbox, setting("showWeekNumbers"), V::Boolean},
        {"spotColor", "QPushButton", K::ColourWell, setting("spotColor"), V::Colour},
        {"myHeightField", "QLineEdit", K::NumberField, setting("defaultDayHeight"), V::Integer,
         "myHeightStepper"},
        {"myHeightStepper", "QSpinBox", K::Stepper, setting("defaultDayHeight"), V::Integer, "myHeightField"},
        {"miniToSidebar", "QCheckBox", K::Checkbox, setting("miniToSidebar"), V::Boolean},
        {"showNotes", "QCheckBox", K::Checkbox, setting("tooltipInfo"), V::Integer},
        {"showURL", "QCheckBox", K::Checkbox, setting("showURL"), V::Integer, nullptr, R::EnablesNewWindow},
        {"URLOpenNewWindowButton", "QCheckBox", K::Checkbox, setting("URLOpenNewWindow"), V::Integer, nullptr,
         R::ExpertButton, R::NewWindowAndExpert},
        {"descriptionMatrix", "QGroupBox", K::RadioMatrix, setting("descriptionIsHTML"), V::Integer},
        {"weekStartMatrix", "QGroupBox", K::RadioMatrix, setting("weekStart"), V::Integer},
        {"titleModeMatrix", "QGroupBox", K::RadioMatrix, setting("hideEventTitle"), V::Integer, nullptr,
         R::EnablesHiddenTitle},
        {"hiddenEventTitleField", "QLineEdit", K::TextField, setting("hiddenEventTitle"), V::Text, nullptr,
         R::None, R::EnablesHiddenTitle},
        {"authorizeMonthCalendarView", "QCheckBox", K::Checkbox, setting("authorizeMonthCalendarView"),
         V::Integer, nullptr, R::Authorizers},
        {"authorizeMonthListView", "QCheckBox", K::Checkbox, setting("authorizeMonthListView"), V::Integer,
         nullptr, R::Authorizers},
        {"firstViewMenu", "QComboBox", K::MenuByIndex, setting("firstView"), V::Integer, nullptr, R::None,
         R::Authorizers},
        {"bgImagePathField", "QLabel", K::DisplayText, setting("bgImagePath")},
        {"bgImageView", "QLabel", K::ImageView, setting("bgImagePath")},
        {"bgImageWarning", "QLabel", K::Frame},
        {"bgRepeatXButton", "QCheckBox", K::Checkbox, setting("bgRepeatX"), V::Boolean},
        {"bgRepeatYButton", "QCheckBox", K::Checkbox, setting("bgRepeatY"), V::Boolean},
        {"bgUseColorButton", "QCheckBox", K::Checkbox, setting("bgUseColor"), V::Boolean},
        {"bgFillColorWell", "QPushButton", K::ColourWell, setting("bgColor"), V::Colour},
        {"bgPositionXMenu", "QComboBox", K::MenuByTag, setting("bgPositionX"), V::Integer},
        {"bgPositionYMenu", "QComboBox", K::MenuByTag, setting("bgPositionY"), V::Integer},
        {"customCSSView", "QPlainTextEdit", K::TextView, setting("customCSS"), V::Text},
        {"rssActive", "QCheckBox", K::Checkbox, setting("rssActive"), V::Boolean, nullptr, R::RSSSection},
        {"rssRepeat", "QCheckBox", K::Checkbox, setting("rssRepeat"), V::Boolean},
        {"rssPastField", "QLineEdit", K::NumberField, setting("rssPastNumber"), V::Integer, "rssPastStepper"},
        {"rssPastStepper", "QSpinBox", K::Stepper, setting("rssPastNumber"), V::Integer, "rssPastField"},
        {"rssPastInterval", "QComboBox", K::MenuByLocalizedTitle, setting("rssPastInterval"), V::Text},
        {"rssNextField", "QLineEdit", K::NumberField, setting("rssNextNumber"), V::Integer, "rssNextStepper"},
        {"rssNextStepper", "QSpinBox", K::Stepper, setting("rssNextNumber"), V::Integer, "rssNextField"},
        {"rssNextInterval", "QComboBox", K::MenuByLocalizedTitle, setting("rssNextInterval"), V::Text},
        {"rssIncludeNotes", "QCheckBox", K::Checkbox, setting("rssIncludeInfo"), V::Integer},
        {"rssIncludeURL", "QCheckBox", K::Checkbox, setting("rssIncludeURL"), V::Integer},
        {"rssLabel", "QLineEdit", K::TextField, setting("rssLabel"), V::Text},
        {"rssMatrix", "QGroupBox", K::RadioMatrix, setting("rssLabelIsHTML"), V::Integer, nullptr, R::None,
         R::RSSSection},
        {"useKeyChain", "QCheckBox", K::Checkbox, setting("useKeyChain"), V::Boolean, nullptr,
         R::KeychainDeletedWhenOff},
        {"usernameField", "QLineEdit", K::AccountField, setting("accountName")},
        {"passwordField", "QLineEdit", K::PasswordField},
        {"URLField", "QLineEdit", K::DisplayText, setting("publishURL")},
        {"webcalActive", "QCheckBox", K::Checkbox, setting("webcalActive"), V::Boolean, nullptr,
         R::WebcalSection},
        {"webcalLabel", "QLineEdit", K::TextField, setting("webcalLabel"), V::Text},
        {"webcalMatrix", "QGroupBox", K::RadioMatrix, setting("webcalLabelIsHTML"), V::Integer, nullptr,
         R::None, R::WebcalSection},
        // The frame, the labels greyed with their sections, and the buttons.
        {"myView", "QWidget", K::Frame},
        {"myTabView", "QTabWidget", K::Frame},
        {"systemAlertField1", "QLabel", K::Frame},
        {"systemAlertField2", "QLabel", K::Frame},
        {"versionField", "QLabel", K::Frame},
        {"updatingCalendarsField", "QLabel", K::Frame},
        {"expertURLWindow", "QWidget", K::Frame},
        {"expertURLField", "QLineEdit", K::Frame, setting("defaultURLParams")},
        {"rssPastTitle", "QLabel", K::Label},
        {"rssNextTitle", "QLabel", K::Label},
        {"rssLabelTitle", "QLabel", K::Label},
        {"webcalLabelTitle", "QLabel", K::Label},
        {"rssMatrixTitle", "QLabel", K::Label},
        {"webcalMatrixTitle", "QLabel", K::Label},
        {"validateAccountButton", "QPushButton", K::Button, nullptr, V::None, nullptr, R::None, R::None,
         A::ValidateAccount},
        {"lostPasswordButton", "QPushButton", K::Button, nullptr, V::None, nullptr, R::None, R::None,
         A::LostPassword},
        {"copyURLButton", "QPushButton", K::Button, nullptr, V::None, nullptr, R::None, R::None, A::CopyURL},
        {"goToTWSiteButton", "QPushButton", K::Button, nullptr, V::None, nullptr, R::None, R::None,
         A::HomePage},
        {"helpButton", "QPushButton", K::Button, nullptr, V::None, nullptr, R::None, R::None, A::Help},
        {"cssHelpButton", "QPushButton", K::Button, nullptr, V::None, nullptr, R::None, R::None, A::Help},
        {"bgClearButton", "QPushButton", K::Button, nullptr, V::None, nullptr, R::None, R::None,
         A::ClearImage},
        {"bgChooseFileButton", "QPushButton", K::Button, nullptr, V::None, nullptr, R::None, R::None,
         A::ChooseImage},
        {"URLExpertButton", "QPushButton", K::Button, nullptr, V::None, nullptr, R::None, R::None,
         A::ExpertURL},
        {"expertURLOKButton", "QPushButton", K::Button, nullptr, V::None, nullptr, R::None, R::None,
         A::ExpertOK},
        {"expertURLCancelButton", "QPushButton", K::Button, nullptr, V::None, nullptr, R::None, R::None,
         A::ExpertCancel},
    };
    // The vector is const and static, so callers may keep pointers to single rows. Some rows carry
    // a key but leave the write kind at None: bgImagePathField, bgImageView, usernameField,
    // URLField and expertURLField. For these the key alone does not mean that the control's
    // handler writes the setting. SettingsActions stores bgImagePath when a file is dropped,
    // chosen or cleared, and defaultURLParams when the expert sheet ends with OK.
    return table;
}

} // namespace tw
