/*
 * Sends a page's settings to the calendar service and turns the answer into either stored service
 * values or a text for the page. An upload passes the account check first, then has its parameters
 * built, is sent, and has its answer judged; the first step that fails decides the error. A
 * refusal by the account check leaves the record untouched, while any later failure goes through
 * one shared lambda that resets the service values and wraps the detail in the failure block. The
 * answer is written to the record only after its result and script address have been accepted.
 */
#include "plugin/publish/CalendarUpload.h"

#include <QUrl>

#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/LogCategories.h"
#include "plugin/core/SettingsTable.h"
#include "plugin/publish/TWStrings.h"
#include "plugin/service/ErrorText.h"
#include "plugin/service/ServiceExchange.h"
#include "protocol/Answers.h"
#include "protocol/UploadParameters.h"

namespace tw {
namespace {

QString flag(const CalendarInfo& record, const QString& key)
{
    return recordFlag(record, key) ? QStringLiteral("1") : QStringLiteral("0");
}

QString number(const CalendarInfo& record, const QString& key)
{
    return QString::number(recordInt(record, key));
}

// A text setting; missing (an older record may lack it) is sent as empty text.
QString text(const CalendarInfo& record, const QString& key)
{
    const QString value = recordText(record, key);
    return value.isNull() ? QString("") : value;
}

QString paramText(const QVariantMap& params, const QString& key)
{
    const QString value = params.value(key).toString();
    return value.isNull() ? QString("") : value;
}

// The failure block's detail comes from the service or the transport: it is
// escaped so that it can never become markup in the page.
QString escapedDetail(const QString& detail)
{
    return detail.toHtmlEscaped();
}

// An answer's value as text: scalars are taken in their text form; anything
// else counts as missing.
std::optional<QString> answerText(const QVariantMap& answer, const QString& key)
{
    const auto it = answer.constFind(key);
    if (it == answer.constEnd())
        return std::nullopt;
    // A number such as 12 becomes "12". A boolean, a list, a map or a null is not in the list, so
    // the caller sees it as an absent value.
    switch (it->typeId()) {
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Double:
        return it->toString();
    default:
        return std::nullopt;
    }
}

// The script address the page embeds: a text holding an absolute web
// address with a query part, since the page appends "&..." parameters to it.
bool isUsableVisitURL(const QVariant& value)
{
    // Stricter than answerText: a number is refused here instead of being turned into text.
    if (value.typeId() != QMetaType::QString)
        return false;
    const QUrl url(value.toString(), QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty() && url.hasQuery();
}

void emptyServiceValues(CalendarInfo& record)
{
    for (const QString* k : {&key::accountID, &key::visitURL, &key::pageID, &key::rssURL})
        record.insert(*k, QString(""));
}

} // namespace

QString uploadFailureBlock(const Bundle& bundle, const QString& detail)
{
    // Both markers are filled by one arg call, so a "%1" or "%2" inside the detail stays as it is;
    // chained calls could replace it.
    return QStringLiteral("<div class=\"tidewellError\"><p>%1</p><p>%2</p></div>")
        .arg(bundle.localizedString(QStringLiteral("calendarUpdateError")), detail);
}

Result<void> checkAccount(const CalendarInfo& record, const QString& password, const Bundle& bundle)
{
    // The order of the tests picks the message. Nothing entered at all gives the welcome text; an
    // empty name with a password gives the account error; "abc" with "12345" passes the name test
    // and gives the password error. Lengths are counted in UTF-16 units, and the minimum is 3 for
    // the name and 6 for the password.
    const QString account = recordText(record, key::accountName);
    const char* refusal = nullptr;
    if (account.isEmpty() && password.isEmpty())
        refusal = "welcomeError";
    else if (account.size() < 3)
        refusal = "invalidAccountError";
    else if (password.size() < 6)
        refusal = "invalidPasswordError";
    if (!refusal)
        return {};
    return Error{ErrorCode::Refused, bundle.localizedString(QLatin1String(refusal)).toStdString()};
}

QMap<QString, QString> calendarUploadParameters(const CalendarInfo& record, bool preview,
                                                const QVariantMap& params, const QString& password,
                                                int buildNumber, const QTimeZone& timeZone,
                                                const QDateTime& now)
{
    const QString account = text(record, key::accountName);
    const QString pageID = text(record, key::pageID);
    QMap<QString, QString> p;
    // The settings sent as they are kept, by the settings table, each in the
    // form of its protocol parameter.
    for (const Setting& setting : settingsTable()) {
        if (setting.upload != UploadForm::Sent)
            continue;
        // A setting without a protocol parameter is sent as text, as is one whose kind is neither
        // flag nor number.
        const protocol::UploadParameter* parameter = setting.pageSettingParameter();
        const protocol::ValueKind kind = parameter ? parameter->kind : protocol::ValueKind::Text;
        switch (kind) {
        case protocol::ValueKind::Flag:
            p.insert(setting.parameterName(), flag(record, setting.key));
            break;
        case protocol::ValueKind::Number:
            p.insert(setting.parameterName(), number(record, setting.key));
            break;
        default:
            p.insert(setting.parameterName(), text(record, setting.key));
            break;
        }
    }
    // The request's own parameters and the settings with a rule of their own.
    p.insert(QString::fromLatin1(protocol::field::action),
             QString::fromLatin1(pageID.isEmpty() ? protocol::action::create : protocol::action::update));
    // The map carries a digest made from the account name and the password, not the password as
    // typed.
    p.insert(QString::fromLatin1(protocol::field::password),
             TWStrings::makeDigestFromAccount(account, password));
    p.insert(QString::fromLatin1(protocol::field::pluginBuildNumber), QString::number(buildNumber));
    p.insert(QStringLiteral("pageTitle"), paramText(params, QStringLiteral("title")));
    p.insert(QStringLiteral("pageURL"), TWStrings::pageURL(params));
    p.insert(QStringLiteral("baseURL"),
             TWStrings::addPercentEscapeInString(paramText(params, QStringLiteral("base"))));
    p.insert(QStringLiteral("preview"), preview ? QStringLiteral("1") : QStringLiteral("0"));
    // composeStylesheet falls back to the same colour when the record has none, so the service and
    // the page's own styles agree.
    p.insert(QStringLiteral("spotColor"),
             TWStrings::getCSSFromColor(recordColor(record, key::spotColor).value_or(kFirstRunSpotColor)));
    p.insert(QStringLiteral("weekNumbersHeader"), QStringLiteral("Sem."));
    // The stored value is shifted for the service: 1 is sent as "2", and every other value as "1".
    p.insert(QStringLiteral("weekStart"),
             recordInt(record, key::weekStart) == 1 ? QStringLiteral("2") : QStringLiteral("1"));
    p.insert(QStringLiteral("urlTarget"),
             recordFlag(record, key::URLOpenNewWindow) ? QStringLiteral("_blank") : QString(""));
    p.insert(QStringLiteral("firstView"), recordInt(record, key::firstView) == 1
                                              ? QStringLiteral("monthListView")
                                              : QStringLiteral("monthCalendarView"));
    p.insert(QStringLiteral("timeZoneName"), QString::fromUtf8(timeZone.id()));
    // Abbreviation, offset and daylight flag all depend on the moment, so they share one `now`.
    // For Europe/Paris, a July moment gives "7200" and "1", a January one "3600" and "0".
    p.insert(QStringLiteral("timeZoneAbbreviation"), timeZone.abbreviation(now));
    p.insert(QStringLiteral("timeZoneSecondsFromGMT"), QString::number(timeZone.offsetFromUtc(now)));
    p.insert(QStringLiteral("timeZoneIsDaylightSavingTime"),
             timeZone.isDaylightTime(now) ? QStringLiteral("1") : QStringLiteral("0"));
    return p;
}

Result<void> uploadCalendarSettings(CalendarInfo& record, bool preview, const QVariantMap& params,
                                    const UploadContext& context)
{
    // The context must point to a live bundle, since it is dereferenced before any check.
    const Bundle& bundle = *context.bundle;
    // The message of this refusal is the bare localized text, without the failure block, and
    // nothing has been sent yet.
    if (Result<void> account = checkAccount(record, context.password, bundle); !account)
        return account;

    const QDateTime now = clock().now();
    const QMap<QString, QString> parameters = calendarUploadParameters(
        record, preview, params, context.password, context.buildNumber, clock().timeZone(), now);
    const Result<ServiceReply> reply = askService(context.calendarURL, parameters, context.timeoutInterval);

    // Every failure after sending empties the service values and shows the
    // failure block with `detail`.
    auto failure = [&](ErrorCode code, const QString& detail) -> Result<void> {
        emptyServiceValues(record);
        return Error{code, uploadFailureBlock(bundle, detail).toStdString()};
    };
    auto localized = [&](const char* key) { return bundle.localizedString(QLatin1String(key)); };
    // There are two levels of failure: this one means that no reply arrived, the next that a reply
    // arrived but its content could not be used.
    if (!reply) {
        if (reply.code() == ErrorCode::Cancelled)
            return failure(reply.code(), localized("serverDownMessage"));
        // The block takes its detail as HTML, so outside text is escaped here, while the bundle's
        // own texts go in unchanged.
        return failure(reply.code(), escapedDetail(errorText(reply.error())));
    }
    if (!reply->answer())
        return failure(reply->answer().code(), localized("unknownErrorMessage"));

    const QVariantMap& answer = *reply->answer();
    const QString ok = QString::fromLatin1(protocol::result::ok);
    const std::optional<QString> result = answerText(answer, QString::fromLatin1(protocol::answer::result));
    // Tested before anything is stored, so an unusable address never reaches the record. A missing
    // result compares unequal to "ok" and falls through to the checks further down.
    if (result == ok && !isUsableVisitURL(answer.value(QString::fromLatin1(protocol::answer::visitURL)))) {
        // Without the script's address the page cannot show the calendar;
        // accepting the answer would export a page whose script address is
        // only its "&lang=..." tail.
        qCWarning(lcPublish, "Upload answer not used: \"ok\" without a usable visitURL");
        return failure(ErrorCode::BadAnswer, localized("unknownErrorMessage"));
    }
    if (result == ok) {
        // The answer's values under the record's keys of the same names.
        const std::pair<const char*, const QString*> taken[] = {
            {protocol::answer::accountID, &key::accountID},
            {protocol::answer::visitURL, &key::visitURL},
            {protocol::answer::pageID, &key::pageID}};
        // A value absent from the answer removes the record's key, so nothing from an earlier
        // upload lingers beside the new values. The script address cannot be removed here, because
        // the test above already required it to be text.
        for (const auto& [answerKey, recordKey] : taken) {
            if (const std::optional<QString> value = answerText(answer, QString::fromLatin1(answerKey)))
                record.insert(*recordKey, *value);
            else
                record.remove(*recordKey);
        }
        // Unlike the three values above, the feed address keeps its key in the record even when
        // the answer has none.
        record.insert(
            key::rssURL,
            answerText(answer, QString::fromLatin1(protocol::answer::rssURL)).value_or(QString("")));
        return {};
    }
    // Must come before the comparisons below, which dereference the result.
    if (!result)
        return failure(ErrorCode::BadAnswer, localized("unknownErrorMessage"));
    if (*result == QString::fromLatin1(protocol::result::badBuildNumber))
        return failure(ErrorCode::Refused, localized("badBuildNumber"));
    // Any other result word is treated as the service's own explanation and shown to the user,
    // escaped.
    return failure(ErrorCode::Refused, escapedDetail(*result));
}

QString updateCalendarForMode(CalendarInfo& record, bool preview, const QVariantMap& params,
                              const UploadContext& context)
{
    // The record is changed in place exactly as by the call itself; only the error code is
    // dropped, since the page needs just the text.
    const Result<void> upload = uploadCalendarSettings(record, preview, params, context);
    return upload ? QString("") : errorText(upload.error());
}

} // namespace tw
