#pragma once

// What the property-list readers and writers share: the fixed texts of their
// failures, the limits both sides keep, the reference date, the outcome of a
// read, the XML prologue and the Qt types a value may hold.

#include "platform/PropertyList.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

namespace tw::plist {

// Every failed parse gets one of these fixed texts.
const char kNotAPropertyList[] = "The data couldn't be read because it isn't in the correct format.";
const char kNestedTooDeeply[] = "The data couldn't be read because it is nested too deeply.";
const char kTooLarge[] = "The data couldn't be read because it is too large.";
const char kUnsupportedType[] = "A value of type %1 can't be stored in a property list.";
const char kWriteTooDeep[] = "The value can't be stored in a property list because it is nested too deeply.";
const char kDateOutOfRange[] = "The date %1 can't be stored in a property list: it lies outside the years "
                               "a property list can hold.";
const char kWriteTooLarge[] = "The value can't be stored as a property list of %1 bytes or more: a "
                              "property list is read back only up to %2 bytes.";
const char kWriteTooLargeExpanded[] = "The value can't be stored in a property list: read back, its shared "
                                      "values would expand beyond %1 bytes.";
const char kLoneSurrogate[] = "The text \"%1\" can't be stored in an XML property list: it holds a lone "
                              "UTF-16 surrogate, which XML cannot carry.";

// Inputs beyond this are refused before any parsing (a service answer is at
// most 16 MiB; a preferences file is a few kilobytes).
constexpr qint64 kMaxInputBytes = 32 * 1024 * 1024;
// A binary property list may reference one object many times; each reference
// becomes a copy, so the expanded tree is bounded, not only the input.
constexpr quint64 kMaxExpandedBytes = 256ull * 1024 * 1024;
constexpr quint64 kNodeCost = 64;
// Dates are seconds from the reference date as a double; this keeps them
// (and their milliseconds) inside what QDateTime holds, some 300,000 years.
constexpr double kMaxDateSeconds = 1.0e13;

const QDateTime& referenceDate();
bool dateFromSeconds(double seconds, QDateTime* out);
// Whether a date lies within what both forms store and read back.
bool dateInRange(const QDateTime& date);

enum class Scan { Ok, Malformed, TooDeep, TooLarge };

// What the XML writer puts before the value: its declaration, the document
// type and the opening tag.
const char kXmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
const char kXmlDocumentType[] = "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">";
const char kXmlPlistTag[] = "<plist version=\"1.0\">";

// Qt values -> property list. Both writers accept the same types.
enum class Kind { Unsupported, Boolean, Integer, Real, String, Data, Date, Array, Dict };

Kind kindOf(const QVariant& value);
QString unsupported(const QVariant& value);
QString dateOutOfRange(const QVariant& value);

// An integer is signed 64 bits, or unsigned 64 bits above the signed range.
struct Integer
{
    qint64 value = 0;
    bool aboveSigned = false; // then `value` holds the unsigned bits
    quint64 unsignedValue() const { return quint64(value); }
};

Integer integerValue(const QVariant& value);

// Invalid when the value is no usable date.
QDateTime dateValue(const QVariant& value);

// A dictionary or list as ordered (key, value) pairs.
QVariantMap dictValue(const QVariant& value);

void setError(QString* error, const QString& text);

// The end both writers share: `writer` writes `value`, then its outcome is
// checked as a reader will take it back. A writer that shares values reports
// the size they expand to (each reference a copy), which must stay within
// what a reader expands; the bytes must stay within what a reader reads.
// Gives the bytes, or none with the reason in `error`.
template <typename Writer>
QByteArray checkedPropertyList(Writer& writer, const QVariant& value, QString* error)
{
    QString failure;
    if (!writer.write(value, &failure)) {
        setError(error, failure);
        return {};
    }
    if constexpr (requires { writer.expandedWeight(); }) {
        if (writer.expandedWeight() > kMaxExpandedBytes) {
            setError(error, QString::fromLatin1(kWriteTooLargeExpanded).arg(kMaxExpandedBytes));
            return {};
        }
    }
    QByteArray bytes = writer.result();
    if (bytes.size() > kMaxInputBytes) {
        setError(error, QString::fromLatin1(kWriteTooLarge).arg(bytes.size()).arg(kMaxInputBytes));
        return {};
    }
    return bytes;
}

} // namespace tw::plist
