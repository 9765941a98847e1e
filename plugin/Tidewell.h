#pragma once

#include "host/sdk/HostAbstractPlugin.h"
#include "platform/Alerts.h"
#include "plugin/core/PasswordStorage.h"
#include "plugin/core/PluginResources.h"
#include "plugin/core/SettingsRecord.h"
#include "protocol/Result.h"

#include <QStringList>
#include <memory>
#include <optional>

namespace tw {

class Bundle;
class SettingsEditor;
class SettingsView;
class TidewellClass;

// One calendar page: its settings record, its password, its calendar list,
// its settings view, and the HTML it gives the host at preview and export.
class Tidewell final : public host::HostAbstractPlugin
{
public:
    // `init`: runs the view loading (awakeFromNib) for everything that
    // concerns the record; the widgets are made when the host first asks for
    // the view. The class must have its bundle.
    explicit Tidewell(TidewellClass& pluginClass);
    ~Tidewell() override;

    // `initWithCoder:`. Always does its work on the main thread, waiting for
    // it when called from another one. Null when creation failed.
    static Tidewell* initWithCoder(TidewellClass& pluginClass, const host::HostCoder& coder);

    // Host operations.
    void encodeWithCoder(host::HostCoder& coder) override;
    QWidget* userInteractionAndEditingView() override;
    QString contentHTML(const host::PageParameters& params) override;
    QString sidebarHTML(const host::PageParameters& params) override;
    std::optional<QStringList> extraFilesNeededInExportFolder(const host::PageParameters& params) override;
    QStringList exportProblems(const host::PageParameters& params) override;
    void setDocumentWindow(QWidget* window) override;
    QWidget* documentWindow() const override;

    // The settings upload that precedes every piece of calendar HTML: empty
    // text when the service accepted the settings, otherwise the text to show
    // in place of the calendar.
    QString updateCalendarForMode(bool preview, const host::PageParameters& params);

    // With `readPassword` false the password is left for the caller to read,
    // as a page from a document does once its own record is in place.
    void loadPrefs(bool readPassword = true);
    void savePrefs();
    void checkForMissingKeys();
    // Sets weekStart from calendarLanguage through the first-weekday table
    // and selects that cell of the week-start choice.
    void fixWeekStart();

    // Account and calendar actions of the settings view.
    void validateAccountAction();
    void validateAccount();
    void lostPasswordAction();
    void calendarMenuAction(int index);
    void refreshCalendarList();

    bool systemVersionOK() const { return m_systemVersionOK; }
    CalendarInfo& calendarInfo() { return m_calendarInfo; }
    const CalendarInfo& calendarInfo() const { return m_calendarInfo; }
    const std::optional<QStringList>& calendarList() const { return m_calendarList; }
    void setCalendarList(std::optional<QStringList> list) { m_calendarList = std::move(list); }
    PasswordStorage& passwordStorage() { return m_password; }
    const PluginResources& resources() const { return m_resources; }
    // The page's settings editor and its view, made on first use; null when
    // the view definition could not be loaded.
    SettingsEditor* editor();
    SettingsView* settingsView();
    bool hasMadeSettingsView() const { return m_viewLoaded; }
    const Bundle& bundle() const;

private:
    enum class Origin { NewPage, Document };
    Tidewell(TidewellClass& pluginClass, Origin origin);
    void awakeFromNib(Origin origin);
    void makeView();
    void setupVersionString();
    void syncUIOnData();
    void safeInitWithCoder(const host::HostCoder& coder);
    // The settings upload as a result: its message is the text to show in
    // place of the calendar.
    Result<void> uploadSettings(bool preview, const host::PageParameters& params);
    QString localized(const char* key) const;
    // An alert titled and worded by the texts "<situation>Title" and
    // "<situation>Message", after a beep unless told otherwise.
    void alert(AlertStyle style, const char* situation, bool withBeep = true);

    class EditorLink;

    TidewellClass& m_class;
    std::unique_ptr<EditorLink> m_editorLink;
    std::unique_ptr<SettingsEditor> m_editor;
    bool m_viewLoaded = false;
    QString m_versionText;
    bool m_systemVersionOK = true;
    CalendarInfo m_calendarInfo;
    PasswordStorage m_password;
    std::optional<QStringList> m_calendarList;
    PluginResources m_resources;
    // What the document held for an inert page, written back unchanged.
    std::optional<QVariant> m_inertRecord;
};

} // namespace tw
