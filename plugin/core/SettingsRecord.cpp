#include "plugin/core/SettingsRecord.h"

#include "platform/Bundle.h"

#include <limits>

namespace tw {
namespace {

int clampToInt(qint64 value)
{
    if (value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

} // namespace

bool recordHas(const CalendarInfo& record, const QString& key)
{
    return record.contains(key);
}

bool recordFlag(const CalendarInfo& record, const QString& key)
{
    return recordInt(record, key) != 0;
}

int recordInt(const CalendarInfo& record, const QString& key)
{
    const auto it = record.constFind(key);
    return it == record.constEnd() ? 0 : integerValue(*it);
}

int integerValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return clampToInt(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        if (d != d)
            return 0;
        if (d >= static_cast<double>(std::numeric_limits<int>::max()))
            return std::numeric_limits<int>::max();
        if (d <= static_cast<double>(std::numeric_limits<int>::min()))
            return std::numeric_limits<int>::min();
        return static_cast<int>(d);
    }
    case QMetaType::QString:
        return intValueOfText(value.toString());
    default:
        return 0;
    }
}

QString recordText(const CalendarInfo& record, const QString& key)
{
    const auto it = record.constFind(key);
    if (it == record.constEnd() || it->typeId() != QMetaType::QString)
        return QString();
    return it->toString();
}

std::optional<TWColor> recordColor(const CalendarInfo& record, const QString& key)
{
    const auto it = record.constFind(key);
    if (it == record.constEnd() || it->typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return unarchiveColor(it->toByteArray());
}

int intValueOfText(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'-' || text.at(i) == u'+')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    qint64 value = 0;
    for (; i < text.size() && text.at(i) >= u'0' && text.at(i) <= u'9'; ++i) {
        value = value * 10 + (text.at(i).unicode() - u'0');
        if (value > qint64(std::numeric_limits<int>::max()) + 1)
            break;
    }
    return clampToInt(negative ? -value : value);
}

CalendarInfo firstRunDefaults(const Bundle& bundle)
{
    CalendarInfo r;
    r.insert(key::calendarName, bundle.localizedString(QStringLiteral("noCalendar")));
    r.insert(key::calendarLanguage, bundle.localizedString(QStringLiteral("defaultLanguage")));
    r.insert(key::calendarDescription, QString(""));
    r.insert(key::shortWeekdayNames, false);
    r.insert(key::showWeekNumbers, false);
    r.insert(key::defaultDayHeight, kFirstRunDayHeight);
    r.insert(key::spotColor, archiveColor(kFirstRunSpotColor));
    r.insert(key::miniToSidebar, false);
    r.insert(key::tooltipInfo, 0);
    r.insert(key::showURL, 0);
    r.insert(key::rssActive, false);
    r.insert(key::rssRepeat, false);
    r.insert(key::rssPastNumber, 2);
    r.insert(key::rssPastInterval, QStringLiteral("event"));
    r.insert(key::rssNextNumber, 10);
    r.insert(key::rssNextInterval, QStringLiteral("event"));
    r.insert(key::rssIncludeInfo, 0);
    r.insert(key::rssIncludeURL, 0);
    r.insert(key::rssLabel, bundle.localizedString(QStringLiteral("rssDefaultLabel")));
    r.insert(key::rssLink, QString(""));
    r.insert(key::rssLabelIsHTML, false);
    r.insert(key::webcalActive, false);
    r.insert(key::webcalLabel, bundle.localizedString(QStringLiteral("webcalDefaultLabel")));
    r.insert(key::webcalLabelIsHTML, false);
    r.insert(key::useKeyChain, true);
    r.insert(key::accountName, QString(""));
    r.insert(key::accountID, QString(""));
    return r;
}

void checkForMissingKeys(CalendarInfo& record, const Bundle& bundle)
{
    auto putIfMissing = [&record](const QString& k, const QVariant& v) {
        if (!record.contains(k))
            record.insert(k, v);
    };
    for (const QString* k : {&key::descriptionIsHTML, &key::rssLabelIsHTML, &key::webcalLabelIsHTML})
        putIfMissing(*k, false);
    // The service values never survive loading: a page is uploaded anew
    // ("create") after every creation of its object.
    for (const QString* k : {&key::pageID, &key::visitURL, &key::publishURL})
        record.insert(*k, QString(""));
    if (!record.contains(key::weekStart))
        record.insert(key::weekStart,
                      intValueOfText(bundle.localizedString(QStringLiteral("defaultWeekStart"))));
    putIfMissing(key::customCSS, QString(""));
    putIfMissing(key::bgImagePath, QString(""));
    for (const QString* k : {&key::bgRepeatX, &key::bgRepeatY, &key::bgUseColor})
        putIfMissing(*k, false);
    putIfMissing(key::bgColor, archiveColor(kMissingBgColor));
    for (const QString* k : {&key::bgPositionX, &key::bgPositionY})
        putIfMissing(*k, 0);
    for (const QString* k : {&key::URLOpenNewWindow, &key::hideEventTitle})
        putIfMissing(*k, false);
    for (const QString* k : {&key::hiddenEventTitle, &key::defaultURLParams})
        putIfMissing(*k, QString(""));
    for (const QString* k : {&key::authorizeMonthCalendarView, &key::authorizeMonthListView})
        putIfMissing(*k, true);
    putIfMissing(key::firstView, 0);
}

} // namespace tw
