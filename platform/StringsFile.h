#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

namespace tw {

// Reads a strings file: "key" = "value"; entries, with /* */ and // comments,
// escapes \" \\ \n \t \r \UXXXX, in UTF-8 or UTF-16 with a byte-order mark;
// or a table stored as a property list (binary or XML), a dictionary of texts.
// A malformed file gives an empty table and, when asked, a description.
QHash<QString, QString> parseStringsFile(const QByteArray& bytes, QString* error = nullptr);

} // namespace tw
