#pragma once

#include "plugin/core/SettingsRecord.h"
#include "plugin/editor/EditorPage.h"
#include "plugin/editor/SettingsView.h"

#include <QString>

namespace tw {

// The view and the page that the editor's binder and actions work on, with
// the look-ups both make: an outlet by its name, a text of the string tables
// and the page's record.
class EditorContext
{
protected:
    EditorContext(SettingsView& view, EditorPage& page) : m_view(view), m_page(page) {}

    template <typename T> T* outlet(const char* name) const
    {
        return m_view.outlet<T>(QString::fromLatin1(name));
    }
    QString localized(const QString& key) const;
    CalendarInfo& record() const { return m_page.calendarInfo(); }

    SettingsView& m_view;
    EditorPage& m_page;
};

} // namespace tw
