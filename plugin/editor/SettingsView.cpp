#include "plugin/editor/SettingsView.h"

#include "platform/Bundle.h"
#include "platform/SystemLog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QUiLoader>

namespace tw {

const std::vector<SettingsView::OutletSpec>& SettingsView::outletSpecs()
{
    static const std::vector<OutletSpec> specs = {
        {"myView", "QWidget"},
        {"myTabView", "QTabWidget"},
        {"systemAlertField1", "QLabel"},
        {"systemAlertField2", "QLabel"},
        {"versionField", "QLabel"},
        {"calendarMenu", "QComboBox"},
        {"usernameField", "QLineEdit"},
        {"passwordField", "QLineEdit"},
        {"useKeyChain", "QCheckBox"},
        {"URLField", "QLineEdit"},
        {"languageMenu", "QComboBox"},
        {"shortWeekdayNames", "QCheckBox"},
        {"showWeekNumbers", "QCheckBox"},
        {"weekStartMatrix", "QGroupBox"},
        {"spotColor", "QPushButton"},
        {"myHeightField", "QLineEdit"},
        {"myHeightStepper", "QSpinBox"},
        {"miniToSidebar", "QCheckBox"},
        {"descriptionField", "QLineEdit"},
        {"descriptionMatrix", "QGroupBox"},
        {"authorizeMonthCalendarView", "QCheckBox"},
        {"authorizeMonthListView", "QCheckBox"},
        {"firstViewMenu", "QComboBox"},
        {"titleModeMatrix", "QGroupBox"},
        {"hiddenEventTitleField", "QLineEdit"},
        {"showNotes", "QCheckBox"},
        {"showURL", "QCheckBox"},
        {"URLOpenNewWindowButton", "QCheckBox"},
        {"URLExpertButton", "QPushButton"},
        {"expertURLWindow", "QWidget"},
        {"expertURLField", "QLineEdit"},
        {"expertURLOKButton", "QPushButton"},
        {"expertURLCancelButton", "QPushButton"},
        {"bgImageView", "QLabel"},
        {"bgImagePathField", "QLabel"},
        {"bgClearButton", "QPushButton"},
        {"bgChooseFileButton", "QPushButton"},
        {"bgRepeatXButton", "QCheckBox"},
        {"bgRepeatYButton", "QCheckBox"},
        {"bgUseColorButton", "QCheckBox"},
        {"bgFillColorWell", "QPushButton"},
        {"bgPositionXMenu", "QComboBox"},
        {"bgPositionYMenu", "QComboBox"},
        {"customCSSView", "QPlainTextEdit"},
        {"rssActive", "QCheckBox"},
        {"rssRepeat", "QCheckBox"},
        {"rssPastTitle", "QLabel"},
        {"rssPastField", "QLineEdit"},
        {"rssPastStepper", "QSpinBox"},
        {"rssPastInterval", "QComboBox"},
        {"rssNextTitle", "QLabel"},
        {"rssNextField", "QLineEdit"},
        {"rssNextStepper", "QSpinBox"},
        {"rssNextInterval", "QComboBox"},
        {"rssIncludeNotes", "QCheckBox"},
        {"rssIncludeURL", "QCheckBox"},
        {"rssLabelTitle", "QLabel"},
        {"rssLabel", "QLineEdit"},
        {"rssMatrix", "QGroupBox"},
        {"webcalActive", "QCheckBox"},
        {"webcalLabelTitle", "QLabel"},
        {"webcalLabel", "QLineEdit"},
        {"webcalMatrix", "QGroupBox"},
        {"updatingCalendarsField", "QLabel"},
        {"validateAccountButton", "QPushButton"},
        {"copyURLButton", "QPushButton"},
        {"goToTWSiteButton", "QPushButton"},
        {"lostPasswordButton", "QPushButton"},
        {"helpButton", "QPushButton"},
        {"cssHelpButton", "QPushButton"},
    };
    return specs;
}

std::unique_ptr<SettingsView> SettingsView::load(const QString& uiPath, QString* error)
{
    QFile file(uiPath);
    if (uiPath.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("The settings view definition %1 could not be opened.").arg(uiPath);
        return nullptr;
    }
    QUiLoader loader;
    loader.setWorkingDirectory(QFileInfo(uiPath).absoluteDir());
    QWidget* root = loader.load(&file);
    if (!root) {
        if (error)
            *error = QStringLiteral("The settings view definition could not be loaded: %1")
                         .arg(loader.errorString());
        return nullptr;
    }
    std::unique_ptr<SettingsView> view(new SettingsView);
    view->m_root = root;
    for (const OutletSpec& spec : outletSpecs()) {
        const QString name = QString::fromLatin1(spec.name);
        QWidget* widget = root->objectName() == name ? root : root->findChild<QWidget*>(name);
        if (!widget || !widget->inherits(spec.className)) {
            view->m_missing.append(name);
            systemLog(QStringLiteral("Settings view outlet %1 (%2) is missing from the view definition.")
                          .arg(name, QString::fromLatin1(spec.className)));
            continue;
        }
        view->m_outlets.insert(name, widget);
    }
    // The calendar menu's first fixed item only separates the calendars from
    // the refresh command: it cannot be chosen as a calendar.
    if (auto* menu = view->outlet<QComboBox>(QStringLiteral("calendarMenu")); menu && menu->count() >= 2) {
        if (auto* model = qobject_cast<QStandardItemModel*>(menu->model()))
            model->item(menu->count() - 2)->setEnabled(false);
    }
    return view;
}

SettingsView::~SettingsView()
{
    delete m_root.data();
}

QWidget* SettingsView::outlet(const QString& name) const
{
    return m_outlets.value(name).data();
}

void SettingsView::showSystemTooOld()
{
    if (auto* tabs = outlet(QStringLiteral("myTabView")))
        tabs->hide();
    for (const char* name : {"systemAlertField1", "systemAlertField2"}) {
        if (auto* field = outlet(QString::fromLatin1(name)))
            field->show();
    }
}

void SettingsView::setVersionText(const QString& text)
{
    if (auto* field = outlet<QLabel>(QStringLiteral("versionField")))
        field->setText(text);
}

namespace {

void selectCellWithTag(QWidget* matrix, int tag)
{
    if (!matrix)
        return;
    for (QRadioButton* cell : matrix->findChildren<QRadioButton*>()) {
        if (cell->property("tag").toInt() == tag) {
            const QSignalBlocker block(cell);
            cell->setChecked(true);
        }
    }
}

void selectItemWithTitle(QComboBox* menu, const QString& title)
{
    if (!menu)
        return;
    const int index = menu->findText(title, Qt::MatchExactly);
    if (index >= 0) {
        const QSignalBlocker block(menu);
        menu->setCurrentIndex(index);
    }
}

} // namespace

void SettingsView::syncUIOnData(const CalendarInfo& record, const QString& password, const Bundle& bundle)
{
    // Checkboxes and their keys, shown as state 1 exactly when the number is non-zero.
    static const std::pair<const char*, const QString*> checkboxes[] = {
        {"shortWeekdayNames", &key::shortWeekdayNames},
        {"showWeekNumbers", &key::showWeekNumbers},
        {"miniToSidebar", &key::miniToSidebar},
        {"showNotes", &key::tooltipInfo},
        {"showURL", &key::showURL},
        {"URLOpenNewWindowButton", &key::URLOpenNewWindow},
        {"authorizeMonthCalendarView", &key::authorizeMonthCalendarView},
        {"authorizeMonthListView", &key::authorizeMonthListView},
        {"bgRepeatXButton", &key::bgRepeatX},
        {"bgRepeatYButton", &key::bgRepeatY},
        {"bgUseColorButton", &key::bgUseColor},
        {"rssActive", &key::rssActive},
        {"rssRepeat", &key::rssRepeat},
        {"rssIncludeNotes", &key::rssIncludeInfo},
        {"rssIncludeURL", &key::rssIncludeURL},
        {"useKeyChain", &key::useKeyChain},
        {"webcalActive", &key::webcalActive},
    };
    for (const auto& [name, recordKey] : checkboxes) {
        if (auto* box = outlet<QCheckBox>(QString::fromLatin1(name))) {
            const QSignalBlocker block(box);
            box->setChecked(recordFlag(record, *recordKey));
        }
    }
    static const std::pair<const char*, const QString*> texts[] = {
        {"descriptionField", &key::calendarDescription},
        {"hiddenEventTitleField", &key::hiddenEventTitle},
        {"rssLabel", &key::rssLabel},
        {"usernameField", &key::accountName},
        {"URLField", &key::publishURL},
        {"webcalLabel", &key::webcalLabel},
        {"expertURLField", &key::defaultURLParams},
    };
    for (const auto& [name, recordKey] : texts) {
        if (auto* field = outlet<QLineEdit>(QString::fromLatin1(name))) {
            const QSignalBlocker block(field);
            field->setText(recordText(record, *recordKey));
        }
    }
    static const struct
    {
        const char* field;
        const char* stepper;
        const QString* recordKey;
    } numbers[] = {
        {"myHeightField", "myHeightStepper", &key::defaultDayHeight},
        {"rssPastField", "rssPastStepper", &key::rssPastNumber},
        {"rssNextField", "rssNextStepper", &key::rssNextNumber},
    };
    for (const auto& number : numbers) {
        const int value = recordInt(record, *number.recordKey);
        if (auto* field = outlet<QLineEdit>(QString::fromLatin1(number.field))) {
            const QSignalBlocker block(field);
            field->setText(QString::number(value));
        }
        if (auto* stepper = outlet<QSpinBox>(QString::fromLatin1(number.stepper))) {
            const QSignalBlocker block(stepper);
            stepper->setValue(value);
        }
    }
    static const std::pair<const char*, const QString*> matrices[] = {
        {"descriptionMatrix", &key::descriptionIsHTML}, {"weekStartMatrix", &key::weekStart},
        {"titleModeMatrix", &key::hideEventTitle},      {"rssMatrix", &key::rssLabelIsHTML},
        {"webcalMatrix", &key::webcalLabelIsHTML},
    };
    for (const auto& [name, recordKey] : matrices)
        selectCellWithTag(outlet(QString::fromLatin1(name)), recordInt(record, *recordKey));

    selectItemWithTitle(outlet<QComboBox>(QStringLiteral("calendarMenu")),
                        recordText(record, key::calendarName));
    // Menus by localized title: the stored value is a key of the string tables.
    static const std::pair<const char*, const QString*> localizedMenus[] = {
        {"languageMenu", &key::calendarLanguage},
        {"rssPastInterval", &key::rssPastInterval},
        {"rssNextInterval", &key::rssNextInterval},
    };
    for (const auto& [name, recordKey] : localizedMenus)
        selectItemWithTitle(outlet<QComboBox>(QString::fromLatin1(name)),
                            bundle.localizedString(recordText(record, *recordKey)));
    // Menus by index and by tag (the position menus' tags are their indexes).
    static const std::pair<const char*, const QString*> indexedMenus[] = {
        {"firstViewMenu", &key::firstView},
        {"bgPositionXMenu", &key::bgPositionX},
        {"bgPositionYMenu", &key::bgPositionY},
    };
    for (const auto& [name, recordKey] : indexedMenus) {
        auto* menu = outlet<QComboBox>(QString::fromLatin1(name));
        const int index = recordInt(record, *recordKey);
        if (menu && index >= 0 && index < menu->count()) {
            const QSignalBlocker block(menu);
            menu->setCurrentIndex(index);
        }
    }
    if (auto* css = outlet<QPlainTextEdit>(QStringLiteral("customCSSView"))) {
        const QSignalBlocker block(css);
        css->setPlainText(recordText(record, key::customCSS));
    }
    if (auto* path = outlet<QLabel>(QStringLiteral("bgImagePathField")))
        path->setText(recordText(record, key::bgImagePath));
    if (auto* field = outlet<QLineEdit>(QStringLiteral("passwordField"))) {
        const QSignalBlocker block(field);
        field->setText(password);
    }
}

void SettingsView::fillCalendarMenu(const QStringList& names, const QString& calendarName)
{
    auto* menu = outlet<QComboBox>(QStringLiteral("calendarMenu"));
    if (!menu)
        return;
    const QSignalBlocker block(menu);
    while (menu->count() > 2)
        menu->removeItem(0);
    for (int i = 0; i < names.size(); ++i)
        menu->insertItem(i, names.at(i));
    selectItemWithTitle(menu, calendarName);
}

} // namespace tw
