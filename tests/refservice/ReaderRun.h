#pragma once

#include <QString>
#include <QStringList>

#include <string>

namespace tw::test {

/// Runs an outside reader, `program` with `arguments` and then a file holding
/// `bytes`, to its end; its output lines. A reader that fails or takes more
/// than a minute fails the test.
QStringList readerLines(const QString& program, const QStringList& arguments, const std::string& bytes);

} // namespace tw::test
