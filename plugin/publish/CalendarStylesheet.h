#pragma once

#include "plugin/core/SettingsRecord.h"

#include <QString>
#include <QVariantMap>

namespace tw {

// The page's stylesheet: `calendarCSS` (the template already wrapped in its
// style element), then the background colour, the background image and the
// author's own CSS, each in a style element of its own, with the placeholders
// "%weekHeight%", "%showWeekNumber%" and "%spotColor%" filled over the whole
// text. `pageParams` are the host's page parameters (for `filesfoldername`).
// The background image rule is there only when the image is one the export
// carries (see backgroundImageProblem).
// Lines end with a carriage return. No side effects; linear in the text size.
QString composeStylesheet(const QString& calendarCSS, const CalendarInfo& record,
                          const QVariantMap& pageParams);

} // namespace tw
