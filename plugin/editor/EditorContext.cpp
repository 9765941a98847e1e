/*
 * Looks text keys up in the bundle supplied by the edited page.
 */
#include "plugin/editor/EditorContext.h"

#include "platform/Bundle.h"

#include <QWidget>

namespace tw {

QString EditorContext::localized(const QString& key) const
{
    return m_page.bundle().localizedString(key);
}

} // namespace tw
