#include "plugin/editor/SettingsEditor.h"

#include "platform/Bundle.h"
#include "plugin/editor/ControlLooks.h"
#include "plugin/editor/SettingsActions.h"
#include "plugin/editor/SettingsBinder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <algorithm>

namespace tw {

// Gives null when the view cannot be loaded; the error text is then left to the view's loader,
// which receives the pointer.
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
    m_actions = std::make_unique<SettingsActions>(*m_view, page);
    m_binder = std::make_unique<SettingsBinder>(*m_view, page, *m_actions);
}

SettingsEditor::~SettingsEditor() = default;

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
    // An empty text is returned as it is, so no lookup is made with an empty key.
    auto translate = [this](const QString& text) { return text.isEmpty() ? text : localized(text); };
    // Object names starting with "qt_" belong to helper widgets that Qt creates inside its own
    // controls, such as a spin box's text box. Their texts are not keys of the string tables.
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
            // Only the placeholder is translated, because the text of a field comes from the
            // record.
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
    // Goes by the stepper rows alone, each of which names its field, so a pair is not joined a
    // second time from the field's row.
    for (const Binding& binding : bindingTable()) {
        if (binding.kind != ControlKind::Stepper)
            continue;
        auto* stepper = outlet<QSpinBox>(binding.outlet);
        auto* field = outlet<QLineEdit>(binding.paired);
        if (stepper && field)
            joinNumberControl(field, stepper);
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

void SettingsEditor::syncUIOnData()
{
    m_binder->syncUIOnData();
}

void SettingsEditor::selectWeekStartCell(int tag)
{
    m_binder->selectWeekStartCell(tag);
}

void SettingsEditor::activateAuthorizers(const QObject* sender)
{
    m_binder->activateAuthorizers(sender);
}

void SettingsEditor::activateRSSSection(bool active)
{
    m_binder->activateRSSSection(active);
}

void SettingsEditor::activateWebcalSection(bool active)
{
    m_binder->activateWebcalSection(active);
}

void SettingsEditor::setExpertButtonEnable()
{
    m_binder->setExpertButtonEnable();
}

QColorDialog* SettingsEditor::colorDialog() const
{
    return m_binder->colorDialog();
}

QFileDialog* SettingsEditor::fileDialog() const
{
    return m_actions->fileDialog();
}

QDialog* SettingsEditor::expertSheet() const
{
    return m_actions->expertSheet();
}

} // namespace tw
