/*
 * Holds the rules that property-list readers and writers must agree on: which Qt types belong to
 * which kind, how integers and dates are normalised, and how refusals are worded. kindOf() sorts a
 * value into a kind, and integerValue(), dateValue() and dictValue() each bring one kind to a
 * single form. The only state is the reference date, built once on first use.
 */
#include "platform/PropertyListCommon.h"

#include <QTimeZone>

#include <cmath>
#include <limits>

namespace tw::plist {

const QDateTime& referenceDate()
{
    // Property-list dates count seconds from 2001-01-01 00:00:00 UTC.
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return date;
}

bool dateFromSeconds(double seconds, QDateTime* out)
{
    // NaN compares false with the limit, so it needs its own test. Within the limit the
    // milliseconds reach at most 1e16, which fits qint64; 86400.5 seconds becomes 86400500 ms, or
    // 2001-01-02 00:00:00.500 UTC.
    if (!std::isfinite(seconds) || std::fabs(seconds) > kMaxDateSeconds)
        return false;
    *out = referenceDate().addMSecs(qint64(std::llround(seconds * 1000.0)));
    return out->isValid();
}

bool dateInRange(const QDateTime& date)
{
    return date.isValid() && std::fabs(double(referenceDate().msecsTo(date))) / 1000.0 <= kMaxDateSeconds;
}

Kind kindOf(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return Kind::Boolean;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return Kind::Integer;
    case QMetaType::Double:
    case QMetaType::Float:
        return Kind::Real;
    case QMetaType::QString:
    case QMetaType::QChar:
        return Kind::String;
    case QMetaType::QByteArray:
        return Kind::Data;
    case QMetaType::QDateTime:
    case QMetaType::QDate:
        return Kind::Date;
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return Kind::Array;
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
        return Kind::Dict;
    default:
        return Kind::Unsupported;
    }
}

QString unsupported(const QVariant& value)
{
    // An empty variant has no type name, so the pointer may be null.
    const char* name = value.metaType().name();
    return QString::fromLatin1(kUnsupportedType).arg(QString::fromLatin1(name ? name : "invalid"));
}

QString dateOutOfRange(const QVariant& value)
{
    const QDateTime date = value.typeId() == QMetaType::QDate
                               ? QDateTime(value.toDate(), QTime(0, 0), QTimeZone::utc())
                               : value.toDateTime();
    if (!date.isValid())
        return unsupported(value);
    return QString::fromLatin1(kDateOutOfRange).arg(date.toUTC().toString(Qt::ISODate));
}

Integer integerValue(const QVariant& value)
{
    if (value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::ULong ||
        value.typeId() == QMetaType::UInt) {
        const qulonglong unsignedValue = value.toULongLong();
        // The cast keeps the bits: 9223372036854775808 is stored as the lowest qint64 with the
        // flag set, and unsignedValue() turns it back.
        return {qint64(unsignedValue), unsignedValue > qulonglong(std::numeric_limits<qint64>::max())};
    }
    return {value.toLongLong(), false};
}

QDateTime dateValue(const QVariant& value)
{
    QDateTime date;
    // A plain day means midnight UTC, as in dateOutOfRange(), so the local time zone can't move it
    // to another day.
    if (value.typeId() == QMetaType::QDate)
        date = QDateTime(value.toDate(), QTime(0, 0), QTimeZone::utc());
    else
        date = value.toDateTime().toUTC();
    if (!dateInRange(date))
        return {};
    return date;
}

QVariantMap dictValue(const QVariant& value)
{
    if (value.typeId() == QMetaType::QVariantHash) {
        // A hash has no fixed order; the map sorts by key, so equal dictionaries list their
        // entries in the same order.
        QVariantMap map;
        const QVariantHash hash = value.toHash();
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            map.insert(it.key(), it.value());
        return map;
    }
    return value.toMap();
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

} // namespace tw::plist
