#pragma once

#include "plugin/core/SettingsRecord.h"
#include "plugin/editor/Bindings.h"
#include "plugin/editor/EditorContext.h"
#include "plugin/editor/EditorPage.h"
#include "plugin/editor/SettingsView.h"

#include <QColorDialog>
#include <QObject>
#include <QPointer>
#include <memory>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace tw {

class EditingEnd;
class SettingsActions;

// The table-driven binding of the settings view to the page's record: wires
// every control of the binding table, shows the record in the controls
// (syncUIOnData), writes each edit back at once and runs the enabling rules
// of the dependent sections. Buttons and the image drop go to the actions.
class SettingsBinder final : public QObject, private EditorContext
{
public:
    SettingsBinder(SettingsView& view, EditorPage& page, SettingsActions& actions);
    ~SettingsBinder() override;

    // Shows the whole record, then the enabling rules. Fires no handler and
    // never tells the host; only activateAuthorizers may change firstView.
    void syncUIOnData();
    // Selects the week-start cell of that tag, without firing its handler.
    void selectWeekStartCell(int tag);

    // The dependent sections. `sender` is one of the two authorisation
    // boxes, or another object when the synchronisation asks.
    void activateAuthorizers(const QObject* sender);
    void activateRSSSection(bool active);
    void activateWebcalSection(bool active);
    void setExpertButtonEnable();

    // The colour dialog of a colour well while it is open, else null.
    QColorDialog* colorDialog() const { return m_colorDialog; }

private:
    void wire(const Binding& binding);
    void show(const Binding& binding);
    void runRule(ControlRule rule, const Binding& binding);

    // Handlers, by kind of control.
    void checkboxChanged(const Binding& binding, QCheckBox* box);
    void matrixChanged(const Binding& binding, int row);
    void menuChanged(const Binding& binding, QComboBox* menu, int index);
    void stepperChanged(const Binding& binding, QSpinBox* stepper);
    void numberFieldChanged(const Binding& binding, QLineEdit* field, bool editingEnded);
    void textFieldEdited(const Binding& binding, QLineEdit* field);
    void passwordEditingEnded(QLineEdit* field);
    void textViewChanged(const Binding& binding, QPlainTextEdit* view);
    void chooseColour(const Binding& binding, QPushButton* well);

    SettingsActions& m_actions;
    QPointer<QColorDialog> m_colorDialog;
    // Gone with the binder, before the view: a field's focus loss while the
    // view is being taken down tells no one.
    std::vector<std::unique_ptr<EditingEnd>> m_editingEnds;
};

} // namespace tw
