// Writing files: a full disk, a folder or file that is a symbolic link, and
// the ordinary case, read back from the disk.
#include "platform/SafeFile.h"
#include "platform/PropertyList.h"
#include "support/FullDisk.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// A file that cannot be opened gives the same empty array as a file without content. The expected
// contents in these tests are non-empty, so a missing file fails the comparison instead of
// matching by accident.
QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QDir leaves out names that begin with a dot unless Hidden is given, so that flag is needed for a
// dotted temporary file to show up. A folder that cannot be read gives an empty list as well, so
// callers pass a folder they have just written to.
QStringList leftovers(const QString& folder)
{
    return QDir(folder).entryList(QStringList{"*.tmp-*"}, QDir::Files | QDir::Hidden | QDir::System);
}

TEST(SafeFile, AFullDiskLeavesEveryWritersFileAsItWas)
{
    tw::test::FullDisk disk;
    ASSERT_TRUE(disk.isValid());
    // Differs from the short old content below, so a target that was half replaced or fully
    // replaced cannot pass for the old one.
    const QByteArray big(8192, 'n');
    struct Case
    {
        const char* name;
        // Returns whether the write succeeded and puts the cause of a failure in reason. This one
        // signature lets four different ways of writing go through the same steps.
        std::function<bool(const QString& target, QString* reason)> write;
    };
    const QString source = disk.filePath("source.png");
    // The source has to exist before the disk is filled. The copy case then fails while writing
    // its target and not while reading its source.
    ASSERT_TRUE(tw::writeFileSafely(source, big, nullptr));
    const QList<Case> cases = {
        {"bytes", [&](const QString& t, QString* r) { return tw::writeFileSafely(t, big, r); }},
        {"bytes synced later",
         [&](const QString& t, QString* r) {
             tw::SafeWriteOptions options;
             options.syncNow = false;
             options.confineTo = disk.path();
             return tw::writeFileSafely(t, big, r, options);
         }},
        {"copy", [&](const QString& t, QString* r) { return tw::copyFileSafely(source, t, r); }},
        {"property list",
         [&](const QString& t, QString* r) {
             return tw::writePropertyListFileAtomically(t, QVariantMap{{"text", QString(big)}}, r);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name is part of the file name, as in "old-copy", so no case finds a target that
        // an earlier one has already replaced.
        const QString target = disk.filePath(QStringLiteral("old-%1").arg(c.name));
        const QByteArray old = "the author's old file\n";
        ASSERT_TRUE(tw::writeFileSafely(target, old, nullptr));
        // The old file must be written before this, while there is room. The room comes back right
        // after the attempt, because the retry at the end of the loop needs it.
        disk.fill();
        QString reason;
        const bool written = c.write(target, &reason);
        disk.empty();
        EXPECT_FALSE(written);
        // The caller gets the system's cause of the failure, not just a general refusal.
        EXPECT_TRUE(reason.contains(disk.reason())) << reason.toStdString();
        EXPECT_EQ(bytesOf(target), old);
        EXPECT_EQ(leftovers(disk.path()), QStringList());
        // With room again the same write goes through.
        EXPECT_TRUE(c.write(target, &reason)) << reason.toStdString();
        // Compares with the old content because the cases store different bytes: the property list
        // wraps the text in its own format, while the others write it plainly.
        EXPECT_NE(bytesOf(target), old);
    }
}

TEST(SafeFile, ALinkInTheWayIsRefusedNeverFollowed)
{
    tw::test::TempDir root;
    const QString inside = root.filePath("export");
    const QString outside = root.filePath("elsewhere");
    ASSERT_TRUE(QDir().mkpath(inside) && QDir().mkpath(outside));
    ASSERT_TRUE(root.writeFile("elsewhere/victim.html", "not yours\n"));
    // QFile::link takes the existing file or folder first and the name of the new link second.
    ASSERT_TRUE(QFile::link(outside, inside + "/linkedFolder"));
    ASSERT_TRUE(QFile::link(outside + "/victim.html", inside + "/linked.html"));
    tw::SafeWriteOptions confined;
    confined.confineTo = inside;

    struct Case
    {
        const char* name;
        QString target;
        QString reasonPart;
    };
    // In the first and third rows the link is a folder on the way, and the last part of the path
    // is not a link itself. The third row also names a folder "sub" that does not exist, so the
    // refusal has to come before missing folders are made. The last row contains no link and is
    // refused for its place alone.
    const QList<Case> cases = {
        {"linked folder", inside + "/linkedFolder/victim.html", "linkedFolder is a symbolic link"},
        {"link at the name", inside + "/linked.html", "linked.html is a symbolic link"},
        {"linked folder deeper", inside + "/linkedFolder/sub/page.html", "linkedFolder is a symbolic link"},
        {"outside", outside + "/victim.html", "is outside the folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString reason;
        EXPECT_FALSE(tw::writeFileSafely(c.target, "page\n", &reason, confined));
        EXPECT_TRUE(reason.contains(c.reasonPart)) << reason.toStdString();
        EXPECT_EQ(bytesOf(outside + "/victim.html"), "not yours\n");
        // The content check would miss a new file or folder beside the victim, such as "sub" made
        // through the link. The listing catches that.
        EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList{"victim.html"});
    }
    // The folder itself may be a link: the author chose it.
    ASSERT_TRUE(QFile::link(inside, root.filePath("chosen")));
    tw::SafeWriteOptions viaLink;
    viaLink.confineTo = root.filePath("chosen");
    QString reason;
    // The folder "new" does not exist yet, so the write has to create it behind the chosen link.
    // Reading it back through the real path shows where it landed.
    EXPECT_TRUE(tw::writeFileSafely(root.filePath("chosen/new/page.html"), "page\n", &reason, viaLink))
        << reason.toStdString();
    EXPECT_EQ(bytesOf(inside + "/new/page.html"), "page\n");
}

TEST(SafeFile, AWrittenFileKeepsItsPermissionsAndLeavesNothingBehind)
{
    tw::test::TempDir root;
    const QString target = root.filePath("deep/folder/file.plist");
    QString reason;
    ASSERT_TRUE(tw::writeFileSafely(target, "one", &reason)) << reason.toStdString();
    // A mode that differs from the usual one for new files, for example 0644 under a umask of 022.
    // If the second write replaced the file without carrying the mode over, the check below would
    // see it.
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0600), 0);
    ASSERT_TRUE(tw::writeFileSafely(target, "two", &reason)) << reason.toStdString();
    EXPECT_EQ(bytesOf(target), "two");
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    // st_mode also holds the file type. The mask leaves the permission bits and the three special
    // bits, so 0100600 for a regular file becomes 0600.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(leftovers(root.filePath("deep/folder")), QStringList());
    // Written without a sync, then synced with the others of its batch.
    tw::SyncBatch batch;
    tw::SafeWriteOptions deferred;
    deferred.syncNow = false;
    // The options hold a plain pointer, so the batch has to live as long as writes use these
    // options.
    deferred.batch = &batch;
    ASSERT_TRUE(tw::writeFileSafely(root.filePath("deep/later.html"), "three", &reason, deferred));
    // The two files lie in different folders, so the batch has to cope with more than one parent
    // folder.
    ASSERT_TRUE(tw::writeFileSafely(root.filePath("deep/folder/later.html"), "four", &reason, deferred));
    EXPECT_TRUE(batch.syncAll(&reason)) << reason.toStdString();
    EXPECT_EQ(bytesOf(root.filePath("deep/folder/later.html")), "four");
    // A file of the batch that was replaced by a link meanwhile is not followed.
    ASSERT_TRUE(tw::writeFileSafely(root.filePath("deep/linked.html"), "five", &reason, deferred));
    ASSERT_TRUE(QFile::remove(root.filePath("deep/linked.html")));
    // The old name must be removed first, because QFile::link does not replace an existing file.
    // The link leads to a real, readable file, so a sync that followed it would succeed and the
    // expected failure would not appear.
    ASSERT_TRUE(QFile::link(target, root.filePath("deep/linked.html")));
    EXPECT_FALSE(batch.syncAll(&reason));
    EXPECT_TRUE(reason.contains("linked.html")) << reason.toStdString();

    struct Refusal
    {
        const char* name;
        QString target;
        QString reasonPart;
    };
    ASSERT_TRUE(root.writeFile("plainfile", "x"));
    // These writes are not confined to a folder, so the refusals come from what already stands at
    // the path. In the second row "plainfile" is an ordinary file, and no folder of that name can
    // be made to hold "inner".
    for (const Refusal& c :
         QList<Refusal>{{"a folder in the way", root.filePath("deep"), "is a folder"},
                        {"a file as folder", root.filePath("plainfile/inner"), "folder"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(tw::writeFileSafely(c.target, "x", &reason));
        EXPECT_TRUE(reason.contains(c.reasonPart)) << reason.toStdString();
    }
}

} // namespace
