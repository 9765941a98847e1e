#include "plugin/editor/SettingsEditor.h"

#include "platform/Alerts.h"
#include "platform/Bundle.h"
#include "platform/SystemLog.h"
#include "plugin/core/PasswordStorage.h"
#include "plugin/editor/ControlLooks.h"
#include "plugin/editor/EditingEnd.h"
#include "plugin/editor/TWImageView.h"
#include "plugin/publish/ExtraFiles.h"
#include "plugin/publish/TWStrings.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QUrl>
#include <algorithm>
#include <climits>

namespace tw {
namespace {

constexpr int kNumberMinimum = 0;
constexpr int kNumberMaximum = 50000;

int clampNumber(int value)
{
    return value < kNumberMinimum ? kNumberMinimum : value > kNumberMaximum ? kNumberMaximum : value;
}

QList<QRadioButton*> cellsOf(QWidget* matrix)
{
    return matrix ? matrix->findChildren<QRadioButton*>() : QList<QRadioButton*>();
}

int tagOf(const QObject* object)
{
    return object->property("tag").toInt();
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

// The tag of a menu's item is its index unless the item carries one.
int itemTag(const QComboBox* menu, int index)
{
    const QVariant data = menu->itemData(index);
    return data.isValid() ? data.toInt() : index;
}

// A stored value that no item of a menu stands for (a later version's, or a
// document edited by hand) is shown as an item of its own, never as some
// default it is not; choosing it writes nothing, so the value is kept.
constexpr int kKeptValueRole = Qt::UserRole + 1;

bool isKeptValueItem(const QComboBox* menu, int index)
{
    return menu->itemData(index, kKeptValueRole).toBool();
}

void removeKeptValueItem(QComboBox* menu)
{
    for (int i = menu->count() - 1; i >= 0; --i) {
        if (isKeptValueItem(menu, i))
            menu->removeItem(i);
    }
}

void showKeptValueItem(QComboBox* menu, const QString& text)
{
    menu->addItem(text);
    const int index = menu->count() - 1;
    menu->setItemData(index, true, kKeptValueRole);
    menu->setItemData(index, INT_MIN, Qt::UserRole);
    menu->setCurrentIndex(index);
}

void setItemEnabled(QComboBox* menu, int index, bool enabled)
{
    auto* model = menu ? qobject_cast<QStandardItemModel*>(menu->model()) : nullptr;
    if (model && index < model->rowCount())
        model->item(index)->setEnabled(enabled);
}

// A section's label is greyed and, for assistive tools, disabled as well.
void setLabelActive(QLabel* label, bool active)
{
    if (!label)
        return;
    label->setEnabled(active);
    const QColor colour =
        QApplication::palette().color(active ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Active, QPalette::WindowText, colour);
    palette.setColor(QPalette::Inactive, QPalette::WindowText, colour);
    label->setPalette(palette);
}

// The chosen background file's path, shown and spoken: the label's accessible
// name says what the field is and which file it holds.
void showImagePath(QLabel* label, const QString& path)
{
    if (!label)
        return;
    label->setText(path);
    QVariant name = label->property("twFieldName");
    if (!name.isValid()) {
        name = label->accessibleName();
        label->setProperty("twFieldName", name);
    }
    const QString field = name.toString();
    label->setAccessibleName(path.isEmpty() || field.isEmpty() ? field : field + QStringLiteral(": ") + path);
    label->setAccessibleDescription(path);
}

// Runs after the host was told of the change; every other rule runs before.
bool runsAfterBroadcast(ControlRule rule)
{
    return rule == ControlRule::KeychainDeletedWhenOff || rule == ControlRule::RSSSection ||
           rule == ControlRule::WebcalSection;
}

} // namespace

std::unique_ptr<SettingsEditor> SettingsEditor::load(const QString& uiPath, EditorPage& page, QString* error)
{
    std::unique_ptr<SettingsView> view = SettingsView::load(uiPath, error);
    if (!view)
        return nullptr;
    std::unique_ptr<SettingsEditor> editor(new SettingsEditor(std::move(view), page));
    return editor;
}

SettingsEditor::SettingsEditor(std::unique_ptr<SettingsView> view, EditorPage& page)
    : m_view(std::move(view)), m_page(page)
{
    localizeView();
    alignSubscriptionColumns();
    layOutNumberControls();
    prepareExpertSheet();
    for (const Binding& binding : bindingTable())
        wire(binding);
}

SettingsEditor::~SettingsEditor()
{
    delete m_colorDialog.data();
    delete m_expertSheet.data();
    delete m_fileDialog.data();
}

QString SettingsEditor::localized(const QString& key) const
{
    return m_page.bundle().localizedString(key);
}

QComboBox* SettingsEditor::calendarMenu() const
{
    return outlet<QComboBox>("calendarMenu");
}
QLineEdit* SettingsEditor::usernameField() const
{
    return outlet<QLineEdit>("usernameField");
}
QLineEdit* SettingsEditor::passwordField() const
{
    return outlet<QLineEdit>("passwordField");
}
QLineEdit* SettingsEditor::URLField() const
{
    return outlet<QLineEdit>("URLField");
}

// The RSS and webcal sections are two grids one above the other: their label
// columns take the width of the wider one, so that their fields line up in
// every language.
void SettingsEditor::alignSubscriptionColumns()
{
    QWidget* root = m_view->root();
    if (!root)
        return;
    QList<QGridLayout*> grids;
    for (const char* name : {"rssLayout", "webcalLayout"}) {
        if (auto* grid = root->findChild<QGridLayout*>(QLatin1String(name)))
            grids.append(grid);
    }
    int width = 0;
    for (QGridLayout* grid : grids) {
        for (int i = 0; i < grid->count(); ++i) {
            int row = 0, column = 0, rows = 0, columns = 0;
            grid->getItemPosition(i, &row, &column, &rows, &columns);
            if (column == 0 && columns == 1)
                width = std::max(width, grid->itemAt(i)->sizeHint().width());
        }
    }
    for (QGridLayout* grid : grids)
        grid->setColumnMinimumWidth(0, width);
}

// Every text of the view definition is a key of the string tables, so the
// view shows in the bundle's language. The menus shown by localized title hold
// their values in the definition; their titles are the values' texts.
void SettingsEditor::localizeView()
{
    auto translate = [this](const QString& text) { return text.isEmpty() ? text : localized(text); };
    for (QWidget* widget : m_view->allWidgets()) {
        if (widget->objectName().startsWith(QLatin1String("qt_")))
            continue;
        if (!widget->toolTip().isEmpty())
            widget->setToolTip(translate(widget->toolTip()));
        if (!widget->accessibleName().isEmpty())
            widget->setAccessibleName(translate(widget->accessibleName()));
        if (!widget->windowTitle().isEmpty())
            widget->setWindowTitle(translate(widget->windowTitle()));
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            label->setText(translate(label->text()));
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            button->setText(translate(button->text()));
        } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
            box->setTitle(translate(box->title()));
        } else if (auto* tabs = qobject_cast<QTabWidget*>(widget)) {
            for (int i = 0; i < tabs->count(); ++i)
                tabs->setTabText(i, translate(tabs->tabText(i)));
        } else if (auto* field = qobject_cast<QLineEdit*>(widget)) {
            field->setPlaceholderText(translate(field->placeholderText()));
        } else if (auto* menu = qobject_cast<QComboBox*>(widget)) {
            const QSignalBlocker block(menu);
            for (int i = 0; i < menu->count(); ++i)
                menu->setItemText(i, translate(menu->itemText(i)));
        }
    }
}

// A number field and its stepper read as one control: the stepper's arrows
// sit against the field's right edge, with no text box of their own.
void SettingsEditor::layOutNumberControls()
{
    for (const Binding& binding : bindingTable()) {
        if (binding.kind != ControlKind::Stepper)
            continue;
        auto* stepper = outlet<QSpinBox>(binding.outlet);
        auto* field = outlet<QLineEdit>(binding.paired);
        if (stepper && field)
            joinNumberControl(field, stepper);
    }
}

void SettingsEditor::wire(const Binding& binding)
{
    QWidget* widget = m_view->outlet(QString::fromLatin1(binding.outlet));
    if (!widget)
        return; // reported when the view loaded
    switch (binding.kind) {
    case ControlKind::Frame:
    case ControlKind::Label:
    case ControlKind::DisplayText:
        break;
    case ControlKind::ImageView:
        if (auto* view = dynamic_cast<TWImageView*>(widget))
            view->setDropHandler([this](const QString& path) { bgImageDropped(path); });
        break;
    case ControlKind::Button:
        if (binding.action != ButtonAction::None) {
            auto* button = static_cast<QAbstractButton*>(widget);
            connect(button, &QAbstractButton::clicked, this,
                    [this, &binding, button] { buttonPressed(binding, button); });
        }
        break;
    case ControlKind::Checkbox: {
        auto* box = static_cast<QCheckBox*>(widget);
        connect(box, &QCheckBox::toggled, this, [this, &binding, box] { checkboxChanged(binding, box); });
        break;
    }
    case ControlKind::RadioMatrix:
        for (QRadioButton* cell : cellsOf(widget)) {
            connect(cell, &QRadioButton::toggled, this, [this, &binding, cell](bool on) {
                if (on)
                    matrixChanged(binding, tagOf(cell));
            });
        }
        break;
    case ControlKind::MenuByTitle:
    case ControlKind::MenuByLocalizedTitle:
    case ControlKind::MenuByIndex:
    case ControlKind::MenuByTag: {
        auto* menu = static_cast<QComboBox*>(widget);
        connect(menu, &QComboBox::currentIndexChanged, this,
                [this, &binding, menu](int index) { menuChanged(binding, menu, index); });
        break;
    }
    case ControlKind::Stepper: {
        auto* stepper = static_cast<QSpinBox*>(widget);
        connect(stepper, &QSpinBox::valueChanged, this,
                [this, &binding, stepper] { stepperChanged(binding, stepper); });
        break;
    }
    case ControlKind::NumberField: {
        auto* field = static_cast<QLineEdit*>(widget);
        // textChanged, not textEdited: an assistive tool sets the text as a
        // whole. Every text the program sets is set with signals blocked.
        connect(field, &QLineEdit::textChanged, this,
                [this, &binding, field] { numberFieldChanged(binding, field, false); });
        connect(field, &QLineEdit::editingFinished, this,
                [this, &binding, field] { numberFieldChanged(binding, field, true); });
        break;
    }
    case ControlKind::TextField: {
        auto* field = static_cast<QLineEdit*>(widget);
        connect(field, &QLineEdit::textChanged, this,
                [this, &binding, field] { textFieldEdited(binding, field); });
        break;
    }
    case ControlKind::AccountField: {
        auto* field = static_cast<QLineEdit*>(widget);
        connect(field, &QLineEdit::textEdited, this, [this] { m_page.pageChanged(); });
        break;
    }
    case ControlKind::PasswordField: {
        auto* field = static_cast<QLineEdit*>(widget);
        connect(field, &QLineEdit::textEdited, this, [this] { m_page.pageChanged(); });
        m_editingEnds.push_back(
            std::make_unique<EditingEnd>(field, [this, field] { passwordEditingEnded(field); }));
        break;
    }
    case ControlKind::TextView: {
        auto* view = static_cast<QPlainTextEdit*>(widget);
        connect(view, &QPlainTextEdit::textChanged, this,
                [this, &binding, view] { textViewChanged(binding, view); });
        break;
    }
    case ControlKind::ColourWell: {
        auto* well = static_cast<QPushButton*>(widget);
        connect(well, &QPushButton::clicked, this, [this, &binding, well] { chooseColour(binding, well); });
        break;
    }
    }
}

// ---- Record to view ----

void SettingsEditor::syncUIOnData()
{
    for (const Binding& binding : bindingTable()) {
        show(binding);
        if (binding.afterShown != ControlRule::None)
            runRule(binding.afterShown, binding);
    }
}

void SettingsEditor::show(const Binding& binding)
{
    QWidget* widget = m_view->outlet(QString::fromLatin1(binding.outlet));
    if (!widget)
        return;
    const CalendarInfo& info = record();
    const QSignalBlocker block(widget);
    switch (binding.kind) {
    case ControlKind::Frame:
    case ControlKind::Label:
    case ControlKind::Button:
        break;
    case ControlKind::MenuByTitle:
        selectItemWithTitle(static_cast<QComboBox*>(widget), recordText(info, *binding.key));
        break;
    case ControlKind::MenuByLocalizedTitle: {
        auto* menu = static_cast<QComboBox*>(widget);
        removeKeptValueItem(menu);
        const QString value = recordText(info, *binding.key);
        if (menu->findText(localized(value), Qt::MatchExactly) >= 0)
            selectItemWithTitle(menu, localized(value));
        else if (!value.isEmpty())
            showKeptValueItem(menu, localized(QStringLiteral("storedValueKept")).arg(value));
        break;
    }
    case ControlKind::MenuByIndex: {
        auto* menu = static_cast<QComboBox*>(widget);
        const int index = recordInt(info, *binding.key);
        if (index >= 0 && index < menu->count())
            menu->setCurrentIndex(index);
        break;
    }
    case ControlKind::MenuByTag: {
        auto* menu = static_cast<QComboBox*>(widget);
        removeKeptValueItem(menu);
        const int tag = recordInt(info, *binding.key);
        int shown = -1;
        for (int i = 0; i < menu->count() && shown < 0; ++i) {
            if (itemTag(menu, i) == tag)
                shown = i;
        }
        if (shown >= 0)
            menu->setCurrentIndex(shown);
        else if (info.contains(*binding.key))
            showKeptValueItem(menu, localized(QStringLiteral("storedValueKept")).arg(tag));
        break;
    }
    case ControlKind::Checkbox:
        static_cast<QCheckBox*>(widget)->setChecked(recordFlag(info, *binding.key));
        break;
    case ControlKind::RadioMatrix: {
        const int tag = recordInt(info, *binding.key);
        const QList<QRadioButton*> cells = cellsOf(widget);
        const bool known =
            std::any_of(cells.begin(), cells.end(), [tag](auto* c) { return tagOf(c) == tag; });
        for (QRadioButton* cell : cells) {
            const QSignalBlocker blockCell(cell);
            // No cell stands for a value outside the matrix: none is checked.
            cell->setAutoExclusive(false);
            cell->setChecked(tagOf(cell) == tag);
            cell->setAutoExclusive(true);
        }
        if (auto* box = qobject_cast<QGroupBox*>(widget)) {
            if (!box->property("viewTitle").isValid())
                box->setProperty("viewTitle", box->title());
            const QString title = box->property("viewTitle").toString();
            box->setTitle(known || !info.contains(*binding.key)
                              ? title
                              : title + u' ' + localized(QStringLiteral("storedValueKept")).arg(tag));
        }
        break;
    }
    case ControlKind::NumberField:
        static_cast<QLineEdit*>(widget)->setText(QString::number(recordInt(info, *binding.key)));
        break;
    case ControlKind::Stepper:
        static_cast<QSpinBox*>(widget)->setValue(recordInt(info, *binding.key));
        break;
    case ControlKind::TextField:
    case ControlKind::AccountField:
    case ControlKind::DisplayText:
        if (auto* field = qobject_cast<QLineEdit*>(widget))
            field->setText(recordText(info, *binding.key));
        else if (widget->objectName() == QLatin1String("bgImagePathField"))
            showImagePath(static_cast<QLabel*>(widget), recordText(info, *binding.key));
        else if (auto* label = qobject_cast<QLabel*>(widget))
            label->setText(recordText(info, *binding.key));
        break;
    case ControlKind::PasswordField:
        static_cast<QLineEdit*>(widget)->setText(m_page.passwordStorage().password());
        break;
    case ControlKind::TextView:
        static_cast<QPlainTextEdit*>(widget)->setPlainText(recordText(info, *binding.key));
        break;
    case ControlKind::ColourWell:
        showWellColour(static_cast<QPushButton*>(widget), recordColor(info, *binding.key));
        break;
    case ControlKind::ImageView:
        showImageFile(static_cast<QLabel*>(widget), recordText(info, *binding.key));
        showBackgroundProblem();
        break;
    }
}

void SettingsEditor::showBackgroundProblem()
{
    auto* warning = outlet<QLabel>("bgImageWarning");
    if (!warning)
        return;
    const QString path = recordText(record(), key::bgImagePath);
    const char* problem = path.isEmpty() ? nullptr : backgroundImageProblem(path);
    warning->setText(problem ? localized(QStringLiteral("bgImageProblem"))
                                   .arg(QFileInfo(path).fileName(), localized(QString::fromLatin1(problem)))
                             : QString());
    warning->setVisible(problem != nullptr);
}

void SettingsEditor::runRule(ControlRule rule, const Binding& binding)
{
    const CalendarInfo& info = record();
    switch (rule) {
    case ControlRule::None:
        break;
    case ControlRule::KeychainDeletedWhenOff:
        if (!recordFlag(info, key::useKeyChain))
            m_page.passwordStorage().deletePasswordInKeyChain(info);
        break;
    case ControlRule::WeekStartFromLanguage:
        m_page.fixWeekStart();
        selectWeekStartCell(recordInt(record(), key::weekStart));
        break;
    case ControlRule::NewWindowAndExpert:
    case ControlRule::EnablesNewWindow:
        if (auto* box = outlet<QCheckBox>("URLOpenNewWindowButton"))
            box->setEnabled(recordFlag(info, key::showURL));
        setExpertButtonEnable();
        break;
    case ControlRule::ExpertButton:
        setExpertButtonEnable();
        break;
    case ControlRule::EnablesHiddenTitle:
        if (auto* field = outlet<QLineEdit>("hiddenEventTitleField"))
            field->setEnabled(recordInt(info, key::hideEventTitle) != 0);
        break;
    case ControlRule::Authorizers:
        // The handler passes its checkbox; the synchronisation passes itself.
        activateAuthorizers(binding.kind == ControlKind::Checkbox
                                ? static_cast<QObject*>(m_view->outlet(QString::fromLatin1(binding.outlet)))
                                : this);
        break;
    case ControlRule::RSSSection:
        activateRSSSection(recordFlag(info, key::rssActive));
        break;
    case ControlRule::WebcalSection:
        activateWebcalSection(recordFlag(info, key::webcalActive));
        break;
    }
}

bool SettingsEditor::fillCalendarMenu(const QStringList& names, const QString& calendarName)
{
    QComboBox* menu = calendarMenu();
    if (!menu)
        return false;
    const QSignalBlocker block(menu);
    while (menu->count() > 2)
        menu->removeItem(0);
    for (int i = 0; i < names.size(); ++i)
        menu->insertItem(i, names.at(i));
    // Two calendars may give the same name; the later one is the chosen one.
    const int index = int(names.lastIndexOf(calendarName));
    if (index < 0) {
        updateCalendarHint(QString());
        return false;
    }
    menu->setCurrentIndex(index);
    updateCalendarHint(calendarName);
    return true;
}

void SettingsEditor::setExchangeBusy(bool busy)
{
    // While the service is asked, the author sees that it is, and cannot
    // ask again: the validation button and the calendar menu wait.
    auto* button = outlet<QPushButton>("validateAccountButton");
    if (button && !m_busyIndicator) {
        auto* row =
            button->parentWidget() ? qobject_cast<QBoxLayout*>(button->parentWidget()->layout()) : nullptr;
        auto* indicator = new QProgressBar(button->parentWidget());
        indicator->setObjectName(QStringLiteral("exchangeBusyIndicator"));
        indicator->setRange(0, 0);
        indicator->setTextVisible(false);
        indicator->setMaximumWidth(80);
        indicator->setAccessibleName(localized(QStringLiteral("waitingForService")));
        indicator->hide();
        if (row)
            row->insertWidget(row->indexOf(button), indicator);
        m_busyIndicator = indicator;
    }
    for (QWidget* control : {static_cast<QWidget*>(button), static_cast<QWidget*>(calendarMenu())}) {
        if (control)
            control->setEnabled(!busy);
    }
    if (m_busyIndicator)
        m_busyIndicator->setVisible(busy);
    if (busy)
        QApplication::setOverrideCursor(Qt::BusyCursor);
    else
        QApplication::restoreOverrideCursor();
}

void SettingsEditor::updateCalendarHint(const QString& calendarName)
{
    auto* hint = outlet<QLabel>("updatingCalendarsField");
    QComboBox* menu = calendarMenu();
    if (!hint || !menu)
        return;
    // The hint says how to fetch the calendars: once one of them is the
    // page's calendar, it has nothing more to say.
    const int calendars = menu->count() - 2;
    const int chosen = menu->findText(calendarName, Qt::MatchExactly);
    const bool hasCalendar = !calendarName.isEmpty() && chosen >= 0 && chosen < calendars &&
                             calendarName != localized(QStringLiteral("noCalendar"));
    hint->setVisible(!hasCalendar);
}

void SettingsEditor::selectWeekStartCell(int tag)
{
    for (QRadioButton* cell : cellsOf(outlet<QWidget>("weekStartMatrix"))) {
        if (tagOf(cell) == tag) {
            const QSignalBlocker block(cell);
            cell->setChecked(true);
        }
    }
}

// ---- Dependent sections ----

void SettingsEditor::activateAuthorizers(const QObject* sender)
{
    CalendarInfo& info = record();
    auto* calendarBox = outlet<QCheckBox>("authorizeMonthCalendarView");
    auto* listBox = outlet<QCheckBox>("authorizeMonthListView");
    bool calendarView = recordFlag(info, key::authorizeMonthCalendarView);
    bool listView = recordFlag(info, key::authorizeMonthListView);
    const int first = recordInt(info, key::firstView);
    if (!calendarView && !listView) {
        beep();
        // The last authorised view cannot be withdrawn.
        auto turnBackOn = [&info](QCheckBox* box, const QString& k) {
            info.insert(k, 1);
            if (box) {
                const QSignalBlocker block(box);
                box->setChecked(true);
            }
        };
        if (sender && sender == calendarBox) {
            turnBackOn(calendarBox, key::authorizeMonthCalendarView);
            calendarView = true;
        } else if (sender && sender == listBox) {
            turnBackOn(listBox, key::authorizeMonthListView);
            listView = true;
        }
    }
    auto* menu = outlet<QComboBox>("firstViewMenu");
    setItemEnabled(menu, 0, calendarView);
    setItemEnabled(menu, 1, listView);
    int newFirst;
    if (!calendarView && first == 0)
        newFirst = 1;
    else if (!listView && first == 1)
        newFirst = 0;
    else
        return;
    info.insert(key::firstView, newFirst);
    if (menu) {
        const QSignalBlocker block(menu);
        menu->setCurrentIndex(newFirst);
    }
}

void SettingsEditor::activateRSSSection(bool active)
{
    for (const char* name : {"rssPastTitle", "rssNextTitle", "rssLabelTitle", "rssMatrixTitle"})
        setLabelActive(outlet<QLabel>(name), active);
    for (const char* name :
         {"rssRepeat", "rssPastField", "rssPastStepper", "rssPastInterval", "rssNextField", "rssNextStepper",
          "rssNextInterval", "rssIncludeNotes", "rssIncludeURL", "rssLabel", "rssMatrix"}) {
        if (QWidget* control = outlet<QWidget>(name))
            control->setEnabled(active);
    }
}

void SettingsEditor::activateWebcalSection(bool active)
{
    for (const char* name : {"webcalLabelTitle", "webcalMatrixTitle"})
        setLabelActive(outlet<QLabel>(name), active);
    for (const char* name : {"webcalLabel", "webcalMatrix"}) {
        if (QWidget* control = outlet<QWidget>(name))
            control->setEnabled(active);
    }
}

void SettingsEditor::setExpertButtonEnable()
{
    if (auto* button = outlet<QPushButton>("URLExpertButton"))
        button->setEnabled(recordInt(record(), key::showURL) == 1 &&
                           recordInt(record(), key::URLOpenNewWindow) == 1);
}

// ---- View to record ----

void SettingsEditor::checkboxChanged(const Binding& binding, QCheckBox* box)
{
    const bool on = box->checkState() == Qt::Checked;
    if (binding.writes == ValueKind::Boolean)
        record().insert(*binding.key, on);
    else
        record().insert(*binding.key, on ? 1 : 0);
    if (!runsAfterBroadcast(binding.onChange))
        runRule(binding.onChange, binding);
    m_page.pageChanged();
    if (runsAfterBroadcast(binding.onChange))
        runRule(binding.onChange, binding);
}

void SettingsEditor::matrixChanged(const Binding& binding, int row)
{
    record().insert(*binding.key, row);
    runRule(binding.onChange, binding);
    m_page.pageChanged();
}

void SettingsEditor::menuChanged(const Binding& binding, QComboBox* menu, int index)
{
    if (index < 0 || isKeptValueItem(menu, index))
        return;
    switch (binding.kind) {
    case ControlKind::MenuByTitle:
        m_page.calendarMenuAction(index);
        return;
    case ControlKind::MenuByLocalizedTitle:
        record().insert(*binding.key, localized(menu->itemText(index)));
        break;
    case ControlKind::MenuByIndex:
        record().insert(*binding.key, index);
        break;
    case ControlKind::MenuByTag:
        record().insert(*binding.key, itemTag(menu, index));
        break;
    default:
        return;
    }
    runRule(binding.onChange, binding);
    m_page.pageChanged();
}

void SettingsEditor::stepperChanged(const Binding& binding, QSpinBox* stepper)
{
    const int value = stepper->value();
    if (auto* field = outlet<QLineEdit>(binding.paired)) {
        const QSignalBlocker block(field);
        field->setText(QString::number(value));
    }
    record().insert(*binding.key, value);
    m_page.pageChanged();
}

// Both ends of a number field's editing: every change writes the clamped
// value; the end of editing writes only a value that had to be clamped.
void SettingsEditor::numberFieldChanged(const Binding& binding, QLineEdit* field, bool editingEnded)
{
    const int typed = intValueOfText(field->text());
    const int value = clampNumber(typed);
    if (editingEnded && value == typed)
        return;
    if (value != typed) {
        beep();
        const QSignalBlocker block(field);
        field->setText(QString::number(value));
    }
    if (auto* stepper = outlet<QSpinBox>(binding.paired)) {
        const QSignalBlocker block(stepper);
        stepper->setValue(value);
    }
    record().insert(*binding.key, value);
    m_page.pageChanged();
}

void SettingsEditor::textFieldEdited(const Binding& binding, QLineEdit* field)
{
    record().insert(*binding.key, field->text());
    m_page.pageChanged();
}

void SettingsEditor::passwordEditingEnded(QLineEdit* field)
{
    m_page.passwordStorage().setPassword(field->text());
    // An empty field is no password: leaving it (or the focus moving on
    // while the view changes) never replaces the one in the store.
    if (field->text().isEmpty())
        return;
    m_page.passwordStorage().savePassword(record());
}

void SettingsEditor::textViewChanged(const Binding& binding, QPlainTextEdit* view)
{
    // toPlainText makes an independent copy of the document's text.
    record().insert(*binding.key, view->toPlainText());
    m_page.pageChanged();
}

void SettingsEditor::chooseColour(const Binding& binding, QPushButton* well)
{
    delete m_colorDialog.data();
    const TWColor current = wellColour(well).value_or(TWColor{});
    auto* dialog = new QColorDialog(QColor::fromRgbF(current.red, current.green, current.blue, current.alpha),
                                    well->window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QColorDialog::ShowAlphaChannel);
    dialog->setWindowTitle(well->accessibleName());
    connect(dialog, &QColorDialog::colorSelected, this, [this, &binding, well](const QColor& chosen) {
        const TWColor colour{static_cast<float>(chosen.redF()), static_cast<float>(chosen.greenF()),
                             static_cast<float>(chosen.blueF()), static_cast<float>(chosen.alphaF())};
        showWellColour(well, colour);
        record().insert(*binding.key, archiveColor(colour));
        m_page.pageChanged();
    });
    m_colorDialog = dialog;
    dialog->open();
}

void SettingsEditor::buttonPressed(const Binding& binding, QAbstractButton* button)
{
    switch (binding.action) {
    case ButtonAction::None:
        break;
    case ButtonAction::ValidateAccount:
        m_page.validateAccountAction();
        break;
    case ButtonAction::LostPassword:
        m_page.lostPasswordAction();
        break;
    case ButtonAction::ExpertOK:
        if (m_expertSheet)
            m_expertSheet->accept();
        break;
    case ButtonAction::ExpertCancel:
        m_wantCancel = true;
        if (m_expertSheet)
            m_expertSheet->reject();
        break;
    case ButtonAction::CopyURL:
        copyURLAction();
        break;
    case ButtonAction::Help:
        helpButtonAction(button);
        break;
    case ButtonAction::HomePage:
        twCalButtonAction();
        break;
    case ButtonAction::ClearImage:
        bgClearAction();
        break;
    case ButtonAction::ExpertURL:
        expertURLAction(button);
        break;
    case ButtonAction::ChooseImage:
        bgChooseFileAction();
        break;
    }
}

void SettingsEditor::helpButtonAction(QAbstractButton* button)
{
    const QString address = m_page.serviceLink(
        localized(tagOf(button) == 50 ? QStringLiteral("HelpCSSURL") : QStringLiteral("HelpURL")));
    if (!QDesktopServices::openUrl(QUrl(address)))
        systemLog(QStringLiteral("Tidewell could not open its help page."));
}

void SettingsEditor::twCalButtonAction()
{
    if (!QDesktopServices::openUrl(QUrl(m_page.serviceLink(localized(QStringLiteral("HomeURL"))))))
        systemLog(QStringLiteral("Tidewell could not open the service's home page."));
}

void SettingsEditor::copyURLAction()
{
    QLineEdit* field = URLField();
    const QString address = field ? field->text() : QString();
    if (address.isEmpty()) {
        beep();
        return;
    }
    // Plain text only, replacing whatever the clipboard held.
    auto* data = new QMimeData;
    data->setText(address);
    QGuiApplication::clipboard()->setMimeData(data);
}

bool SettingsEditor::isAcceptedImageName(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    return !name.isEmpty() && TWStrings::normalizeStringLax(name) == name;
}

void SettingsEditor::badImageNameAlert() const
{
    beep();
    runAlertPanel(localized(QStringLiteral("badImageNameTitle")),
                  localized(QStringLiteral("badImageNameMessage")));
}

void SettingsEditor::bgImageDropped(const QString& path)
{
    auto* pathField = outlet<QLabel>("bgImagePathField");
    auto* image = outlet<QLabel>("bgImageView");
    if (!isAcceptedImageName(path)) {
        badImageNameAlert();
        // The view and the path text are emptied; the stored path stays.
        showImageFile(image, QString());
        showImagePath(pathField, QString(""));
        return;
    }
    showImagePath(pathField, path);
    record().insert(key::bgImagePath, path);
    m_page.pageChanged();
    // Shown at once: the author sees what was dropped.
    showImageFile(image, path);
    showBackgroundProblem();
}

void SettingsEditor::bgChooseFileAction()
{
    delete m_fileDialog.data();
    QWidget* parent = m_page.documentWindow() ? m_page.documentWindow() : root()->window();
    auto* dialog = new QFileDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(QStringLiteral("%1 (*.jpg *.jpeg *.gif *.png *.JPG *.JPEG *.GIF *.PNG)")
                              .arg(localized(QStringLiteral("Background image"))));
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QFileDialog::finished, this,
            [this, dialog](int code) { bgPanelDidEnd(code, dialog->selectedFiles().value(0)); });
    m_fileDialog = dialog;
    dialog->open();
}

void SettingsEditor::bgPanelDidEnd(int returnCode, const QString& path)
{
    if (returnCode != QDialog::Accepted || path.isEmpty())
        return;
    if (!isAcceptedImageName(path)) {
        badImageNameAlert();
        return;
    }
    record().insert(key::bgImagePath, path);
    m_page.pageChanged();
    showImagePath(outlet<QLabel>("bgImagePathField"), path);
    // A file that cannot be read as an image leaves the view as it was; the
    // warning under it says why the page cannot use it.
    showImageFile(outlet<QLabel>("bgImageView"), path);
    showBackgroundProblem();
}

// The expert panel of the view definition becomes the content of a dialog,
// shown as a window-modal sheet.
void SettingsEditor::prepareExpertSheet()
{
    QWidget* panel = outlet<QWidget>("expertURLWindow");
    if (!panel)
        return;
    auto* sheet = new QDialog;
    sheet->setObjectName(QStringLiteral("expertURLSheet"));
    if (auto* box = qobject_cast<QGroupBox*>(panel)) {
        sheet->setWindowTitle(box->title());
        box->setTitle(QString());
        box->setFlat(true);
    }
    auto* layout = new QVBoxLayout(sheet);
    layout->addWidget(panel);
    panel->show();
    if (auto* ok = outlet<QPushButton>("expertURLOKButton"))
        ok->setDefault(true);
    m_expertSheet = sheet;
}

void SettingsEditor::expertURLAction(QAbstractButton* button)
{
    auto* field = outlet<QLineEdit>("expertURLField");
    if (!m_expertSheet || !field)
        return;
    m_wantCancel = false;
    field->setText(recordText(record(), key::defaultURLParams));
    m_expertSheet->setParent(button->window(), m_expertSheet->windowFlags() | Qt::Sheet);
    m_expertSheet->setWindowModality(Qt::WindowModal);
    // Typing goes into the field, replacing its text, never to the button
    // pressed the last time the sheet was up (Space or Return would end it).
    field->selectAll();
    field->setFocus(Qt::OtherFocusReason);
    QMetaObject::invokeMethod(
        field,
        [field] {
            field->setFocus(Qt::OtherFocusReason);
            field->selectAll();
        },
        Qt::QueuedConnection);
    // Only OK ends the sheet with its text: closing it otherwise is a cancel.
    if (m_expertSheet->exec() != QDialog::Accepted)
        m_wantCancel = true;
    if (m_wantCancel)
        return;
    record().insert(key::defaultURLParams, TWStrings::normalizeStringURLParams(field->text()));
    m_page.pageChanged();
}

void SettingsEditor::bgClearAction()
{
    showImagePath(outlet<QLabel>("bgImagePathField"), QString(""));
    if (auto* image = outlet<QLabel>("bgImageView"))
        showImageFile(image, QString());
    record().insert(key::bgImagePath, QString(""));
    showBackgroundProblem();
    m_page.pageChanged();
}

} // namespace tw
