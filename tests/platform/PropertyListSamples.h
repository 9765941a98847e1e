#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tw::test {

// A whole XML property list, declaration and DOCTYPE included, around `body`.
QByteArray plistDocument(const QByteArray& body);

// Runs a Python program (python3 -c) with `arguments`; its standard output,
// or a test failure and nothing when it fails or takes more than 30 seconds.
QByteArray pythonOutput(const QString& program, const QStringList& arguments = {});

} // namespace tw::test
