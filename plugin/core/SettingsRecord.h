#pragma once

#include "platform/ColorArchive.h"

#include <QString>
#include <QVariantMap>
#include <optional>

namespace tw {

class Bundle;

// The page settings record `calendarInfo`: key -> value, each value text
// (QString), boolean (bool), 32-bit integer (int / qint64 as read back from a
// property list) or colour (16-byte archived data, see ColorArchive.h).
using CalendarInfo = QVariantMap;

// The keys that code reads or writes by name; the settings table holds every
// key of the record. Flags may be stored as booleans or as integers 0/1;
// readers take their truth value.
namespace key {
inline const QString accountName = QStringLiteral("accountName");
inline const QString accountID = QStringLiteral("accountID");
inline const QString useKeyChain = QStringLiteral("useKeyChain");
inline const QString calendarName = QStringLiteral("calendarName");
inline const QString calendarLanguage = QStringLiteral("calendarLanguage");
inline const QString weekStart = QStringLiteral("weekStart");
inline const QString calendarDescription = QStringLiteral("calendarDescription");
inline const QString shortWeekdayNames = QStringLiteral("shortWeekdayNames");
inline const QString showWeekNumbers = QStringLiteral("showWeekNumbers");
inline const QString defaultDayHeight = QStringLiteral("defaultDayHeight");
inline const QString spotColor = QStringLiteral("spotColor");
inline const QString miniToSidebar = QStringLiteral("miniToSidebar");
inline const QString tooltipInfo = QStringLiteral("tooltipInfo");
inline const QString showURL = QStringLiteral("showURL");
inline const QString URLOpenNewWindow = QStringLiteral("URLOpenNewWindow");
inline const QString defaultURLParams = QStringLiteral("defaultURLParams");
inline const QString hideEventTitle = QStringLiteral("hideEventTitle");
inline const QString hiddenEventTitle = QStringLiteral("hiddenEventTitle");
inline const QString authorizeMonthCalendarView = QStringLiteral("authorizeMonthCalendarView");
inline const QString authorizeMonthListView = QStringLiteral("authorizeMonthListView");
inline const QString firstView = QStringLiteral("firstView");
inline const QString customCSS = QStringLiteral("customCSS");
inline const QString bgImagePath = QStringLiteral("bgImagePath");
inline const QString bgRepeatX = QStringLiteral("bgRepeatX");
inline const QString bgRepeatY = QStringLiteral("bgRepeatY");
inline const QString bgUseColor = QStringLiteral("bgUseColor");
inline const QString bgColor = QStringLiteral("bgColor");
inline const QString bgPositionX = QStringLiteral("bgPositionX");
inline const QString bgPositionY = QStringLiteral("bgPositionY");
inline const QString rssActive = QStringLiteral("rssActive");
inline const QString rssRepeat = QStringLiteral("rssRepeat");
inline const QString rssPastNumber = QStringLiteral("rssPastNumber");
inline const QString rssPastInterval = QStringLiteral("rssPastInterval");
inline const QString rssNextNumber = QStringLiteral("rssNextNumber");
inline const QString rssIncludeInfo = QStringLiteral("rssIncludeInfo");
inline const QString rssIncludeURL = QStringLiteral("rssIncludeURL");
inline const QString rssLabel = QStringLiteral("rssLabel");
inline const QString webcalActive = QStringLiteral("webcalActive");
inline const QString webcalLabel = QStringLiteral("webcalLabel");
inline const QString pageID = QStringLiteral("pageID");
inline const QString visitURL = QStringLiteral("visitURL");
inline const QString publishURL = QStringLiteral("publishURL");
inline const QString rssURL = QStringLiteral("rssURL");
} // namespace key

// The first-run defaults and the spot colour they hold.
inline constexpr TWColor kFirstRunSpotColor{0.933f, 0.71f, 0.302f, 1.0f};
inline constexpr TWColor kMissingBgColor{1.0f, 0.96f, 0.914f, 1.0f};
inline constexpr int kFirstRunDayHeight = 70;

// Readers. A missing key reads as absent text, false or 0.
bool recordFlag(const CalendarInfo& record, const QString& key);
// The integer value of a number, a flag, or a text's leading digits; 0 when
// missing. Values are kept in the signed 32-bit range.
int recordInt(const CalendarInfo& record, const QString& key);
// The same reading of one value; an invalid value gives 0.
int integerValue(const QVariant& value);
// The text under `key`; a null QString when missing or not text.
QString recordText(const CalendarInfo& record, const QString& key);
std::optional<TWColor> recordColor(const CalendarInfo& record, const QString& key);
bool recordHas(const CalendarInfo& record, const QString& key);

// The integer value of text as the platform's intValue reads it: optional
// leading spaces and sign, then leading decimal digits; 0 when none. Clamped
// to the 32-bit range.
int intValueOfText(const QString& text);

// The first-run defaults of a fresh install; localized values come from `bundle`.
CalendarInfo firstRunDefaults(const Bundle& bundle);

// Adds the missing-key defaults and empties pageID, visitURL and publishURL.
void checkForMissingKeys(CalendarInfo& record, const Bundle& bundle);

} // namespace tw
