/*
 * Runs a reader program on the given bytes, passed as a temporary file, and returns the non-empty
 * lines it prints; failures are reported to the running test.
 */
#include "ReaderRun.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tw::test {

QStringList readerLines(const QString& program, const QStringList& arguments, const std::string& bytes)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("input"));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    // Closing writes out buffered data, so the reader finds the whole file.
    file.close();
    QProcess reader;
    reader.start(program, arguments + QStringList{file.fileName()});
    EXPECT_TRUE(reader.waitForFinished(60000));
    const QString out = QString::fromUtf8(reader.readAllStandardOutput());
    EXPECT_EQ(reader.exitCode(), 0) << out.toStdString() << reader.readAllStandardError().toStdString();
    return out.split('\n', Qt::SkipEmptyParts);
}

} // namespace tw::test
