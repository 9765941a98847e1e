/*
 * Checks which property list tw::systemVersionFilePath chooses and which version
 * tw::systemProductVersion reads from it. Without the environment variable that is the file in the
 * build tree; with it, the named file is used, and a file that gives no usable version leads to an
 * empty string.
 */
#include "platform/SystemVersion.h"

#include "platform/PropertyList.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

using tw::test::ScopedEnv;
using tw::test::TempDir;

TEST(SystemVersion, ShippedFileBesideTheLibrary)
{
    ScopedEnv unset("TIDEWELL_SYSTEM_VERSION_PLIST", QByteArray());
    const QString path = tw::systemVersionFilePath();
    // Canonical paths are compared because the same file may be spelled with links or dot segments
    // in between.
    EXPECT_EQ(
        QFileInfo(path).canonicalFilePath(),
        QFileInfo(QStringLiteral(TW_BINARY_DIR "/lib/tidewell/SystemVersion.plist")).canonicalFilePath());
    EXPECT_EQ(tw::systemProductVersion(), QStringLiteral("10.6.8"));
}

TEST(SystemVersion, EnvironmentNamesAnotherFile)
{
    TempDir dir;
    const struct
    {
        const char* name;
        const char* file; // nullptr: no file at the named path
        // A QVariant, so that a list can be written as well as a dictionary. The value must be a
        // string: the number 10 gives an empty version, not "10".
        QVariant contents;
        const char* expected;
    } cases[] = {
        {"old system", "old.plist", QVariantMap{{"ProductVersion", "10.3.9"}}, "10.3.9"},
        {"two-digit minor", "ten.plist", QVariantMap{{"ProductVersion", "10.10"}}, "10.10"},
        {"empty version", "empty.plist", QVariantMap{{"ProductVersion", ""}}, ""},
        {"no version key", "nokey.plist", QVariantMap{{"ProductName", "x"}}, ""},
        {"version of the wrong type", "number.plist", QVariantMap{{"ProductVersion", 10}}, ""},
        {"not a dictionary", "list.plist", QVariantList{"10.4"}, ""},
        {"missing file", nullptr, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No case creates this file, so it stands for the missing one.
        QString path = dir.filePath("missing.plist");
        if (c.file) {
            path = dir.filePath(c.file);
            ASSERT_TRUE(tw::writePropertyListFileAtomically(path, c.contents));
        }
        ScopedEnv env("TIDEWELL_SYSTEM_VERSION_PLIST", QFile::encodeName(path));
        // The named path is returned as it is, even when no file exists there.
        EXPECT_EQ(tw::systemVersionFilePath(), path);
        EXPECT_EQ(tw::systemProductVersion(), QString::fromLatin1(c.expected));
    }
    // An empty value does not bring back the shipped file, whose version would be 10.6.8.
    ScopedEnv empty("TIDEWELL_SYSTEM_VERSION_PLIST", "");
    EXPECT_EQ(tw::systemProductVersion(), QString());
}

} // namespace
