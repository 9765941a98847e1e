#pragma once

#include "plugin/core/SettingsRecord.h"
#include "protocol/Result.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QTimeZone>
#include <QVariantMap>

namespace tw {

class Bundle;

// What the settings upload needs besides the record and the host's page
// parameters.
struct UploadContext
{
    QString password;     // the account password held in memory
    QString calendarURL;  // the endpoint under TWCalendarURL
    int buildNumber = 0;  // the plug-in's build number of the moment
    const Bundle* bundle; // localized texts
    double timeoutInterval = 15.0;
};

// The account checks made before anything is sent: Refused with the
// localized text to show in place of the calendar when the account cannot be
// sent.
Result<void> checkAccount(const CalendarInfo& record, const QString& password, const Bundle& bundle);

// The request parameters of an upload, all as text. `timeZone` and `now`
// give the time zone of the moment.
QMap<QString, QString> calendarUploadParameters(const CalendarInfo& record, bool preview,
                                                const QVariantMap& params, const QString& password,
                                                int buildNumber, const QTimeZone& timeZone,
                                                const QDateTime& now);

// Sends the page's settings to the service ("create" while the record has
// no pageID, "update" after) and stores the answer's accountID, visitURL,
// pageID and rssURL. Fails exactly when the service did not accept the
// settings, with the text that the page shows in place of the calendar as
// the message; the code says why: the account check's or the service's
// refusal (Refused), the transport's failure, no answer (Cancelled), or an
// answer that is empty, unreadable or without a usable script address
// (BadAnswer, TooLarge). Every failure after sending empties the four
// service values.
Result<void> uploadCalendarSettings(CalendarInfo& record, bool preview, const QVariantMap& params,
                                    const UploadContext& context);

// The upload as the page's HTML requests take it: empty text exactly when
// the service accepted the settings, otherwise the text to show instead.
QString updateCalendarForMode(CalendarInfo& record, bool preview, const QVariantMap& params,
                              const UploadContext& context);

// The block that the page shows when an upload failed. `detail` is HTML:
// callers escape text that comes from the service or the transport.
QString uploadFailureBlock(const Bundle& bundle, const QString& detail);

} // namespace tw
