#pragma once

#include "plugin/core/SettingsRecord.h"
#include "plugin/editor/Bindings.h"
#include "plugin/editor/SettingsView.h"

#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>
#include <QObject>
#include <QPointer>
#include <memory>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QColorDialog;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace tw {

class EditingEnd;

class Bundle;
class PasswordStorage;

// What the editor edits: the page's record and password, its texts, and the
// operations of the page that the view's controls start.
class EditorPage
{
public:
    virtual ~EditorPage() = default;
    virtual CalendarInfo& calendarInfo() = 0;
    virtual PasswordStorage& passwordStorage() = 0;
    virtual const Bundle& bundle() const = 0;
    // Tells the host that the page changed.
    virtual void pageChanged() = 0;
    // Writes weekStart for the record's language.
    virtual void fixWeekStart() = 0;
    virtual void validateAccountAction() = 0;
    virtual void lostPasswordAction() = 0;
    virtual void calendarMenuAction(int index) = 0;
    // The host's document window, parent of the file panel.
    virtual QWidget* documentWindow() const = 0;
    // A help or web-site address of the string tables, on the service the
    // page uploads to.
    virtual QString serviceLink(const QString& address) const { return address; }
};

// The settings editor of one page: owns the view, wires every control from
// the binding table, shows the record (syncUIOnData) and writes each edit
// back at once. The record stays the only model.
class SettingsEditor final : public QObject
{
public:
    // Loads the view definition at `uiPath` in the language of the page's
    // bundle. Null, with a description, when it cannot be loaded.
    static std::unique_ptr<SettingsEditor> load(const QString& uiPath, EditorPage& page,
                                                QString* error = nullptr);
    ~SettingsEditor() override;

    SettingsView& view() const { return *m_view; }
    QWidget* root() const { return m_view->root(); }

    // An unsupported system: the tab view hidden, the two notices shown.
    void showSystemTooOld() { m_view->showSystemTooOld(); }
    void setVersionText(const QString& text) { m_view->setVersionText(text); }

    // Shows the whole record, then the enabling rules. Fires no handler and
    // never tells the host; only activateAuthorizers may change firstView.
    void syncUIOnData();

    // The one filling of the calendar menu: keeps the two fixed items, puts
    // `names` above them in order and selects the item titled `calendarName`
    // (the last of them when several are). False when no calendar item has
    // that title.
    bool fillCalendarMenu(const QStringList& names, const QString& calendarName);
    // Shows the hint under the calendar menu only while `calendarName` is
    // none of the account's calendars.
    void updateCalendarHint(const QString& calendarName);
    // Shows that the service is being asked (busy indicator and cursor) and
    // disables what would ask it again, or undoes that.
    void setExchangeBusy(bool busy);
    // Selects the week-start cell of that tag, without firing its handler.
    void selectWeekStartCell(int tag);

    // The dependent sections. `sender` is one of the two authorisation
    // boxes, or the editor itself when the synchronisation asks.
    void activateAuthorizers(const QObject* sender);
    void activateRSSSection(bool active);
    void activateWebcalSection(bool active);
    void setExpertButtonEnable();

    // Typed outlets the page's own operations use.
    QComboBox* calendarMenu() const;
    QLineEdit* usernameField() const;
    QLineEdit* passwordField() const;
    QLineEdit* URLField() const;
    // The colour dialog of a colour well while it is open, else null.
    QColorDialog* colorDialog() const { return m_colorDialog; }
    // The background image's file panel while it is open, else null.
    QFileDialog* fileDialog() const { return m_fileDialog; }
    // The expert link-parameters sheet (open while expertURLAction runs).
    QDialog* expertSheet() const { return m_expertSheet; }

private:
    SettingsEditor(std::unique_ptr<SettingsView> view, EditorPage& page);

    template <typename T> T* outlet(const char* name) const
    {
        return m_view->outlet<T>(QString::fromLatin1(name));
    }
    QString localized(const QString& key) const;
    CalendarInfo& record() const { return m_page.calendarInfo(); }

    void localizeView();
    void alignSubscriptionColumns();
    void layOutNumberControls();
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
    void buttonPressed(const Binding& binding, QAbstractButton* button);

    void helpButtonAction(QAbstractButton* button);
    void twCalButtonAction();
    void copyURLAction();
    void bgClearAction();
    // A picture file dropped on the image view.
    void bgImageDropped(const QString& path);
    // Opens the file panel; bgPanelDidEnd runs when it closes.
    void bgChooseFileAction();
    void bgPanelDidEnd(int returnCode, const QString& path);
    // The name rule of background images: ASCII letters, digits, '.', '_', '-'.
    static bool isAcceptedImageName(const QString& path);
    void badImageNameAlert() const;
    // The warning under the image: why the stored background cannot be used
    // (missing, not an image...), hidden when it can.
    void showBackgroundProblem();
    void prepareExpertSheet();
    // Opens the sheet and waits for OK or Cancel.
    void expertURLAction(QAbstractButton* button);

    std::unique_ptr<SettingsView> m_view;
    EditorPage& m_page;
    QPointer<QColorDialog> m_colorDialog;
    QPointer<QDialog> m_expertSheet;
    QPointer<QWidget> m_busyIndicator; // made the first time the service is asked
    QPointer<QFileDialog> m_fileDialog;
    bool m_wantCancel = false;
    // Last, so that they go before the view: a field's focus loss while the
    // view is being taken down tells no one.
    std::vector<std::unique_ptr<EditingEnd>> m_editingEnds;
};

} // namespace tw
