/*
 * Describes the editor's controls as data, in one static table that is searched by control name. A
 * row gives the control's outlet name, its widget class and its kind, and, where it has one, the
 * address of the settings key it stands for; further cells add a value kind, a partner control,
 * two rules and a button action. Because a row points to its key, the control's name is free to
 * differ from the saved one: showNotes stands for tooltipInfo. bindingFor walks the table and
 * hands out a pointer to the matching row.
 */
#include "plugin/editor/Bindings.h"

#include "plugin/core/SettingsRecord.h"

namespace tw {

// A key does not identify a row: myHeightField and myHeightStepper share defaultDayHeight, and
// bgImagePathField and bgImageView share bgImagePath. The outlet name does, so a new row needs a
// name of its own. The value kind may also differ from the encoding in the settings table:
// URLOpenNewWindow is V::Integer here and Boolean there, and recordFlag reads 1 and true alike.
const std::vector<Binding>& bindingTable()
{
    using K = ControlKind;
    using V = ValueKind;
    using R = ControlRule;
    using A = ButtonAction;
    // Cells go by position, and those left out at the end take the defaults of Binding. To reach a
    // later cell a row must fill the ones before it: rssMatrix passes nullptr as its partner and
    // R::None as its first rule to put R::RSSSection in the second. One rule can stand in either
    // place: titleModeMatrix has R::EnablesHiddenTitle as its first, hiddenEventTitleField as its
    // second. Partners name each other as plain text, so renaming myHeightStepper means changing
    // the row of myHeightField too, and the compiler will not notice a mismatch.
    static const std::vector<Binding> table = {
        // The bound controls, in the order of the synchronisation.
        {"calendarMenu", "QComboBox", K::MenuByTitle, &key::calendarName, V::Text},
        {"languageMenu", "QComboBox", K::MenuByLocalizedTitle, &key::calendarLanguage, V::Text, nullptr,
         R::WeekStartFromLanguage},
        {"descriptionField", "QLineEdit", K::TextField, &key::calendarDescription, V::Text},
        {"shortWeekdayNames", "QCheckBox", K::Checkbox, &key::shortWeekdayNames, V::Boolean},
        {"showWeekNumbers", "QCheckBox", K::Checkbox, &key::showWeekNumbers, V::Boolean},
        {"spotColor", "QPushButton", K::ColourWell, &key::spotColor, V::Colour},
        {"myHeightField", "QLineEdit", K::NumberField, &key::defaultDayHeight, V::Integer, "myHeightStepper"},
        {"myHeightStepper", "QSpinBox", K::Stepper, &key::defaultDayHeight, V::Integer, "myHeightField"},
        {"miniToSidebar", "QCheckBox", K::Checkbox, &key::miniToSidebar, V::Boolean},
        {"showNotes", "QCheckBox", K::Checkbox, &key::tooltipInfo, V::Integer},
        {"showURL", "QCheckBox", K::Checkbox, &key::showURL, V::Integer, nullptr, R::EnablesNewWindow},
        {"URLOpenNewWindowButton", "QCheckBox", K::Checkbox, &key::URLOpenNewWindow, V::Integer, nullptr,
         R::ExpertButton, R::NewWindowAndExpert},
        {"descriptionMatrix", "QGroupBox", K::RadioMatrix, &key::descriptionIsHTML, V::Integer},
        {"weekStartMatrix", "QGroupBox", K::RadioMatrix, &key::weekStart, V::Integer},
        {"titleModeMatrix", "QGroupBox", K::RadioMatrix, &key::hideEventTitle, V::Integer, nullptr,
         R::EnablesHiddenTitle},
        {"hiddenEventTitleField", "QLineEdit", K::TextField, &key::hiddenEventTitle, V::Text, nullptr,
         R::None, R::EnablesHiddenTitle},
        {"authorizeMonthCalendarView", "QCheckBox", K::Checkbox, &key::authorizeMonthCalendarView, V::Integer,
         nullptr, R::Authorizers},
        {"authorizeMonthListView", "QCheckBox", K::Checkbox, &key::authorizeMonthListView, V::Integer,
         nullptr, R::Authorizers},
        {"firstViewMenu", "QComboBox", K::MenuByIndex, &key::firstView, V::Integer, nullptr, R::None,
         R::Authorizers},
        {"bgImagePathField", "QLabel", K::DisplayText, &key::bgImagePath},
        {"bgImageView", "QLabel", K::ImageView, &key::bgImagePath},
        {"bgRepeatXButton", "QCheckBox", K::Checkbox, &key::bgRepeatX, V::Boolean},
        {"bgRepeatYButton", "QCheckBox", K::Checkbox, &key::bgRepeatY, V::Boolean},
        {"bgUseColorButton", "QCheckBox", K::Checkbox, &key::bgUseColor, V::Boolean},
        {"bgFillColorWell", "QPushButton", K::ColourWell, &key::bgColor, V::Colour},
        {"bgPositionXMenu", "QComboBox", K::MenuByTag, &key::bgPositionX, V::Integer},
        {"bgPositionYMenu", "QComboBox", K::MenuByTag, &key::bgPositionY, V::Integer},
        {"customCSSView", "QPlainTextEdit", K::TextView, &key::customCSS, V::Text},
        {"rssActive", "QCheckBox", K::Checkbox, &key::rssActive, V::Boolean, nullptr, R::RSSSection},
        {"rssRepeat", "QCheckBox", K::Checkbox, &key::rssRepeat, V::Boolean},
        {"rssPastField", "QLineEdit", K::NumberField, &key::rssPastNumber, V::Integer, "rssPastStepper"},
        {"rssPastStepper", "QSpinBox", K::Stepper, &key::rssPastNumber, V::Integer, "rssPastField"},
        {"rssPastInterval", "QComboBox", K::MenuByLocalizedTitle, &key::rssPastInterval, V::Text},
        {"rssNextField", "QLineEdit", K::NumberField, &key::rssNextNumber, V::Integer, "rssNextStepper"},
        {"rssNextStepper", "QSpinBox", K::Stepper, &key::rssNextNumber, V::Integer, "rssNextField"},
        {"rssNextInterval", "QComboBox", K::MenuByLocalizedTitle, &key::rssNextInterval, V::Text},
        {"rssIncludeNotes", "QCheckBox", K::Checkbox, &key::rssIncludeInfo, V::Integer},
        {"rssIncludeURL", "QCheckBox", K::Checkbox, &key::rssIncludeURL, V::Integer},
        {"rssLabel", "QLineEdit", K::TextField, &key::rssLabel, V::Text},
        {"rssMatrix", "QGroupBox", K::RadioMatrix, &key::rssLabelIsHTML, V::Integer, nullptr, R::None,
         R::RSSSection},
        {"useKeyChain", "QCheckBox", K::Checkbox, &key::useKeyChain, V::Boolean, nullptr,
         R::KeychainDeletedWhenOff},
        {"usernameField", "QLineEdit", K::AccountField, &key::accountName},
        {"passwordField", "QLineEdit", K::PasswordField},
        {"URLField", "QLineEdit", K::DisplayText, &key::publishURL},
        {"webcalActive", "QCheckBox", K::Checkbox, &key::webcalActive, V::Boolean, nullptr, R::WebcalSection},
        {"webcalLabel", "QLineEdit", K::TextField, &key::webcalLabel, V::Text},
        {"webcalMatrix", "QGroupBox", K::RadioMatrix, &key::webcalLabelIsHTML, V::Integer, nullptr, R::None,
         R::WebcalSection},
        // The frame, the labels greyed with their sections, and the buttons.
        {"myView", "QWidget", K::Frame},
        {"myTabView", "QTabWidget", K::Frame},
        {"systemAlertField1", "QLabel", K::Frame},
        {"systemAlertField2", "QLabel", K::Frame},
        {"versionField", "QLabel", K::Frame},
        {"updatingCalendarsField", "QLabel", K::Frame},
        {"expertURLWindow", "QWidget", K::Frame},
        {"expertURLField", "QLineEdit", K::Frame, &key::defaultURLParams},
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
    // The vector is built on the first call and is const afterwards, so references to it and
    // pointers to its rows stay valid between calls.
    return table;
}

// The name must match a row's outlet in spelling and letter case. An unknown name gives null, so
// the result needs a test before use. The row belongs to the static table, not to the caller.
const Binding* bindingFor(const QString& outlet)
{
    for (const Binding& binding : bindingTable()) {
        // QLatin1String wraps the row's characters without copying them, so the scan builds no
        // QString for each row. It takes each byte as one character, which fits the plain ASCII
        // names in the table.
        if (QLatin1String(binding.outlet) == outlet)
            return &binding;
    }
    return nullptr;
}

} // namespace tw
