#pragma once

#include "plugin/core/ServiceOverride.h"

#include <QString>
#include <QVariantMap>

namespace tw {

class Bundle;

// What a plug-in object reads from its bundle when its view loads: the service
// endpoints (with the user's own service in place, see ServiceOverride), the
// first-weekday table and the stylesheet template. Later edits of these files
// reach only objects created afterwards.
struct PluginResources
{
    QVariantMap serverInfo;  // endpoint addresses by key (TWCalendarURL...)
    QVariantMap weekStarts;  // calendar language value -> first-weekday tag
    QString calendarCSS;     // the template wrapped in its style element
    ServiceOverride service; // the user's service, when not the bundle's

    static PluginResources load(const Bundle& bundle);

    // The endpoint under `key`, or empty text when the table has none.
    QString serverAddress(const QString& key) const;
    // The first-weekday tag for a language value: the entry's integer value,
    // 0 when there is none.
    int weekStartForLanguage(const QString& language) const;
};

// The service information keys.
namespace serverkey {
inline const QString calendarListURL = QStringLiteral("TWCalendarListURL");
inline const QString accountURL = QStringLiteral("TWAccountURL");
inline const QString calendarURL = QStringLiteral("TWCalendarURL");
inline const QString redirectURL = QStringLiteral("TWRedirectURL");
inline const QString lostPasswordURL = QStringLiteral("TWLostPasswordURL");
} // namespace serverkey

// The text between which the stylesheet template is wrapped.
inline const QString kStyleOpen = QStringLiteral("<style type=\"text/css\" media=\"all\"><!--\r");
inline const QString kStyleClose = QStringLiteral("\r--></style>\r");

} // namespace tw
