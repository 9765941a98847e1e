/*
 * Feeds byte arrays to parseStringsFile and compares the resulting key and value table together
 * with the error text. The inputs cover the text format in UTF-8 and UTF-16, malformed text, and
 * tables stored as property lists. An empty table alone does not mean failure, since an empty file
 * gives one too; the error text tells the two apart. The tests therefore check both results, with
 * the error empty on success and filled on refusal.
 */
#include "platform/StringsFile.h"

#include "platform/PropertyList.h"

#include <QProcess>
#include <QStringEncoder>
#include <gtest/gtest.h>

namespace {

using Table = QHash<QString, QString>;

// Encodes text as UTF-16 in the given byte order. With bom the byte-order mark comes first;
// without it the bytes carry no sign of their order.
QByteArray utf16(const QString& text, QStringConverter::Encoding encoding, bool bom)
{
    QStringEncoder encoder(encoding,
                           bom ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
    // encode returns a lazy object that refers to the encoder. The QByteArray return type makes it
    // produce the bytes here, while the encoder still exists.
    return encoder.encode(text);
}

TEST(StringsFile, ReadsTheFormat)
{
    // The rows written as raw strings hand their backslashes to the parser unchanged. In
    // "surrogate pair escape" two escapes make one character: D83D and DE00 combine to U+1F600. In
    // "comments between" the entry for b stands inside a line comment, so just a and c remain.
    const struct
    {
        const char* name;
        QByteArray bytes;
        Table expected;
    } cases[] = {
        {"one entry", "\"PluginName\" = \"Calendar\";", {{"PluginName", "Calendar"}}},
        {"empty file", "", {}},
        {"only comments", "/* nothing */\n// here\n", {}},
        {"comments between",
         "/* a */ \"a\" /* b */ = // c\n \"1\" /* d */ ;\n// \"b\" = \"2\";\n\"c\" = \"3\";",
         {{"a", "1"}, {"c", "3"}}},
        {"escapes", R"("e" = "q\" b\\ n\n t\t r\r";)", {{"e", "q\" b\\ n\n t\t r\r"}}},
        {"unicode escape", R"("u" = "\U00e9\u20ac";)", {{"u", QString::fromUtf8("é€")}}},
        {"surrogate pair escape", R"("s" = "\UD83D\UDE00";)", {{"s", QString::fromUtf8("\xf0\x9f\x98\x80")}}},
        {"utf-8", "\"k\" = \"Grüße, ça va\";", {{"k", QString::fromUtf8("Grüße, ça va")}}},
        {"utf-8 with byte-order mark", "\xef\xbb\xbf\"k\" = \"é\";", {{"k", QString::fromUtf8("é")}}},
        {"key alone", "\"noCalendar\";", {{"noCalendar", "noCalendar"}}},
        {"unquoted words", "key = value.1;", {{"key", "value.1"}}},
        {"empty value", "\"k\" = \"\";", {{"k", ""}}},
        {"line breaks inside", "\"k\" = \"a\nb\";", {{"k", "a\nb"}}},
        {"later entry wins", "\"k\" = \"1\"; \"k\" = \"2\";", {{"k", "2"}}},
        {"crlf lines", "\"a\" = \"1\";\r\n\"b\" = \"2\";\r\n", {{"a", "1"}, {"b", "2"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts non-empty, so the check below proves that a successful parse clears an old
        // message and does not merely leave it alone.
        QString error = "unset";
        EXPECT_EQ(tw::parseStringsFile(c.bytes, &error), c.expected);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    }
}

TEST(StringsFile, ReadsUtf16WithByteOrderMark)
{
    // The emoji lies outside the basic plane and takes two UTF-16 units, so the byte order has to
    // be right within each unit while the order of the pair stays the same.
    const QString text = QString::fromUtf8("/* Français */\n\"firstRunTitle\" = \"Bienvenue à Tidewell\";\n"
                                           "\"emoji\" = \"\xf0\x9f\x93\x85\";\n");
    const Table expected{{"firstRunTitle", QString::fromUtf8("Bienvenue à Tidewell")},
                         {"emoji", QString::fromUtf8("\xf0\x9f\x93\x85")}};
    for (const auto& [name, encoding] : {std::pair{"little-endian", QStringConverter::Utf16LE},
                                         std::pair{"big-endian", QStringConverter::Utf16BE}}) {
        SCOPED_TRACE(name);
        QString error;
        // The byte-order mark is the sole hint about the encoding, as no encoding is passed to the
        // parser.
        EXPECT_EQ(tw::parseStringsFile(utf16(text, encoding, true), &error), expected);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    }
}

TEST(StringsFile, MalformedGivesAnEmptyTable)
{
    // "odd utf-16" is a byte-order mark, one whole unit for the quote, and a single byte of the
    // next unit. Its length of 5 is given because the zero byte inside would otherwise end the
    // array early. In the last row two complete entries come before the break, and they must not
    // be returned either.
    const struct
    {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"missing semicolon", "\"a\" = \"1\"\n\"b\" = \"2\";"},
        {"missing value", "\"a\" = ;"},
        {"unterminated string", "\"a\" = \"1;"},
        {"unterminated comment", "\"a\" = \"1\"; /* open"},
        {"stray character", "\"a\" = \"1\"; #"},
        {"bad unicode escape", R"("a" = "\U12G4";)"},
        {"short unicode escape", R"("a" = "\U12")"},
        {"escape at the end", "\"a\" = \"\\"},
        {"two equals signs", "\"a\" = = \"1\";"},
        {"invalid utf-8", "\"a\" = \"\xff\xfe\xfd\xc3\";"},
        {"odd utf-16", QByteArray("\xff\xfe\x22\x00\x61", 5)},
        {"utf-16 without its order mark", utf16("\"a\" = \"1\";", QStringConverter::Utf16LE, false)},
        {"good entries before a bad one", "\"a\" = \"1\";\n\"b\" = \"2\";\n\"c\" = "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        EXPECT_TRUE(tw::parseStringsFile(c.bytes, &error).isEmpty());
        // The string starts empty here, so the parser itself must have written a message.
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(StringsFile, DescriptionNamesTheLine)
{
    QString error;
    tw::parseStringsFile("\"a\" = \"1\";\n\"b\" = \"2\"\n\"c\" = \"3\";", &error);
    EXPECT_TRUE(error.contains(QLatin1String("line 3"))) << error.toStdString();
}

TEST(StringsFile, ReadsTablesStoredAsPropertyLists)
{
    // The property list writers take a QVariantMap, while the parser returns a hash of strings, so
    // the same two entries are spelled out in both types.
    const QVariantMap texts{{"noCalendar", QString::fromUtf8("Aucun calendrier")}, {"ok", "OK"}};
    const Table expected{{"noCalendar", QString::fromUtf8("Aucun calendrier")}, {"ok", "OK"}};
    // A binary table as another writer makes it, too.
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import plistlib, sys\n"
                                 "sys.stdout.buffer.write(plistlib.dumps({'noCalendar': 'Aucun calendrier', "
                                 "'ok': 'OK'}, fmt=plistlib.FMT_BINARY))\n")});
    // This also fails when python3 cannot be started, and the assertion then ends the test before
    // the output is read. If the script itself failed, its empty output would parse to an empty
    // table and miss the expected one.
    ASSERT_TRUE(python.waitForFinished(30000));
    const struct
    {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"binary", tw::binaryPropertyList(texts)},
        {"binary from plistlib", python.readAllStandardOutput()},
        {"xml", tw::xmlPropertyList(texts)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        EXPECT_EQ(tw::parseStringsFile(c.bytes, &error), expected);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    }
}

TEST(StringsFile, PropertyListTableRefusedWithItsReason)
{
    // The first two rows are well-formed property lists with the wrong content: a number as a
    // value, and a list at the top. The third loses its last 3 bytes. A binary property list keeps
    // its trailer at the end, so the start still marks the format while the rest can no longer be
    // read.
    const struct
    {
        const char* name;
        QByteArray bytes;
        const char* reason;
    } cases[] = {
        {"a value that is no text", tw::binaryPropertyList(QVariantMap{{"n", 5}}),
         "the value of \"n\" is not text"},
        {"a list", tw::binaryPropertyList(QVariantList{"a"}), "not a dictionary"},
        {"cut short", tw::binaryPropertyList(QVariantMap{{"a", "b"}}).chopped(3),
         "isn't in the correct format"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        EXPECT_TRUE(tw::parseStringsFile(c.bytes, &error).isEmpty());
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
    }
}

} // namespace
