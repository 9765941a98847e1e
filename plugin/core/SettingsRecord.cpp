#include "plugin/core/SettingsRecord.h"

#include "platform/Bundle.h"
#include "plugin/core/SettingsTable.h"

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

// Text counts by its number: "1" is true, while "true" is false because it has no leading digits.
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
        // NaN is the one value unequal to itself. It and out-of-range values must be caught before
        // the cast, whose result would be undefined for them. The cast drops the fraction: 2.9
        // gives 2 and -2.9 gives -2.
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
        // Stopping here keeps a long run of digits from overflowing qint64. The extra 1 lets
        // "-2147483648" through exactly, while "2147483648" is clamped to 2147483647.
        if (value > qint64(std::numeric_limits<int>::max()) + 1)
            break;
    }
    return clampToInt(negative ? -value : value);
}

CalendarInfo firstRunDefaults(const Bundle& bundle)
{
    CalendarInfo record;
    for (const Setting& setting : settingsTable()) {
        if (setting.firstRun.isSet())
            record.insert(setting.key, setting.firstRun.resolve(bundle));
    }
    return record;
}

void checkForMissingKeys(CalendarInfo& record, const Bundle& bundle)
{
    for (const Setting& setting : settingsTable()) {
        if (setting.missing.isSet() && (setting.resetOnLoad || !record.contains(setting.key)))
            record.insert(setting.key, setting.missing.resolve(bundle));
    }
}

} // namespace tw
