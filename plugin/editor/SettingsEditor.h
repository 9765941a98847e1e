#pragma once

#include "plugin/core/SettingsRecord.h"
#include "plugin/editor/Bindings.h"
#include "plugin/editor/EditorPage.h"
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

class SettingsActions;
class SettingsBinder;

// The settings editor of one page: owns the view, prepares it (texts, column
// widths, number controls), and the binder and the actions that bring it to
// life. The record stays the only model.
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
    // boxes, or the binder itself when the synchronisation asks.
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
    QColorDialog* colorDialog() const;
    // The background image's file panel while it is open, else null.
    QFileDialog* fileDialog() const;
    // The expert link-parameters sheet (open while its button's action runs).
    QDialog* expertSheet() const;

private:
    SettingsEditor(std::unique_ptr<SettingsView> view, EditorPage& page);

    template <typename T> T* outlet(const char* name) const
    {
        return m_view->outlet<T>(QString::fromLatin1(name));
    }
    QString localized(const QString& key) const;

    void localizeView();
    void alignSubscriptionColumns();
    void layOutNumberControls();

    std::unique_ptr<SettingsView> m_view;
    EditorPage& m_page;
    QPointer<QWidget> m_busyIndicator; // made the first time the service is asked
    // Destroyed in the reverse order: the actions' dialogs first, then the
    // binder's colour dialog and editing-end watchers, then the view.
    std::unique_ptr<SettingsBinder> m_binder;
    std::unique_ptr<SettingsActions> m_actions;
};

} // namespace tw
