#pragma once

#include "plugin/core/SettingsRecord.h"

#include <QString>

class QWidget;

namespace tw {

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

} // namespace tw
