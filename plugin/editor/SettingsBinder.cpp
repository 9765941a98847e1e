/*
 * Ties the controls named in the binding table to the page's record, in both directions. At
 * construction each entry has its widget's signals connected to a handler chosen by the entry's
 * kind. When the record is to be shown, the same table is walked the other way: values are put
 * into the widgets with signals blocked, so that showing never looks like editing. A typical
 * handler writes the new value into the record first, then runs the entry's rule, which reads the
 * record to enable or correct dependent controls, and then tells the page. Widgets are cast by
 * kind without a check, so a table entry's kind must match the class of its widget in the view.
 */
#include "plugin/editor/SettingsBinder.h"

#include "platform/Alerts.h"
#include "plugin/core/PasswordStorage.h"
#include "plugin/editor/ControlLooks.h"
#include "plugin/editor/EditingEnd.h"
#include "plugin/editor/SettingsActions.h"
#include "plugin/editor/TWImageView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStandardItemModel>
#include <algorithm>
#include <climits>

namespace tw {
namespace {

// The limits apply to numbers typed into a number field; a stepper's value is stored as the spin
// box gives it.
constexpr int kNumberMinimum = 0;
constexpr int kNumberMaximum = 50000;

int clampNumber(int value)
{
    // Both ends belong to the range: -3 gives 0, 50000 stays, 50001 gives 50000.
    return value < kNumberMinimum ? kNumberMinimum : value > kNumberMaximum ? kNumberMaximum : value;
}

QList<QRadioButton*> cellsOf(QWidget* matrix)
{
    // The search goes through all levels below the matrix, so cells may sit in nested containers.
    // A null matrix gives an empty list, and the callers' loops then do nothing.
    return matrix ? matrix->findChildren<QRadioButton*>() : QList<QRadioButton*>();
}

void selectItemWithTitle(QComboBox* menu, const QString& title)
{
    if (!menu)
        return;
    const int index = menu->findText(title, Qt::MatchExactly);
    // A title that is not in the menu leaves the selection as it was. The blocker keeps the change
    // from reaching menuChanged, which would treat it as the author's choice.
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
    // An item without this role gives an invalid variant, which reads as false, so ordinary items
    // need no mark.
    return menu->itemData(index, kKeptValueRole).toBool();
}

void removeKeptValueItem(QComboBox* menu)
{
    // Runs from the end because removing an item shifts the indexes of those after it. Callers
    // block the menu's signals, since a removal can change the current item.
    for (int i = menu->count() - 1; i >= 0; --i) {
        if (isKeptValueItem(menu, i))
            menu->removeItem(i);
    }
}

void showKeptValueItem(QComboBox* menu, const QString& text)
{
    // Added at the end so that the ordinary items keep their indexes, which also serve as tags
    // where an item carries none.
    menu->addItem(text);
    const int index = menu->count() - 1;
    menu->setItemData(index, true, kKeptValueRole);
    // Without a tag of its own the item would answer to its index: added as the fifth item, it
    // would stand for tag 4.
    menu->setItemData(index, INT_MIN, Qt::UserRole);
    menu->setCurrentIndex(index);
}

void setItemEnabled(QComboBox* menu, int index, bool enabled)
{
    // A null menu, or one whose model is not a standard item model, is left alone. The index must
    // not be negative; only the upper end is checked here.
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
    // The colour comes from the application's palette and not from the label's, because an earlier
    // call has already overwritten the label's own; otherwise a greyed label could not get its
    // normal colour back.
    const QColor colour =
        QApplication::palette().color(active ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Active, QPalette::WindowText, colour);
    palette.setColor(QPalette::Inactive, QPalette::WindowText, colour);
    label->setPalette(palette);
}

// Runs after the host was told of the change; every other rule runs before.
bool runsAfterBroadcast(ControlRule rule)
{
    // Only checkboxChanged asks this. The matrix and menu handlers run their rule before the page
    // is told, whatever the rule is.
    return rule == ControlRule::KeychainDeletedWhenOff || rule == ControlRule::RSSSection ||
           rule == ControlRule::WebcalSection;
}

} // namespace

SettingsBinder::SettingsBinder(SettingsView& view, EditorPage& page, SettingsActions& actions)
    : EditorContext(view, page), m_actions(actions)
{
    // The handlers made by wire keep references to these entries, so the table must outlive the
    // binder.
    for (const Binding& binding : bindingTable())
        wire(binding);
}

SettingsBinder::~SettingsBinder()
{
    // The dialog is a child of the well's window, not of the binder, so it has to be deleted here.
    // The pointer is null if the dialog has already gone, and deleting null does nothing.
    delete m_colorDialog.data();
}

// The lambdas capture `binding` by reference, which means the table's entry and not this
// parameter, so they remain valid after the method returns. The binder is the context object of
// the connections, so they end with it.
void SettingsBinder::wire(const Binding& binding)
{
    QWidget* widget = m_view.outlet(QString::fromLatin1(binding.outlet));
    if (!widget)
        return; // reported when the view loaded
    switch (binding.kind) {
    case ControlKind::Frame:
    case ControlKind::Label:
    case ControlKind::DisplayText:
        break;
    case ControlKind::ImageView:
        if (auto* view = dynamic_cast<TWImageView*>(widget))
            view->setDropHandler([this](const QString& path) { m_actions.bgImageDropped(path); });
        break;
    case ControlKind::Button:
        if (binding.action != ButtonAction::None) {
            auto* button = static_cast<QAbstractButton*>(widget);
            connect(button, &QAbstractButton::clicked, this,
                    [this, &binding, button] { m_actions.buttonPressed(binding, button); });
        }
        break;
    case ControlKind::Checkbox: {
        auto* box = static_cast<QCheckBox*>(widget);
        // toggled also fires when the program sets the box, so code that shows a value must block
        // the box's signals.
        connect(box, &QCheckBox::toggled, this, [this, &binding, box] { checkboxChanged(binding, box); });
        break;
    }
    case ControlKind::RadioMatrix:
        for (QRadioButton* cell : cellsOf(widget)) {
            // One choice makes two signals, off from the old cell and on from the new one. Taking
            // just the second gives one write and one notice to the page.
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
        // Typing here tells the page but leaves the record alone. textEdited is not sent for text
        // set by the program.
        connect(field, &QLineEdit::textEdited, this, [this] { m_page.pageChanged(); });
        break;
    }
    case ControlKind::PasswordField: {
        auto* field = static_cast<QLineEdit*>(widget);
        connect(field, &QLineEdit::textEdited, this, [this] { m_page.pageChanged(); });
        // Saving a password waits for the end of editing, so that half-typed ones are not stored;
        // keystrokes merely tell the page. The watcher lives in m_editingEnds for as long as the
        // binder.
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

void SettingsBinder::syncUIOnData()
{
    // A rule runs straight after its own control is shown and may alter the record. A dependent
    // control further down the table then shows the new value; one already shown has to be updated
    // by the rule itself, as activateAuthorizers does with its menu.
    for (const Binding& binding : bindingTable()) {
        show(binding);
        if (binding.afterShown != ControlRule::None)
            runRule(binding.afterShown, binding);
    }
}

void SettingsBinder::show(const Binding& binding)
{
    QWidget* widget = m_view.outlet(QString::fromLatin1(binding.outlet));
    if (!widget)
        return;
    const CalendarInfo& info = record();
    // This silences the outlet itself but not its children, which is why the matrix cells get
    // blockers of their own below.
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
        // Removed first, so that repeated synchronisation does not pile up such items and the
        // search below meets the menu's own items alone.
        removeKeptValueItem(menu);
        const QString value = recordText(info, *binding.key);
        // The record holds the value and the menu its localized text, so the value is translated
        // before the search. An empty value adds no item and leaves the selection alone.
        if (menu->findText(localized(value), Qt::MatchExactly) >= 0)
            selectItemWithTitle(menu, localized(value));
        else if (!value.isEmpty())
            showKeptValueItem(menu, localized(QStringLiteral("storedValueKept")).arg(value));
        break;
    }
    case ControlKind::MenuByIndex: {
        auto* menu = static_cast<QComboBox*>(widget);
        const int index = recordInt(info, *binding.key);
        // An index outside the menu leaves the selection as it is: with three items, a stored 5
        // changes nothing.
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
        // A kept-value item is added only if the record really has the key. Without that test, a
        // setting that was never stored would be presented as an unknown stored value.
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
            // Qt does not let the checked button of an exclusive group be unchecked, so
            // exclusivity is lifted for this call and put back right after it.
            cell->setChecked(tagOf(cell) == tag);
            cell->setAutoExclusive(true);
        }
        if (auto* box = qobject_cast<QGroupBox*>(widget)) {
            // The view's own title is saved the first time and used from then on. Building on the
            // displayed title would add the kept-value text again at each synchronisation.
            if (!box->property("viewTitle").isValid())
                box->setProperty("viewTitle", box->title());
            const QString title = box->property("viewTitle").toString();
            // With cells tagged 0 to 2 and a stored 7, no cell is checked and the title gains the
            // kept-value text with 7 in it. A known tag, or no stored value, brings back the plain
            // title.
            box->setTitle(known || !info.contains(*binding.key)
                              ? title
                              : title + u' ' + localized(QStringLiteral("storedValueKept")).arg(tag));
        }
        break;
    }
    case ControlKind::NumberField:
        // Shown without clamping: a stored 60000 appears as 60000, and the record keeps it until
        // the field's handler runs.
        static_cast<QLineEdit*>(widget)->setText(QString::number(recordInt(info, *binding.key)));
        break;
    case ControlKind::Stepper:
        // The spin box holds the value to its own range; the record is not changed by that, as
        // signals are blocked.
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
        // The password comes from the page's storage, not from the record.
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
        m_actions.showBackgroundProblem();
        break;
    }
}

void SettingsBinder::runRule(ControlRule rule, const Binding& binding)
{
    // Rules read the record and not the widgets, so a handler must write its value before it calls
    // this.
    const CalendarInfo& info = record();
    switch (rule) {
    case ControlRule::None:
        break;
    case ControlRule::KeychainDeletedWhenOff:
        if (!recordFlag(info, key::useKeyChain))
            m_page.passwordStorage().deletePasswordInKeyChain(info);
        break;
    case ControlRule::WeekStartFromLanguage:
        // Comes first, because the cell is picked from weekStart as it stands after this call.
        m_page.fixWeekStart();
        selectWeekStartCell(recordInt(record(), key::weekStart));
        break;
    case ControlRule::NewWindowAndExpert:
    case ControlRule::EnablesNewWindow:
        if (auto* box = outlet<QCheckBox>("URLOpenNewWindowButton"))
            box->setEnabled(recordFlag(info, key::showURL));
        // Needed in this case too, because the expert button depends on showURL as well as on
        // URLOpenNewWindow.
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
                                ? static_cast<QObject*>(m_view.outlet(QString::fromLatin1(binding.outlet)))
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

void SettingsBinder::selectWeekStartCell(int tag)
{
    for (QRadioButton* cell : cellsOf(outlet<QWidget>("weekStartMatrix"))) {
        if (tagOf(cell) == tag) {
            // Blocking this one cell is enough: the cell that loses its check sends
            // toggled(false), which the matrix handler ignores. A tag without a cell leaves the
            // selection alone.
            const QSignalBlocker block(cell);
            cell->setChecked(true);
        }
    }
}

// ---- Dependent sections ----

void SettingsBinder::activateAuthorizers(const QObject* sender)
{
    CalendarInfo& info = record();
    auto* calendarBox = outlet<QCheckBox>("authorizeMonthCalendarView");
    auto* listBox = outlet<QCheckBox>("authorizeMonthListView");
    bool calendarView = recordFlag(info, key::authorizeMonthCalendarView);
    bool listView = recordFlag(info, key::authorizeMonthListView);
    const int first = recordInt(info, key::firstView);
    // Example: the list view is off and the author unticks the calendar view. checkboxChanged has
    // already written the flag as off, so both are off here; the branch writes 1 back and rechecks
    // the box. The page is told afterwards, so it sees the corrected record.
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
        // Only the box that was just changed is turned back on. When the synchronisation asks, the
        // sender is the binder itself, which matches neither box, and the stored flags stay as
        // they are.
        if (sender && sender == calendarBox) {
            turnBackOn(calendarBox, key::authorizeMonthCalendarView);
            calendarView = true;
        } else if (sender && sender == listBox) {
            turnBackOn(listBox, key::authorizeMonthListView);
            listView = true;
        }
    }
    auto* menu = outlet<QComboBox>("firstViewMenu");
    // Item 0 stands for the calendar view and item 1 for the list view, the same numbers that
    // firstView stores. The order of the menu's items must therefore not change.
    setItemEnabled(menu, 0, calendarView);
    setItemEnabled(menu, 1, listView);
    int newFirst;
    // Keeps the first view among the authorised ones: with the calendar off, the list on and
    // firstView 0, it becomes 1. If the first view is still authorised, nothing is written.
    if (!calendarView && first == 0)
        newFirst = 1;
    else if (!listView && first == 1)
        newFirst = 0;
    else
        return;
    // Written directly, because the menu below is changed with its signals blocked. Telling the
    // page is left to the caller.
    info.insert(key::firstView, newFirst);
    if (menu) {
        const QSignalBlocker block(menu);
        menu->setCurrentIndex(newFirst);
    }
}

void SettingsBinder::activateRSSSection(bool active)
{
    // Only the look and the enabled state change. The stored values stay in the record and are
    // there again when the section is turned back on.
    for (const char* name : {"rssPastTitle", "rssNextTitle", "rssLabelTitle", "rssMatrixTitle"})
        setLabelActive(outlet<QLabel>(name), active);
    for (const char* name :
         {"rssRepeat", "rssPastField", "rssPastStepper", "rssPastInterval", "rssNextField", "rssNextStepper",
          "rssNextInterval", "rssIncludeNotes", "rssIncludeURL", "rssLabel", "rssMatrix"}) {
        if (QWidget* control = outlet<QWidget>(name))
            control->setEnabled(active);
    }
}

void SettingsBinder::activateWebcalSection(bool active)
{
    // Labels go through setLabelActive, which also sets their colour; for the other controls the
    // enabled state alone is changed. Names without an outlet are skipped.
    for (const char* name : {"webcalLabelTitle", "webcalMatrixTitle"})
        setLabelActive(outlet<QLabel>(name), active);
    for (const char* name : {"webcalLabel", "webcalMatrix"}) {
        if (QWidget* control = outlet<QWidget>(name))
            control->setEnabled(active);
    }
}

void SettingsBinder::setExpertButtonEnable()
{
    // Both settings must be 1: with showURL 1 and URLOpenNewWindow 0 the button is disabled. Since
    // both come from the record, the result does not depend on which boxes have been shown yet.
    if (auto* button = outlet<QPushButton>("URLExpertButton"))
        button->setEnabled(recordInt(record(), key::showURL) == 1 &&
                           recordInt(record(), key::URLOpenNewWindow) == 1);
}

// ---- View to record ----

void SettingsBinder::checkboxChanged(const Binding& binding, QCheckBox* box)
{
    // A partly checked box counts as off.
    const bool on = box->checkState() == Qt::Checked;
    // The entry decides the stored type, a boolean or the number 1 or 0, so that the record keeps
    // the form expected for that key.
    if (binding.writes == ValueKind::Boolean)
        record().insert(*binding.key, on);
    else
        record().insert(*binding.key, on ? 1 : 0);
    // The rule runs once, on one side of the notice. Before it, so that the page sees what the
    // rule corrected, or after it for the rules named in runsAfterBroadcast.
    if (!runsAfterBroadcast(binding.onChange))
        runRule(binding.onChange, binding);
    m_page.pageChanged();
    if (runsAfterBroadcast(binding.onChange))
        runRule(binding.onChange, binding);
}

void SettingsBinder::matrixChanged(const Binding& binding, int row)
{
    // Stored before the rule runs, since the rule reads the record.
    record().insert(*binding.key, row);
    runRule(binding.onChange, binding);
    m_page.pageChanged();
}

void SettingsBinder::menuChanged(const Binding& binding, QComboBox* menu, int index)
{
    // The index is -1 when the menu has no current item, for instance after being emptied.
    if (index < 0 || isKeptValueItem(menu, index))
        return;
    switch (binding.kind) {
    case ControlKind::MenuByTitle:
        // Passed on by position, because two calendars may have the same title. The page handles
        // the rest: nothing is written, no rule runs and no change is announced here.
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

void SettingsBinder::stepperChanged(const Binding& binding, QSpinBox* stepper)
{
    const int value = stepper->value();
    if (auto* field = outlet<QLineEdit>(binding.paired)) {
        // Without the blocker the new text would start numberFieldChanged, which would write the
        // record and tell the page a second time for one step.
        const QSignalBlocker block(field);
        field->setText(QString::number(value));
    }
    record().insert(*binding.key, value);
    m_page.pageChanged();
}

// Both ends of a number field's editing: every change writes the clamped
// value; the end of editing writes only a value that had to be clamped.
void SettingsBinder::numberFieldChanged(const Binding& binding, QLineEdit* field, bool editingEnded)
{
    const int typed = intValueOfText(field->text());
    const int value = clampNumber(typed);
    // Example: typing 70000 is cut to 50000 on the change itself, and the field is rewritten. When
    // editing ends, the field reads 50000, nothing needs clamping and the page is not told again.
    if (editingEnded && value == typed)
        return;
    if (value != typed) {
        beep();
        // Rewriting the text would otherwise start this same handler again from within.
        const QSignalBlocker block(field);
        field->setText(QString::number(value));
    }
    if (auto* stepper = outlet<QSpinBox>(binding.paired)) {
        // Keeps stepperChanged out, which would store the number and tell the page once more.
        const QSignalBlocker block(stepper);
        stepper->setValue(value);
    }
    record().insert(*binding.key, value);
    m_page.pageChanged();
}

void SettingsBinder::textFieldEdited(const Binding& binding, QLineEdit* field)
{
    // Runs for each change of the text, so the record follows the typing without waiting for the
    // field to be left.
    record().insert(*binding.key, field->text());
    m_page.pageChanged();
}

void SettingsBinder::passwordEditingEnded(QLineEdit* field)
{
    // The storage's current password follows the field even when that is empty; the early return
    // below skips just the saving.
    m_page.passwordStorage().setPassword(field->text());
    // An empty field is no password: leaving it (or the focus moving on
    // while the view changes) never replaces the one in the store.
    if (field->text().isEmpty())
        return;
    m_page.passwordStorage().savePassword(record());
}

void SettingsBinder::textViewChanged(const Binding& binding, QPlainTextEdit* view)
{
    // toPlainText makes an independent copy of the document's text.
    record().insert(*binding.key, view->toPlainText());
    m_page.pageChanged();
}

void SettingsBinder::chooseColour(const Binding& binding, QPushButton* well)
{
    // At most one colour dialog exists: opening one for another well discards the first, without
    // applying a colour from it.
    delete m_colorDialog.data();
    // A well without a colour starts from a default-constructed TWColor.
    const TWColor current = wellColour(well).value_or(TWColor{});
    auto* dialog = new QColorDialog(QColor::fromRgbF(current.red, current.green, current.blue, current.alpha),
                                    well->window());
    // Closing deletes the dialog, which clears the QPointer, so colorDialog() goes back to null by
    // itself.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QColorDialog::ShowAlphaChannel);
    dialog->setWindowTitle(well->accessibleName());
    // colorSelected comes when the author accepts, so cancelling changes neither the well nor the
    // record. The dialog is a child of the well's window and goes with it, which keeps the
    // captured `well` usable here.
    connect(dialog, &QColorDialog::colorSelected, this, [this, &binding, well](const QColor& chosen) {
        const TWColor colour{static_cast<float>(chosen.redF()), static_cast<float>(chosen.greenF()),
                             static_cast<float>(chosen.blueF()), static_cast<float>(chosen.alphaF())};
        showWellColour(well, colour);
        record().insert(*binding.key, archiveColor(colour));
        m_page.pageChanged();
    });
    m_colorDialog = dialog;
    // open() returns at once instead of waiting for the author, so the choice arrives later
    // through the connection above, which must be made first.
    dialog->open();
}

} // namespace tw
