#pragma once

#include "plugin/core/SettingsRecord.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>

class QComboBox;
class QLabel;
class QTabWidget;
class QWidget;

namespace tw {

class Bundle;

// The settings view of one calendar page, loaded at run time from the
// bundle's Tidewell.ui. Outlets are bound by object name once, when the view
// loads; a missing outlet is reported by name. The record stays the only model.
class SettingsView
{
public:
    // Loads the view definition at `uiPath`. Returns null, with a description,
    // when the file is missing or cannot be loaded.
    static std::unique_ptr<SettingsView> load(const QString& uiPath, QString* error = nullptr);
    ~SettingsView();

    QWidget* root() const { return m_root; }

    // The outlet of that name, or null (reported once at load time).
    QWidget* outlet(const QString& name) const;
    template <typename T> T* outlet(const QString& name) const { return qobject_cast<T*>(outlet(name)); }
    // Names the definition lacks, of those the editor binds.
    QStringList missingOutlets() const { return m_missing; }

    // An unsupported system: the tab view hidden, the two notices shown.
    void showSystemTooOld();
    void setVersionText(const QString& text);

    // Shows the record in the controls. Never calls back into the record:
    // signals are blocked while values are set.
    void syncUIOnData(const CalendarInfo& record, const QString& password, const Bundle& bundle);

    // Keeps the menu's two fixed items, puts `names` above them in order and
    // selects the item titled `calendarName`.
    void fillCalendarMenu(const QStringList& names, const QString& calendarName);

    // The outlets that every view definition must provide, and their classes.
    struct OutletSpec
    {
        const char* name;
        const char* className;
    };
    static const std::vector<OutletSpec>& outletSpecs();

private:
    SettingsView() = default;

    QPointer<QWidget> m_root;
    QHash<QString, QPointer<QWidget>> m_outlets;
    QStringList m_missing;
};

} // namespace tw
