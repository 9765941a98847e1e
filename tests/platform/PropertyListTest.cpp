/*
 * Checks reading and writing of property lists in XML and binary form, mostly through tables of
 * named cases whose SCOPED_TRACE tells which row failed. Input comes from XML text wrapped by
 * plistDocument, from binary bytes assembled object by object with binaryFromObjects, and from
 * Python's plistlib, which also reads back what the writers produce. sampleRecord with normalised,
 * and edgeValues with expectEdgeValues, hold values shared by several tests, so a change there
 * reaches both the C++ and the Python expectations. The tests that start Python need python3 on
 * the search path.
 */
#include "platform/PropertyList.h"
#include "PropertyListSamples.h"

#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPoint>
#include <QProcess>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

using tw::parsePropertyList;
using tw::test::plistDocument;
using tw::test::pythonOutput;
using tw::test::TempDir;

// A binary property list written by Python's plistlib: {"neg": -5,
// "big": 2^63-1, "min": -2^63, "u32": 2^32-1, "t": True, "f": False,
// "s": "héllo", "d": b"\0\1\xff", "r": 0.75, "a": [1, "x"],
// "date": 2008-03-05 09:07:03 UTC}.
const QByteArray kPythonBinary = QByteArray::fromHex(
    "62706c6973743030db0102030405060708090a0b0c0f101112131415161718516153626967516454646174655166536d"
    "696e536e656751725173517453753332a20d0e10015178137fffffffffffffff430001ff3341aafd346e000000081380"
    "0000000000000013fffffffffffffffb233fe800000000000065006800e9006c006c006f0912ffffffff081f2125272c"
    "2e3236383a3c4043454750545d5e67707984850000000000000101000000000000001900000000000000000000000000"
    "00008a");

// Nested arrays, `levels` deep, in XML.
QByteArray nestedXml(int levels)
{
    QByteArray body;
    for (int i = 0; i < levels; ++i)
        body += "<array>";
    // The innermost value is no array, so the number of arrays is exactly `levels`: for 2 the body
    // is two opening tags, true and two closing tags.
    body += "<true/>";
    for (int i = 0; i < levels; ++i)
        body += "</array>";
    return plistDocument(body);
}

// A binary property list built by hand: objects in order, one-byte offsets
// and references unless they need more.
QByteArray binaryFromObjects(const QList<QByteArray>& objects, int refSize = 1, int offsetSize = 4)
{
    QByteArray out("bplist00");
    QList<quint64> offsets;
    for (const QByteArray& object : objects) {
        // Offsets count from the start of the data, header included. The eight header bytes put
        // the first object at 8; if that takes two bytes, the second is at 10.
        offsets.append(quint64(out.size()));
        out += object;
    }
    const quint64 table = quint64(out.size());
    // The offset table follows the last object, one entry per object in the same order, most
    // significant byte first. With offsetSize 4 the offset 8 becomes 00 00 00 08.
    for (quint64 offset : offsets) {
        for (int i = offsetSize - 1; i >= 0; --i)
            out += char((offset >> (8 * i)) & 0xff);
    }
    // The trailer is always 32 bytes, which lets a reader find it from the end: six zero bytes,
    // two one-byte sizes and three eight-byte numbers, 6 + 2 + 24.
    QByteArray trailer(6, '\0');
    trailer += char(offsetSize);
    // This only declares the width of the references, which are already encoded inside the
    // objects. It must equal the refSize given to arrayObject, or a reader would split them at the
    // wrong places.
    trailer += char(refSize);
    auto be64 = [&](quint64 v) {
        for (int i = 7; i >= 0; --i)
            trailer += char((v >> (8 * i)) & 0xff);
    };
    be64(quint64(objects.size()));
    // The top-level value is object 0, so callers must put the root first in the list.
    be64(0);
    be64(table);
    return out + trailer;
}

// Encodes an object index in refSize bytes, most significant byte first: ref(300, 2) gives 01 2c.
// Higher bits are dropped, so the index must be below 256 to the power of refSize.
QByteArray ref(quint64 index, int refSize)
{
    QByteArray out;
    for (int i = refSize - 1; i >= 0; --i)
        out += char((index >> (8 * i)) & 0xff);
    return out;
}

// Builds an array object, a marker with the count followed by the references. Each reference is a
// position in the list later handed to binaryFromObjects, and may point forward, backward or at
// the array itself.
QByteArray arrayObject(const QList<quint64>& refs, int refSize)
{
    QByteArray out;
    // Four bits of the marker hold a count of 0 to 14 directly; the value 15 says that an integer
    // object with the count follows. Three references give a3, while twenty give af 12 00 00 00
    // 14, where 12 announces a four-byte integer.
    if (refs.size() < 15) {
        out += char(0xa0 | refs.size());
    } else {
        out += char(0xaf);
        out += char(0x12);
        out += ref(quint64(refs.size()), 4);
    }
    for (quint64 r : refs)
        out += ref(r, refSize);
    return out;
}

// `levels` arrays, each holding the next, the last holding true.
QByteArray nestedBinary(int levels)
{
    QList<QByteArray> objects;
    // Array i refers to object i + 1, so the last one reaches the true value appended after the
    // loop. With `levels` 2 the arrays are objects 0 and 1, and true is object 2.
    for (int i = 0; i < levels; ++i)
        objects.append(arrayObject({quint64(i + 1)}, 4));
    objects.append(QByteArray(1, char(0x09)));
    // The width must match the 4 passed to arrayObject above. Two bytes would end at index 65535,
    // too few for the 300000 levels one test asks for.
    return binaryFromObjects(objects, 4);
}

TEST(PropertyListRead, KeepsTypesApartInXml)
{
    const auto result = parsePropertyList(
        plistDocument("<dict>\n"
                      "<key>text</key><string>1</string>\n"
                      "<key>flag</key><true/>\n"
                      "<key>off</key><false/>\n"
                      "<key>number</key><integer>1</integer>\n"
                      "<key>negative</key><integer>-25300</integer>\n"
                      "<key>large</key><integer>9223372036854775807</integer>\n"
                      "<key>smallest</key><integer>-9223372036854775808</integer>\n"
                      "<key>real</key><real>0.5</real>\n"
                      "<key>bytes</key><data>AAH/</data>\n"
                      "<key>when</key><date>2008-03-05T09:07:03Z</date>\n"
                      "<key>list</key><array><string>a</string><integer>2</integer></array>\n"
                      "<key>empty</key><dict/>\n"
                      "</dict>"));
    ASSERT_TRUE(result) << result.errorDescription.toStdString();
    // toMap() gives an empty map for a variant of another kind, so the type is settled first;
    // otherwise a wrong root would show up as a missing key.
    ASSERT_EQ(result.value.typeId(), QMetaType::QVariantMap);
    const QVariantMap map = result.value.toMap();

    struct Case
    {
        const char* key;
        QMetaType::Type type;
        // The expected bytes are given with their length because they start with a zero, at which
        // a plain C string would end. The integers are spelled qint64 since that is the type the
        // reader must deliver, even for 1.
        QVariant expected;
    } cases[] = {
        {"text", QMetaType::QString, QString("1")},
        {"flag", QMetaType::Bool, true},
        {"off", QMetaType::Bool, false},
        {"number", QMetaType::LongLong, qint64(1)},
        {"negative", QMetaType::LongLong, qint64(-25300)},
        {"large", QMetaType::LongLong, std::numeric_limits<qint64>::max()},
        {"smallest", QMetaType::LongLong, std::numeric_limits<qint64>::min()},
        {"real", QMetaType::Double, 0.5},
        {"bytes", QMetaType::QByteArray, QByteArray("\x00\x01\xff", 3)},
        {"when", QMetaType::QDateTime, QDateTime(QDate(2008, 3, 5), QTime(9, 7, 3), QTimeZone::utc())},
        {"list", QMetaType::QVariantList, QVariantList{QString("a"), qint64(2)}},
        {"empty", QMetaType::QVariantMap, QVariantMap()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        ASSERT_TRUE(map.contains(c.key));
        // The type is compared separately because variants holding an int 1 and a qint64 1 compare
        // equal, so the value check alone would miss a change of integer type.
        EXPECT_EQ(map.value(c.key).typeId(), c.type);
        EXPECT_EQ(map.value(c.key), c.expected);
    }
    // The loop proves that the expected keys are there; the size proves that no others are.
    EXPECT_EQ(map.size(), qsizetype(std::size(cases)));
}

// The integers sit at the edges of their widths. The format takes integers of up to four bytes as
// unsigned and eight-byte ones as signed, so u32 must read as 4294967295 and not as -1, while neg
// and min keep their sign.
TEST(PropertyListRead, ReadsBinaryFromAnotherWriter)
{
    const auto result = parsePropertyList(kPythonBinary);
    ASSERT_TRUE(result) << result.errorDescription.toStdString();
    const QVariantMap map = result.value.toMap();
    struct Case
    {
        const char* key;
        QMetaType::Type type;
        QVariant expected;
    } cases[] = {
        {"neg", QMetaType::LongLong, qint64(-5)},
        {"big", QMetaType::LongLong, std::numeric_limits<qint64>::max()},
        {"min", QMetaType::LongLong, std::numeric_limits<qint64>::min()},
        {"u32", QMetaType::LongLong, qint64(4294967295)},
        {"t", QMetaType::Bool, true},
        {"f", QMetaType::Bool, false},
        {"s", QMetaType::QString, QString::fromUtf8("héllo")},
        {"d", QMetaType::QByteArray, QByteArray("\x00\x01\xff", 3)},
        {"r", QMetaType::Double, 0.75},
        {"a", QMetaType::QVariantList, QVariantList{qint64(1), QString("x")}},
        {"date", QMetaType::QDateTime, QDateTime(QDate(2008, 3, 5), QTime(9, 7, 3), QTimeZone::utc())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // A missing key yields an invalid variant, whose type matches no row, so presence needs no
        // check of its own.
        EXPECT_EQ(map.value(c.key).typeId(), c.type);
        EXPECT_EQ(map.value(c.key), c.expected);
    }
    EXPECT_EQ(map.size(), qsizetype(std::size(cases)));
}

// A refusal has three parts: the result converts to false, its value is invalid and its
// description contains the expected fragment. Depth has a wording of its own, so a list that is
// merely too deep is not reported as malformed.
TEST(PropertyListRead, RefusesBadInputWithOurOwnDescription)
{
    const QByteArray good = plistDocument("<dict><key>a</key><string>b</string></dict>");
    const QByteArray goodBinary = tw::binaryPropertyList(QVariantMap{{"a", "b"}});
    // If the writer failed here, the truncated binary row would quietly test empty input, which
    // the first row already covers.
    ASSERT_FALSE(goodBinary.isEmpty());
    // The cycle is an array whose single element is object 0, itself. The reference out of range
    // names object 7 where there is one object. In the key row, d1 01 02 is a dictionary of one
    // entry whose key is object 1, the integer 5. The count row announces 2^63 - 1 elements in an
    // object of ten bytes, so the count has to be checked against the data before it is used. The
    // XML key is given with its length, 34, to carry the zero byte along.
    struct Case
    {
        const char* name;
        QByteArray bytes;
        const char* description;
    } cases[] = {
        {"empty", QByteArray(), "isn't in the correct format"},
        {"plain text", "hello, world", "isn't in the correct format"},
        {"json", "{\"a\": 1}", "isn't in the correct format"},
        {"truncated xml", good.left(good.size() / 2), "isn't in the correct format"},
        {"truncated binary", goodBinary.left(goodBinary.size() - 5), "isn't in the correct format"},
        {"binary magic only", "bplist00", "isn't in the correct format"},
        {"mismatched tags", plistDocument("<array><string>x</string></dict>"), "isn't in the correct format"},
        {"300 levels xml", nestedXml(300), "nested too deeply"},
        {"300 levels binary", nestedBinary(300), "nested too deeply"},
        {"binary cycle", binaryFromObjects({arrayObject({0}, 1)}), "isn't in the correct format"},
        {"binary reference out of range", binaryFromObjects({arrayObject({7}, 1)}),
         "isn't in the correct format"},
        {"xml key with a zero byte", plistDocument(QByteArray("<dict><key>a\0b</key><true/></dict>", 34)),
         "isn't in the correct format"},
        {"binary key that is no text",
         binaryFromObjects({QByteArray("\xd1\x01\x02", 3), QByteArray("\x10\x05", 2), QByteArray("\x09", 1)}),
         "isn't in the correct format"},
        {"binary count beyond the data",
         binaryFromObjects({QByteArray("\xaf\x13\x7f\xff\xff\xff\xff\xff\xff\xff", 10)}),
         "isn't in the correct format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = parsePropertyList(c.bytes);
        EXPECT_FALSE(result);
        EXPECT_FALSE(result.value.isValid());
        EXPECT_TRUE(result.errorDescription.contains(QLatin1String(c.description)))
            << result.errorDescription.toStdString();
    }
}

// The limit is inclusive: kMaxPropertyListDepth arrays around a value must be read in both forms.
// Since 300 levels must be refused, the constant has to stay below 300.
TEST(PropertyListRead, AcceptsNestingUpToTheLimit)
{
    for (const auto& [name, bytes] : {std::pair{"xml", nestedXml(tw::kMaxPropertyListDepth)},
                                      std::pair{"binary", nestedBinary(tw::kMaxPropertyListDepth)}}) {
        SCOPED_TRACE(name);
        const auto result = parsePropertyList(bytes);
        ASSERT_TRUE(result) << result.errorDescription.toStdString();
        QVariant v = result.value;
        int depth = 0;
        // Each pass steps into the first element and counts one array. An empty list would give an
        // invalid variant, which ends the loop and then fails the comparison with true.
        while (v.typeId() == QMetaType::QVariantList) {
            v = v.toList().value(0);
            ++depth;
        }
        EXPECT_EQ(depth, tw::kMaxPropertyListDepth);
        EXPECT_EQ(v, QVariant(true));
    }
}

TEST(PropertyListRead, RefusesPathologicalInputPromptly)
{
    // Enough nesting to overflow any recursive parser's stack, in a 16 MiB answer.
    const int levels = 2 * 1024 * 1024;
    QByteArray deepXml;
    deepXml.reserve(levels * 15 + 100);
    deepXml += "<plist>";
    for (int i = 0; i < levels; ++i)
        deepXml += "<array>";
    // The arrays are left open, which is malformed too, yet the error must be about depth. The
    // reader therefore has to stop while it meets the opening tags, not after it has looked for
    // the closing ones.
    const auto xmlResult = parsePropertyList(deepXml);
    EXPECT_FALSE(xmlResult);
    EXPECT_TRUE(xmlResult.errorDescription.contains(QLatin1String("nested too deeply")));

    // Here the depth lies in references, not in nested text: every array is a small object of five
    // bytes, so neither its size nor its position shows how deep it is.
    const auto binaryResult = parsePropertyList(nestedBinary(300 * 1000));
    EXPECT_FALSE(binaryResult);
    EXPECT_TRUE(binaryResult.errorDescription.contains(QLatin1String("nested too deeply")));

    // Each array holds the next one twice: a few hundred bytes that expand
    // to 2^60 nodes when every reference is copied.
    QList<QByteArray> objects;
    // Object i names object i + 1 twice, so the nodes double at each level: three such arrays
    // would expand to eight true values. There is no cycle, and the expected error is about size,
    // so the reader must limit what it expands and not just how deep it goes.
    for (int i = 0; i < 60; ++i)
        objects.append(arrayObject({quint64(i + 1), quint64(i + 1)}, 1));
    objects.append(QByteArray(1, char(0x09)));
    const auto dagResult = parsePropertyList(binaryFromObjects(objects));
    EXPECT_FALSE(dagResult);
    EXPECT_TRUE(dagResult.errorDescription.contains(QLatin1String("too large")))
        << dagResult.errorDescription.toStdString();
}

// Meeting object 1 again is sharing, not a cycle. The reader must refuse an object that contains
// itself, as in the binary cycle row, but accept one that has been read completely and is named
// again. The array is a3 01 01 01, and the string marker 51 stands for one character.
TEST(PropertyListRead, SharedBinaryReferencesExpand)
{
    // One string referenced three times, as binary writers share equal objects.
    const QByteArray bytes = binaryFromObjects({arrayObject({1, 1, 1}, 1), QByteArray("\x51x", 2)});
    const auto result = parsePropertyList(bytes);
    ASSERT_TRUE(result) << result.errorDescription.toStdString();
    EXPECT_EQ(result.value, QVariant(QVariantList{QString("x"), QString("x"), QString("x")}));
}

TEST(PropertyListRead, DictionaryFromFile)
{
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    // An empty expected map covers a wrong root type, unreadable contents and a missing file
    // alike, since readPropertyListDictionary tells its caller nothing more. The truncated row
    // keeps 60 bytes, which end inside the DOCTYPE before any element begins.
    struct Case
    {
        const char* name;
        const char* file; // nullptr: the file does not exist
        QByteArray contents;
        QVariantMap expected;
    } cases[] = {
        {"dictionary",
         "a.plist",
         plistDocument("<dict><key>k</key><integer>3</integer></dict>"),
         {{"k", qint64(3)}}},
        {"binary dictionary", "b.plist", tw::binaryPropertyList(QVariantMap{{"k", true}}), {{"k", true}}},
        {"array at the top", "c.plist", plistDocument("<array><string>k</string></array>"), {}},
        {"string at the top", "d.plist", plistDocument("<string>k</string>"), {}},
        {"not a property list", "e.plist", "k = 3", {}},
        {"truncated", "f.plist", plistDocument("<dict><key>k</key><integer>3</integer></dict>").left(60), {}},
        {"empty file", "g.plist", "", {}},
        {"missing", nullptr, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The row without a file name keeps this path, which no row writes, so it stays missing
        // for the final check too.
        QString path = dir.filePath(QStringLiteral("missing.plist"));
        if (c.file) {
            path = dir.filePath(QString::fromLatin1(c.file));
            ASSERT_TRUE(dir.writeFile(QString::fromLatin1(c.file), c.contents));
        }
        EXPECT_EQ(tw::readPropertyListDictionary(path), c.expected);
    }
    // Unlike the dictionary function, this one must let the caller see that reading failed.
    EXPECT_FALSE(tw::readPropertyListFile(dir.filePath("missing.plist")));
}

// Values that a writer can easily spoil. The text holds markup characters and quotes that need
// escaping in XML, and `lines` holds carriage returns, which an XML parser turns into line feeds
// unless they are written as character references. The smallest qint64 is spelled as a subtraction
// because 9223372036854775808 does not fit a signed 64-bit literal before the minus applies.
QVariantMap sampleRecord()
{
    return QVariantMap{
        {"text", QString::fromUtf8("Grüße & <tags> \"quoted\"")},
        {"lines", QString("one\rtwo\r\nthree\n")},
        {"empty", QString("")},
        {"flagTrue", true},
        {"flagFalse", false},
        {"int", 70},
        {"negative", -25300},
        {"int64", qint64(-9223372036854775807LL - 1)},
        {"large", std::numeric_limits<qint64>::max()},
        {"real", 0.933},
        {"colour", QByteArray::fromHex("3f6ed9173f35c28f3e9a9fbe3f800000")},
        {"when", QDateTime(QDate(2008, 3, 5), QTime(9, 7, 3), QTimeZone::utc())},
        {"list", QStringList{"Home", "Work"}},
        {"nested", QVariantMap{{"inner", QVariantList{1, QString("two"), false}}}},
        {"emptyList", QVariantList()},
        {"emptyMap", QVariantMap()},
    };
}

// What our reader gives back for what the writers were given: integers come
// back as qint64, string lists as variant lists.
QVariant normalised(const QVariant& value)
{
    // Four types are converted and the rest are returned as they are, so a new value in
    // sampleRecord must either come back with its own type or get a case here. Lists and maps
    // recurse: the 1 inside `nested` becomes a qint64 as well.
    switch (value.typeId()) {
    case QMetaType::Int:
        return qint64(value.toInt());
    case QMetaType::QStringList: {
        QVariantList list;
        for (const QString& s : value.toStringList())
            list.append(s);
        return list;
    }
    case QMetaType::QVariantList: {
        QVariantList list;
        for (const QVariant& v : value.toList())
            list.append(normalised(v));
        return list;
    }
    case QMetaType::QVariantMap: {
        QVariantMap map;
        // Kept in a variable because two calls of value.toMap() would give cbegin and cend of two
        // different temporary maps.
        const QVariantMap in = value.toMap();
        for (auto it = in.cbegin(); it != in.cend(); ++it)
            map.insert(it.key(), normalised(it.value()));
        return map;
    }
    default:
        return value;
    }
}

TEST(PropertyListWrite, RoundTripsBothForms)
{
    const QVariantMap record = sampleRecord();
    for (const auto& [name, bytes] : {std::pair{"xml", tw::xmlPropertyList(record)},
                                      std::pair{"binary", tw::binaryPropertyList(record)}}) {
        SCOPED_TRACE(name);
        // The writers report failure by returning no bytes, so this separates a failed write from
        // a failed read.
        ASSERT_FALSE(bytes.isEmpty());
        const auto result = parsePropertyList(bytes);
        ASSERT_TRUE(result) << result.errorDescription.toStdString();
        EXPECT_EQ(result.value, normalised(record));
    }
}

TEST(PropertyListWrite, RefusesWhatHasNoPropertyListForm)
{
    // Each pass makes the previous value the single element of a new list, which ends 301 lists
    // deep. The writers have to refuse it, or they would produce data that the reader rejects.
    QVariant deep = QVariantList();
    for (int i = 0; i < 300; ++i)
        deep = QVariantList{deep};
    struct Case
    {
        const char* name;
        QVariant value;
    } cases[] = {
        {"invalid", QVariant()},
        {"point", QVariant(QPoint(1, 2))},
        {"inside a dictionary", QVariantMap{{"a", QVariant(QPoint(1, 2))}}},
        {"invalid date", QVariant(QDateTime())},
        {"300 levels", deep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both strings are new for each row, so a message left by an earlier row cannot pass for
        // this one's. In the dictionary row one unsuitable entry makes the whole write fail; it is
        // not dropped from the output.
        QString xmlError;
        QString binaryError;
        EXPECT_TRUE(tw::xmlPropertyList(c.value, &xmlError).isEmpty());
        EXPECT_TRUE(tw::binaryPropertyList(c.value, &binaryError).isEmpty());
        EXPECT_FALSE(xmlError.isEmpty());
        EXPECT_FALSE(binaryError.isEmpty());
    }
}

TEST(PropertyListWrite, ControlCharactersBecomeReplacementCharacters)
{
    // The literal is split because a hex escape takes every hex digit that follows: written
    // together, \x01b would be the single character 1b. XML 1.0 has no place for the character 1
    // but allows a tab, so the tab must come through unchanged.
    const auto result = parsePropertyList(tw::xmlPropertyList(QString("a\x01"
                                                                      "b\tc")));
    ASSERT_TRUE(result);
    // The bytes ef bf bd are U+FFFD in UTF-8. The split before b is needed here for the same
    // reason.
    EXPECT_EQ(result.value, QVariant(QString::fromUtf8("a\xef\xbf\xbd"
                                                       "b\tc")));
}

// Python's plistlib, as a reader that owes nothing to ours, loads the file
// and prints each key with the type it sees.
QMap<QString, QString> typesSeenByPython(const QString& path)
{
    QProcess python;
    // The path travels as sys.argv[1] and is not pasted into the program, so quotes or backslashes
    // in it cannot change the Python code. Printing repr keeps line breaks inside a value escaped,
    // which holds each entry to one line.
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import plistlib, sys\n"
                                 "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
                                 "for k in sorted(d):\n"
                                 "    print(k, type(d[k]).__name__, repr(d[k]))\n"),
                  path});
    if (!python.waitForFinished(30000) || python.exitCode() != 0) {
        ADD_FAILURE() << "plistlib could not load " << path.toStdString() << ": "
                      << python.readAllStandardError().toStdString();
        return {};
    }
    const QStringList lines =
        QString::fromUtf8(python.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    QMap<QString, QString> seen;
    // The first space ends the key and the rest is type and value: the line "int int 70" becomes
    // the key "int" with "int 70". Keys in the tested files must therefore contain no space.
    for (const QString& line : lines)
        seen.insert(line.section(u' ', 0, 0), line.section(u' ', 1));
    return seen;
}

TEST(PropertyListWrite, FilesLoadInPythonPlistlib)
{
    TempDir dir;
    // The test does not create these folders itself, so the write also has to make the missing
    // parents.
    const QString xmlPath = dir.filePath(QStringLiteral("Library/Preferences/com.tidewell.plist"));
    QString error;
    ASSERT_TRUE(tw::writePropertyListFileAtomically(xmlPath, sampleRecord(), &error)) << error.toStdString();
    const QString binaryPath = dir.filePath(QStringLiteral("binary.plist"));
    ASSERT_TRUE(dir.writeFile(QStringLiteral("binary.plist"), tw::binaryPropertyList(sampleRecord())));

    // The right-hand side is what Python prints, so a carriage return shows as a backslash and an
    // r, hence the doubled backslashes. The type name matters as much as the value: it tells bool
    // True from an int 1.
    struct Case
    {
        const char* key;
        const char* typeAndValue;
    } cases[] = {
        {"text", "str 'Grüße & <tags> \"quoted\"'"},
        {"lines", "str 'one\\rtwo\\r\\nthree\\n'"},
        {"empty", "str ''"},
        {"flagTrue", "bool True"},
        {"flagFalse", "bool False"},
        {"int", "int 70"},
        {"negative", "int -25300"},
        {"int64", "int -9223372036854775808"},
        {"large", "int 9223372036854775807"},
        {"real", "float 0.933"},
        {"colour", "bytes b'?n\\xd9\\x17?5\\xc2\\x8f>\\x9a\\x9f\\xbe?\\x80\\x00\\x00'"},
        {"when", "datetime datetime.datetime(2008, 3, 5, 9, 7, 3)"},
        {"list", "list ['Home', 'Work']"},
        {"nested", "dict {'inner': [1, 'two', False]}"},
        {"emptyList", "list []"},
        {"emptyMap", "dict {}"},
    };
    for (const auto& [form, path] : {std::pair{"xml", xmlPath}, std::pair{"binary", binaryPath}}) {
        SCOPED_TRACE(form);
        const QMap<QString, QString> seen = typesSeenByPython(path);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.key);
            EXPECT_EQ(seen.value(QString::fromLatin1(c.key)).toStdString(), std::string(c.typeAndValue));
        }
        EXPECT_EQ(seen.size(), qsizetype(std::size(cases)));
    }
}

TEST(PropertyListWrite, AtomicWriteReplacesAndKeepsTheOldFileOnFailure)
{
    TempDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.plist"));
    ASSERT_TRUE(tw::writePropertyListFileAtomically(path, QVariantMap{{"v", 1}}));
    ASSERT_TRUE(tw::writePropertyListFileAtomically(path, QVariantMap{{"v", 2}}));
    // The int 2 comes back as a qint64, as it does in the round trip.
    EXPECT_EQ(tw::readPropertyListDictionary(path), (QVariantMap{{"v", qint64(2)}}));

    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    // Raw bytes are kept, not parsed values, so even a rewrite with equal contents in another
    // layout would be noticed below.
    const QByteArray before = old.readAll();
    old.close();

    // The rows fail for different reasons: a value that cannot be encoded, a parent that cannot be
    // a folder, and a target that already is one. In all three the file at `path` must remain as
    // it was.
    struct Case
    {
        const char* name;
        QString path;
        QVariant value;
    } cases[] = {
        {"value without a property-list form", path, QVariantMap{{"v", QVariant(QPoint(1, 1))}}},
        // The folder would have to be created where a regular file is.
        {"parent is a regular file", path + QStringLiteral("/inside.plist"), QVariantMap{{"v", 3}}},
        {"target is a folder", dir.path(), QVariantMap{{"v", 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        EXPECT_FALSE(tw::writePropertyListFileAtomically(c.path, c.value, &error));
        EXPECT_FALSE(error.isEmpty());
        // Opened anew by name for each row, because a replacement puts another file behind the
        // same name and a handle kept open from before could still show the old one.
        QFile after(path);
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        EXPECT_EQ(after.readAll(), before);
    }
    // No temporary file is left beside the target.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"prefs.plist"});
}

// The values that 32-bit dates, signed-only integers and C strings lose.
const char kEdgeValuesInPython[] = "import datetime, plistlib, sys\n"
                                   "U = datetime.timezone.utc\n"
                                   "values = {\n"
                                   "  'old': datetime.datetime(1601, 1, 1, 0, 0, 0),\n"
                                   "  'early': datetime.datetime(1900, 6, 15, 12, 30, 45),\n"
                                   "  'late': datetime.datetime(2100, 1, 1, 0, 0, 1),\n"
                                   "  'far': datetime.datetime(9999, 12, 31, 23, 59, 59),\n"
                                   "  'umax': 18446744073709551615,\n"
                                   "  'above': 9223372036854775808,\n"
                                   "  'smin': -9223372036854775808,\n"
                                   "  'negzero': -0.0,\n"
                                   "}\n";

// The same values as in kEdgeValuesInPython, so the two must change together. `above` is 2^63, the
// first integer past the qint64 range, and `umax` is 2^64 - 1; both are qulonglong. `smin` has the
// same 64 bits as `above`, so a reader or writer that confuses signed and unsigned turns one into
// the other.
QVariantMap edgeValues()
{
    // The zone is given explicitly, or the times would be taken as local and the result would
    // depend on the machine.
    const auto utc = [](int y, int mo, int d, int h, int mi, int s) {
        return QVariant(QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc()));
    };
    return QVariantMap{
        {"old", utc(1601, 1, 1, 0, 0, 0)},
        {"early", utc(1900, 6, 15, 12, 30, 45)},
        {"late", utc(2100, 1, 1, 0, 0, 1)},
        {"far", utc(9999, 12, 31, 23, 59, 59)},
        {"umax", QVariant(qulonglong(18446744073709551615ull))},
        {"above", QVariant(qulonglong(9223372036854775808ull))},
        {"smin", QVariant(std::numeric_limits<qint64>::min())},
        {"negzero", QVariant(-0.0)},
    };
}

// Checks that the edge values are present with their exact types and ignores further keys, so
// callers that care about extras compare the size themselves. A failed ASSERT leaves this function
// but not the calling test.
void expectEdgeValues(const QVariantMap& map)
{
    const QVariantMap expected = edgeValues();
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        ASSERT_TRUE(map.contains(it.key()));
        EXPECT_EQ(map.value(it.key()).typeId(), it.value().typeId());
        EXPECT_EQ(map.value(it.key()), it.value());
    }
    // -0.0 == 0.0 holds, so the comparison above cannot see a lost sign.
    EXPECT_TRUE(std::signbit(map.value("negzero").toDouble()));
}

TEST(PropertyListValues, KeepWhatPlistlibWrote)
{
    // XML has no zero character, so the string "a\0b" and the key with a
    // zero byte travel in the binary form only.
    const QString program =
        QString::fromLatin1(kEdgeValuesInPython) +
        QStringLiteral("fmt = sys.argv[1]\n"
                       "if fmt == 'binary':\n"
                       "    values['nul'] = 'a\\0b'\n"
                       "    values['wide'] = 'z\\0\\u00e9'\n"
                       "    values['bad\\0key'] = 1\n"
                       "f = plistlib.FMT_BINARY if fmt == 'binary' else plistlib.FMT_XML\n"
                       "sys.stdout.buffer.write(plistlib.dumps(values, fmt=f))\n");
    for (const char* form : {"xml", "binary"}) {
        SCOPED_TRACE(form);
        // The form reaches the program as sys.argv[1], and the program writes to
        // sys.stdout.buffer, so the bytes arrive without any text conversion.
        const QByteArray bytes = pythonOutput(program, {QString::fromLatin1(form)});
        ASSERT_FALSE(bytes.isEmpty());
        // Created before parsing so that it is in place when the reader logs the dropped key, and
        // anew for each form so that messages do not carry over.
        tw::test::LogCapture log;
        const auto result = parsePropertyList(bytes);
        ASSERT_TRUE(result) << result.errorDescription.toStdString();
        const QVariantMap map = result.value.toMap();
        expectEdgeValues(map);
        if (QByteArray(form) == "binary") {
            // The length counts the zero byte; without it the expected string would end after "a".
            EXPECT_EQ(map.value("nul"), QVariant(QString::fromLatin1("a\0b", 3)));
            // The accented letter forces the UTF-16 string form of the binary format, where "a\0b"
            // uses the ASCII one, so both decoders must keep the zero. Four UTF-8 bytes make three
            // characters here.
            EXPECT_EQ(map.value("wide").toString(), QString::fromUtf8("z\0\xc3\xa9", 4));
            // The entry with the zero in its key is left out, with a log
            // line; everything else is read.
            EXPECT_EQ(map.size(), edgeValues().size() + 2);
            EXPECT_TRUE(log.categoryContains("tw.platform", QStringLiteral("key holds a zero character")));
        } else {
            EXPECT_EQ(map.size(), edgeValues().size());
        }
    }
}

TEST(PropertyListValues, PlistlibReadsWhatWeWrote)
{
    TempDir dir;
    QVariantMap values = edgeValues();
    const QByteArray xmlBytes = tw::xmlPropertyList(values);
    // Added after the XML bytes were made and before the binary ones: this order keeps the zero
    // character out of the XML form, which cannot hold it.
    values.insert("nul", QString::fromLatin1("a\0b", 3));
    const QByteArray binaryBytes = tw::binaryPropertyList(values);
    ASSERT_TRUE(dir.writeFile("values.xml", xmlBytes));
    ASSERT_TRUE(dir.writeFile("values.bin", binaryBytes));
    // Python compares with its own values and prints what differs.
    const QString program =
        QString::fromLatin1(kEdgeValuesInPython) +
        QStringLiteral(
            "import math\n"
            "for path, extra in ((sys.argv[1], {}), (sys.argv[2], {'nul': 'a\\0b'})):\n"
            "    got = plistlib.load(open(path, 'rb'))\n"
            "    want = dict(values, **extra)\n"
            "    for k in sorted(set(got) | set(want)):\n"
            "        g, w = got.get(k), want.get(k)\n"
            "        same = g == w and type(g) == type(w)\n"
            "        if isinstance(w, float): same = same and math.copysign(1, g) == math.copysign(1, w)\n"
            "        if not same: print(path, k, repr(g), repr(w))\n"
            "print('checked')\n");
    // The program walks the union of both key sets, so a lost or an extra key counts as a
    // difference too. It compares types because Python holds 1 == True, and signs because it holds
    // -0.0 == 0.0.
    const QByteArray out = pythonOutput(program, {dir.filePath("values.xml"), dir.filePath("values.bin")});
    // A difference would print a line before "checked", and a script that stops early gives no
    // output at all, so the exact match rules out both.
    EXPECT_EQ(out.toStdString(), "checked\n");

    // And our own reader keeps them too, from both forms.
    for (const QByteArray& bytes : {xmlBytes, binaryBytes}) {
        const auto result = parsePropertyList(bytes);
        ASSERT_TRUE(result) << result.errorDescription.toStdString();
        expectEdgeValues(result.value.toMap());
    }
    // expectEdgeValues ignores this additional key, so it is checked separately, and just for the
    // binary form that holds it.
    EXPECT_EQ(parsePropertyList(binaryBytes).value.toMap().value("nul"),
              QVariant(QString::fromLatin1("a\0b", 3)));
}

// A binary dictionary lists all its key references before its value references. In d2 01 02 03 04
// the keys are objects 1 and 2 and the values objects 3 and 4, so "a\0" belongs to true and "b" to
// 10 07, the integer 7. Leaving out the first key must not shift this pairing, or "b" would come
// back as true.
TEST(PropertyListValues, KeyWithZeroByteLosesOnlyItsEntry)
{
    // {"a\0": true, "b": 7} by hand: the second entry survives the first.
    const QByteArray bytes = binaryFromObjects({QByteArray("\xd2\x01\x02\x03\x04", 5),
                                                QByteArray("\x52"
                                                           "a\0",
                                                           3),
                                                QByteArray("\x51"
                                                           "b",
                                                           2),
                                                QByteArray("\x09", 1), QByteArray("\x10\x07", 2)});
    tw::test::LogCapture log;
    const auto result = parsePropertyList(bytes);
    ASSERT_TRUE(result) << result.errorDescription.toStdString();
    EXPECT_EQ(result.value, QVariant(QVariantMap{{"b", qint64(7)}}));
    EXPECT_TRUE(log.categoryContains("tw.platform", QStringLiteral("key holds a zero character")));
}

} // namespace
