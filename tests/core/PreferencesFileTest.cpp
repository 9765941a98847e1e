// The preferences file on a full disk: the file that was there stays, and
// the caller hears why.
#include "plugin/core/Preferences.h"
#include "support/FullDisk.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// A file that cannot be opened gives the same empty result as an empty one, so the test first
// asserts that the old contents are not empty.
QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(PreferencesFileOnAFullDisk, KeepsTheOldFileAndSaysWhy)
{
    tw::test::FullDisk disk;
    ASSERT_TRUE(disk.isValid());
    const QString path = disk.filePath("Library/Preferences/com.tidewell.plist");
    ASSERT_TRUE(
        tw::PreferencesFile::write(path, tw::CalendarInfo{{"accountName", "before"}}, QStringList{"Home"}));
    const QByteArray before = bytesOf(path);
    ASSERT_FALSE(before.isEmpty());

    disk.fill();
    QString error;
    // The 4096-character name makes the new file much larger than the old one, so it cannot fit in
    // the space that the old one holds.
    const bool written = tw::PreferencesFile::write(
        path, tw::CalendarInfo{{"accountName", QString(4096, u'x')}}, QStringList{"Home", "Club"}, &error);
    // Space is given back before the checks, so a failure below concerns the write and not the
    // full disk.
    disk.empty();
    EXPECT_FALSE(written);
    EXPECT_TRUE(error.contains(disk.reason())) << error.toStdString();
    EXPECT_EQ(bytesOf(path), before);
    EXPECT_EQ(tw::PreferencesFile::read(path).record.value("accountName"), QVariant("before"));
}

} // namespace
