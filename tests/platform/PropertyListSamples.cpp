/*
 * Wraps a body in a fixed XML frame and runs Python programs, turning a failed run into a recorded
 * test failure and an empty result.
 */
#include "PropertyListSamples.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace tw::test {

QByteArray plistDocument(const QByteArray& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n" +
           body + "\n</plist>\n";
}

QByteArray pythonOutput(const QString& program, const QStringList& arguments)
{
    QProcess python;
    python.start(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), program} + arguments);
    // waitForFinished also returns false when python3 could not be started, so a missing
    // interpreter ends here like a timeout or a non-zero exit.
    if (!python.waitForFinished(30000) || python.exitCode() != 0) {
        ADD_FAILURE() << "python3 failed: " << python.readAllStandardError().toStdString();
        return {};
    }
    return python.readAllStandardOutput();
}

} // namespace tw::test
