/*
 * Checks how a plug-in folder on disk is read: which language the environment selects, where
 * texts, Info.plist values and resource paths come from, and what stands in when something is
 * missing or broken. Environment values come from a table wrapped in a lookup function, so the
 * results don't depend on the locale of the machine. The fixture writes a small bundle before a
 * test body runs; tests that need another Info.plist or text table overwrite it first and
 * construct the Bundle afterwards.
 */
#include "platform/Bundle.h"

#include "platform/PropertyList.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <QStringEncoder>
#include <gtest/gtest.h>

namespace {

using tw::Bundle;
using tw::test::LogCapture;
using tw::test::TempDir;

// The hash is captured by value, because callers pass temporaries that are gone by the time Bundle
// calls the function. A name missing from the hash gives a null QString, which stands for an unset
// variable.
Bundle::Environment environmentOf(const QHash<QString, QString>& values)
{
    return [values](const char* name) { return values.value(QString::fromLatin1(name)); };
}

TEST(BundleLanguages, PreferredLanguagesFromTheEnvironment)
{
    const struct
    {
        const char* name;
        QHash<QString, QString> env;
        QStringList expected;
    } cases[] = {
        {"nothing set", {}, {}},
        {"LANG only", {{"LANG", "fr_FR.UTF-8"}}, {"fr_FR", "fr"}},
        {"modifier and charset", {{"LANG", "fr_FR.UTF-8@euro"}}, {"fr_FR", "fr"}},
        {"C and POSIX skipped",
         {{"LC_ALL", "C"}, {"LC_MESSAGES", "POSIX"}, {"LANG", "de_DE"}},
         {"de_DE", "de"}},
        {"C.UTF-8 skipped", {{"LANG", "C.UTF-8"}}, {}},
        {"empty values skipped", {{"LANGUAGE", ""}, {"LC_ALL", ""}, {"LANG", "en_GB"}}, {"en_GB", "en"}},
        {"order",
         {{"LANGUAGE", "it"}, {"LC_ALL", "fr_FR"}, {"LC_MESSAGES", "de"}, {"LANG", "es_ES.UTF-8"}},
         {"it", "fr_FR", "fr", "de", "es_ES", "es"}},
        {"LANGUAGE list", {{"LANGUAGE", "pt_BR:fr::de"}}, {"pt_BR", "pt", "fr", "de"}},
        {"duplicates once", {{"LANGUAGE", "fr:fr_FR"}, {"LANG", "fr_FR.UTF-8"}}, {"fr", "fr_FR"}},
        {"path-like values refused", {{"LANGUAGE", "../../etc:fr"}, {"LANG", "a/b"}}, {"fr"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // List comparison also checks order. In the duplicates case LANGUAGE gives fr and fr_FR;
        // LANG then expands to fr_FR and fr, both already present, so two entries remain in
        // LANGUAGE's order. LC_ALL does not hide LC_MESSAGES or LANG here: their languages follow
        // as later choices.
        EXPECT_EQ(Bundle::preferredLanguages(environmentOf(c.env)), c.expected);
    }
}

// English has both keys, French has PluginName alone and German has a folder without a table, so a
// test can tell a missing key, a missing table and a missing folder apart.
class BundleTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(tw::writePropertyListFileAtomically(
            infoPath(), QVariantMap{{"CFBundleDevelopmentRegion", "en"}, {"CFBundleVersion", "1.0"}}));
        writeStrings("en", "\"PluginName\" = \"Calendar\";\n\"only\" = \"English only\";");
        writeStrings("fr", "\"PluginName\" = \"Calendrier\";");
        ASSERT_TRUE(m_dir.writeFile("Tidewell.plugin/Contents/Resources/de.lproj/.keep", ""));
        ASSERT_TRUE(m_dir.writeFile("Tidewell.plugin/Contents/Resources/tidewell.css", "body {}"));
    }

    QString bundlePath() const { return m_dir.filePath("Tidewell.plugin"); }
    QString infoPath() const { return m_dir.filePath("Tidewell.plugin/Contents/Info.plist"); }
    void writeStrings(const QString& language, const QByteArray& contents)
    {
        ASSERT_TRUE(m_dir.writeFile(
            "Tidewell.plugin/Contents/Resources/" + language + ".lproj/Localizable.strings", contents));
    }

    // gtest builds a new fixture object for each test, so files one test overwrites do not reach
    // the next.
    TempDir m_dir;
};

TEST_F(BundleTest, ChoosesTheFirstLanguageWithAFolder)
{
    const struct
    {
        const char* name;
        QHash<QString, QString> env;
        const char* language;
        const char* pluginName;
    } cases[] = {
        {"no environment", {}, "en", "Calendar"},
        {"French locale", {{"LANG", "fr_FR.UTF-8"}}, "fr", "Calendrier"},
        {"LANGUAGE before LANG", {{"LANGUAGE", "fr"}, {"LANG", "en_US.UTF-8"}}, "fr", "Calendrier"},
        {"LC_ALL before LANG", {{"LC_ALL", "en_US.UTF-8"}, {"LANG", "fr_FR.UTF-8"}}, "en", "Calendar"},
        {"unknown languages skipped", {{"LANGUAGE", "ja:fr"}}, "fr", "Calendrier"},
        {"nothing offered", {{"LANG", "ja_JP.UTF-8"}}, "en", "Calendar"},
        // German has a folder but no table: every text shows its key.
        {"folder without table", {{"LANG", "de_DE"}}, "de", "PluginName"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bundle bundle(bundlePath(), environmentOf(c.env));
        EXPECT_EQ(bundle.language(), QString::fromLatin1(c.language));
        EXPECT_EQ(bundle.localizedString("PluginName"), QString::fromLatin1(c.pluginName));
    }
}

TEST_F(BundleTest, MissingKeyGivesTheKey)
{
    const Bundle french(bundlePath(), environmentOf({{"LANG", "fr_FR"}}));
    // The table of the chosen language only: no fallback to English entries.
    EXPECT_EQ(french.localizedString("only"), QStringLiteral("only"));
    EXPECT_EQ(french.localizedString("noSuchKey"), QStringLiteral("noSuchKey"));
    EXPECT_EQ(french.localizedString(""), QString());
}

TEST_F(BundleTest, DevelopmentRegionIsTheFallback)
{
    const struct
    {
        const char* name;
        QVariantMap info;
        const char* region;
    } cases[] = {
        {"French region", {{"CFBundleDevelopmentRegion", "fr"}}, "fr"},
        {"no region", {}, "en"},
        {"region of the wrong type", {{"CFBundleDevelopmentRegion", 3}}, "en"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(tw::writePropertyListFileAtomically(infoPath(), c.info));
        // There is no ja folder, so the language has to come from the development region. The
        // number 3 is not turned into the text "3"; it counts as absent and gives en.
        const Bundle bundle(bundlePath(), environmentOf({{"LANG", "ja_JP"}}));
        EXPECT_EQ(bundle.developmentRegion(), QString::fromLatin1(c.region));
        EXPECT_EQ(bundle.language(), QString::fromLatin1(c.region));
    }
}

TEST_F(BundleTest, MalformedTableIsEmptyAndLogged)
{
    // The first entry is complete, yet it is lost too: a table that fails to parse gives no
    // entries, so PluginName comes back as the key instead of Calendrier.
    writeStrings("fr", "\"PluginName\" = \"Calendrier\";\n\"broken\" = ");
    // Capture starts before the Bundle exists, so a message is caught whether the table is read on
    // construction or on first lookup.
    LogCapture log;
    const Bundle bundle(bundlePath(), environmentOf({{"LANG", "fr_FR"}}));
    EXPECT_EQ(bundle.localizedString("PluginName"), QStringLiteral("PluginName"));
    EXPECT_TRUE(log.lines().isEmpty()) << "a diagnostic, not a line of the system log";
    ASSERT_EQ(log.categoryLines("tw.platform").size(), 1);
    EXPECT_TRUE(log.categoryContains("tw.platform", "malformed"));
}

TEST_F(BundleTest, Utf16TableIsRead)
{
    QStringEncoder encoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    writeStrings("fr", encoder.encode(QString::fromUtf8("\"PluginName\" = \"Calendrier à moi\";")));
    const Bundle bundle(bundlePath(), environmentOf({{"LANG", "fr_FR"}}));
    EXPECT_EQ(bundle.localizedString("PluginName"), QString::fromUtf8("Calendrier à moi"));
}

TEST_F(BundleTest, InfoAndResources)
{
    const Bundle bundle(bundlePath(), environmentOf({}));
    EXPECT_EQ(bundle.infoDictionary().value("CFBundleVersion"), QVariant(QString("1.0")));
    EXPECT_EQ(bundle.resourcesPath(), bundlePath() + "/Contents/Resources");
    // The fixture creates no Linux folder, so this path is given without the folder being there,
    // while pathForResource below gives an empty string unless a file exists.
    EXPECT_EQ(bundle.executableFolder(), bundlePath() + "/Contents/Linux");
    EXPECT_EQ(bundle.pathForResource("tidewell", "css"), bundlePath() + "/Contents/Resources/tidewell.css");
    EXPECT_EQ(bundle.pathForResource("ServerInfo", "plist"), QString());
    EXPECT_EQ(bundle.pathForResource("fr", "lproj"), QString()); // a folder is no resource file

    // A bundle folder that doesn't exist still gives a usable object: empty info, region en, and
    // keys in place of texts.
    const Bundle missing(m_dir.filePath("Nothing.plugin"), environmentOf({}));
    EXPECT_TRUE(missing.infoDictionary().isEmpty());
    EXPECT_EQ(missing.developmentRegion(), QStringLiteral("en"));
    EXPECT_EQ(missing.localizedString("PluginName"), QStringLiteral("PluginName"));
}

} // namespace
