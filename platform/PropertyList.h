#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

namespace tw {

// Property lists as Qt values:
//   string  <-> QString        boolean <-> bool         integer <-> qint64, or
//   real    <-> double         data    <-> QByteArray       qulonglong above it
//   array   <-> QVariantList   dict    <-> QVariantMap  date <-> QDateTime (UTC)
// Reading accepts the XML and the binary form. Trees nested deeper than
// kMaxPropertyListDepth are refused, never handed on. Dates keep 64-bit
// seconds (milliseconds in the binary form), reals keep their sign (-0.0),
// binary strings keep zero characters. A binary dictionary entry whose key
// holds a zero character is left out with a log line; the rest is read.
inline constexpr int kMaxPropertyListDepth = 256;

struct PropertyListResult
{
    QVariant value;           // invalid when nothing could be read
    QString errorDescription; // our own fixed text when the parse failed
    explicit operator bool() const { return value.isValid(); }
};

PropertyListResult parsePropertyList(const QByteArray& bytes);
PropertyListResult readPropertyListFile(const QString& path);

// A dictionary read from a file, or an empty map when the file is missing,
// unreadable or not a dictionary at its top level.
QVariantMap readPropertyListDictionary(const QString& path);

// The two stored forms. Each refuses, with the reason in `error`, what a
// reader would refuse or change: dates outside the years both forms hold,
// nesting beyond the limit, output beyond what a reader takes, and in XML a
// lone UTF-16 surrogate (which the binary form keeps). The binary form
// writes each distinct scalar once, however often the value holds it.
QByteArray xmlPropertyList(const QVariant& value, QString* error = nullptr);
QByteArray binaryPropertyList(const QVariant& value, QString* error = nullptr);

// The form a file is stored in: XML, unless XML cannot carry the value
// faithfully (a lone surrogate) or only at a size a reader refuses (shared
// values copied out), where the binary form can.
QByteArray storedPropertyList(const QVariant& value, QString* error = nullptr);

// Writes the stored form to a temporary file beside `path` and renames it over
// `path`, so a reader never sees a half-written file. The previous file stays
// as it was when anything fails.
bool writePropertyListFileAtomically(const QString& path, const QVariant& value, QString* error = nullptr);

} // namespace tw
