// The forms of values and texts a property list may take, read and written
// as another implementation (Python's plistlib) does: dates of every year,
// integer spellings, UTF-16 without a byte-order mark, entities, attributes;
// and what the writers keep or refuse so that a file always reads back.
#include "PropertyListSamples.h"
#include "platform/PropertyList.h"

#include "support/ProcessStatus.h"
#include "support/TempDir.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QStringEncoder>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

using tw::parsePropertyList;
using tw::test::plistDocument;
using tw::test::pythonOutput;
using tw::test::TempDir;

// The year follows QDate's count, where 1 BC is -1 and year 0 gives an invalid date. The default
// time 01:02:03 matches the texts in the round-trip table below.
QDateTime utc(int year, int month, int day, int hour = 1, int minute = 2, int second = 3)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), QTimeZone::utc());
}

TEST(PropertyListDates, EveryYearRoundTripsInBothForms)
{
    // Qt counts years without a year 0 (-1 is 1 BC); the XML text uses ISO
    // 8601's astronomical years, with a sign beyond four digits.
    struct Case
    {
        const char* name;
        int year;
        const char* text;
    };
    // Years before 1 shift by one between the two counts: Qt's -5 is astronomical -4, written
    // -0004, and Qt's -1 is written 0000. The plus sign starts at 10000, the first year with five
    // digits.
    const Case cases[] = {
        {"year -5", -5, "-0004-02-08T01:02:03Z"},
        {"1 BC", -1, "0000-02-08T01:02:03Z"},
        {"year 1", 1, "0001-02-08T01:02:03Z"},
        {"year 1601", 1601, "1601-02-08T01:02:03Z"},
        {"year 9999", 9999, "9999-02-08T01:02:03Z"},
        {"year 10000", 10000, "+10000-02-08T01:02:03Z"},
        {"year 200000", 200000, "+200000-02-08T01:02:03Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QVariant date(utc(c.year, 2, 8));
        QString error;
        const QByteArray xml = tw::xmlPropertyList(date, &error);
        ASSERT_FALSE(xml.isEmpty()) << error.toStdString();
        EXPECT_TRUE(xml.contains("<date>" + QByteArray(c.text) + "</date>")) << xml.toStdString();
        const QByteArray binary = tw::binaryPropertyList(date, &error);
        ASSERT_FALSE(binary.isEmpty()) << error.toStdString();
        // One parser takes both forms and tells them apart by their bytes, so the same check
        // covers XML and binary. The dates are compared as points in time, in UTC.
        for (const QByteArray& bytes : {xml, binary}) {
            const auto read = parsePropertyList(bytes);
            ASSERT_TRUE(read) << read.errorDescription.toStdString();
            EXPECT_EQ(read.value.toDateTime(), date.toDateTime());
        }
    }
}

TEST(PropertyListDates, OutsideTheStoredRangeIsRefusedByReaderAndWritersAlike)
{
    const QVariant tooFar(utc(999999, 1, 1));
    QString xmlError;
    QString binaryError;
    EXPECT_TRUE(tw::xmlPropertyList(tooFar, &xmlError).isEmpty());
    EXPECT_TRUE(tw::binaryPropertyList(tooFar, &binaryError).isEmpty());
    EXPECT_TRUE(xmlError.contains(QLatin1String("outside the years"))) << xmlError.toStdString();
    EXPECT_TRUE(binaryError.contains(QLatin1String("outside the years"))) << binaryError.toStdString();
    // What cannot be written again is not read either.
    EXPECT_FALSE(parsePropertyList(plistDocument("<date>+999999-01-01T00:00:00Z</date>")));
    // The year needs at least four digits: -0004 is read above, -005 is not.
    EXPECT_FALSE(parsePropertyList(plistDocument("<date>-005-02-08T01:02:03Z</date>")));
}

TEST(PropertyListDates, YearsOneAndNineThousandAgreeWithPlistlib)
{
    // Python's dates run from year 1 to 9999; beyond them plistlib has no
    // value to write or read, so years -5 and 10000 round-trip above only.
    const QString program = QStringLiteral(
        "import datetime, plistlib, sys\n"
        "values = {'first': datetime.datetime(1, 1, 1, 0, 0, 0), 'last': datetime.datetime(9999, 12, 31, 23, "
        "59, 59)}\n"
        "if sys.argv[1] == 'write':\n"
        "    f = plistlib.FMT_BINARY if sys.argv[2] == 'binary' else plistlib.FMT_XML\n"
        "    sys.stdout.buffer.write(plistlib.dumps(values, fmt=f))\n"
        "else:\n"
        "    got = plistlib.load(open(sys.argv[2], 'rb'))\n"
        "    print('same' if got == values else repr(got))\n");
    // plistlib's datetimes carry no time zone here and stand for UTC, which is why the values must
    // be built with utc() to compare equal.
    const QVariantMap ours{{"first", utc(1, 1, 1, 0, 0, 0)}, {"last", utc(9999, 12, 31, 23, 59, 59)}};
    TempDir dir;
    for (const char* form : {"xml", "binary"}) {
        SCOPED_TRACE(form);
        // The second argument has two roles: in write mode it names the form plistlib should
        // produce, in read mode it is a path, and plistlib.load works out the form itself.
        const QByteArray theirs = pythonOutput(program, {"write", form});
        const auto read = parsePropertyList(theirs);
        ASSERT_TRUE(read) << read.errorDescription.toStdString();
        EXPECT_EQ(read.value.toMap(), ours);
        const QByteArray written =
            QByteArray(form) == "xml" ? tw::xmlPropertyList(ours) : tw::binaryPropertyList(ours);
        ASSERT_TRUE(dir.writeFile(QString::fromLatin1(form), written));
        EXPECT_EQ(pythonOutput(program, {"read", dir.filePath(QString::fromLatin1(form))}), "same\n");
    }
}

TEST(PropertyListIntegers, ReadInTheFormsPlistlibReads)
{
    struct Case
    {
        const char* text;
        QVariant value; // invalid: refused
    };
    // The accepted range runs from -2^63 to 2^64-1: 0xffffffffffffffff is the largest value that
    // fits, and 18446744073709551616, one more, is refused. Values above the signed 64-bit range
    // need qulonglong. A single underscore between digits is skipped, as in 1_000, but a doubled
    // or leading one is refused, and a hexadecimal number takes no minus sign.
    const Case cases[] = {
        {"31", qint64(31)},
        {"0x1F", qint64(31)},
        {"0X1f", qint64(31)},
        {"0xffffffffffffffff", qulonglong(18446744073709551615ull)},
        {"+7", qint64(7)},
        {"-9223372036854775808", qint64(std::numeric_limits<qint64>::min())},
        {" 42 ", qint64(42)},
        {"1_000", qint64(1000)},
        {"-0x1F", QVariant()},
        {"0x", QVariant()},
        {"1__0", QVariant()},
        {"_1", QVariant()},
        {"12a", QVariant()},
        {"0x1G", QVariant()},
        {"18446744073709551616", QVariant()},
    };
    // plistlib's verdict on each, one line per case: the value or "refused".
    QStringList texts;
    for (const Case& c : cases)
        texts.append(QString::fromLatin1(c.text));
    // Python integers have no upper limit, so the program applies the 64-bit bounds itself; 2**64
    // is refused by that test rather than by plistlib. Passing the texts as separate arguments
    // keeps the spaces around 42.
    const QByteArray verdicts = pythonOutput(
        QStringLiteral("import plistlib, sys\n"
                       "for t in sys.argv[1:]:\n"
                       "    try:\n"
                       "        v = plistlib.loads(('<plist><integer>%s</integer></plist>' % t).encode())\n"
                       "        print(v if -2**63 <= v < 2**64 else 'refused')\n"
                       "    except Exception:\n"
                       "        print('refused')\n"),
        texts);
    const QList<QByteArray> lines = verdicts.split('\n');
    // The line feed after the last verdict leaves an empty piece at the end, so 15 cases give 16
    // pieces. Too few pieces stop the test here, before the loop indexes past the list.
    ASSERT_GE(lines.size(), qsizetype(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.text);
        const auto read = parsePropertyList(plistDocument("<integer>" + QByteArray(c.text) + "</integer>"));
        EXPECT_EQ(bool(read), c.value.isValid());
        if (c.value.isValid()) {
            EXPECT_EQ(read.value, c.value);
            // plistlib's value is printed in decimal, so it is compared with the expected value's
            // decimal text, not with the spelling: 0x1F gives 31 on both sides.
            EXPECT_EQ(lines[qsizetype(i)], c.value.toString().toLatin1()) << "plistlib reads it so too";
        } else {
            EXPECT_EQ(lines[qsizetype(i)], "refused") << "plistlib refuses it too";
        }
    }
}

TEST(PropertyListText, Utf16WithOrWithoutAByteOrderMarkInEitherOrder)
{
    const QString program = QStringLiteral("import plistlib, sys\n"
                                           "v = {'name': 'Caf\\u00e9 \\u65e5\\u672c \\U0001F600', 'n': 5}\n"
                                           "sys.stdout.buffer.write(plistlib.dumps(v))\n");
    const QByteArray utf8 = pythonOutput(program);
    ASSERT_FALSE(utf8.isEmpty());
    // The text is encoded as UTF-16 below, so the declaration has to name that; left at UTF-8 it
    // would contradict the bytes.
    const QString text = QString::fromUtf8(utf8).replace(QLatin1String("encoding=\"UTF-8\""),
                                                         QLatin1String("encoding=\"UTF-16\""));
    const QVariantMap expected{
        {"name", QString::fromUtf8("Caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80")},
        {"n", qint64(5)}};
    TempDir dir;
    struct Case
    {
        const char* name;
        QStringEncoder::Encoding encoding;
        bool mark;
    };
    const Case cases[] = {
        {"little-endian, no mark", QStringEncoder::Utf16LE, false},
        {"big-endian, no mark", QStringEncoder::Utf16BE, false},
        {"little-endian, marked", QStringEncoder::Utf16LE, true},
        {"big-endian, marked", QStringEncoder::Utf16BE, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new encoder is needed for each case because it keeps state: the mark goes out once,
        // before its first output. Without the mark, the byte order shows in the opening
        // characters: the first angle bracket is 3C 00 in little-endian and 00 3C in big-endian.
        QStringEncoder encode(c.encoding,
                              c.mark ? QStringEncoder::Flag::WriteBom : QStringEncoder::Flag::Default);
        const QByteArray bytes = encode(text);
        const auto read = parsePropertyList(bytes);
        ASSERT_TRUE(read) << read.errorDescription.toStdString();
        EXPECT_EQ(read.value.toMap(), expected);
        // plistlib, told the form, reads the same file to the same values.
        ASSERT_TRUE(dir.writeFile("utf16.plist", bytes));
        EXPECT_EQ(pythonOutput(QStringLiteral(
                                   "import plistlib, sys\n"
                                   "v = plistlib.load(open(sys.argv[1], 'rb'), fmt=plistlib.FMT_XML)\n"
                                   "print(v == {'name': 'Caf\\u00e9 \\u65e5\\u672c \\U0001F600', 'n': 5})\n"),
                               {dir.filePath("utf16.plist")}),
                  "True\n");
    }
}

TEST(PropertyListText, EntitiesOtherThanXmlsOwnAreRefused)
{
    struct Case
    {
        const char* name;
        QByteArray bytes;
        QVariant value; // invalid: refused
    };
    // In the first expected text, A stands in a literal of its own because it is a hexadecimal
    // digit and would otherwise be taken into the escape before it. A declared internal entity is
    // refused although its replacement text is in the document, and an external one is refused
    // instead of its file being read.
    const Case cases[] = {
        {"XML's own and character references", plistDocument("<string>&lt;a&amp;b&gt; &#233;&#x41;</string>"),
         QString::fromUtf8("<a&b> \xc3\xa9"
                           "A")},
        {"an undefined entity", plistDocument("<string>a&foo;b</string>"), QVariant()},
        {"an external entity",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [<!ENTITY ext SYSTEM \"file:///etc/hostname\">]>\n"
         "<plist version=\"1.0\"><string>&ext;</string></plist>\n",
         QVariant()},
        {"a declared internal entity",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [<!ENTITY e \"expanded\">]>\n"
         "<plist version=\"1.0\"><string>&e;</string></plist>\n",
         QVariant()},
        {"an entity in a key", plistDocument("<dict><key>&foo;</key><true/></dict>"), QVariant()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = parsePropertyList(c.bytes);
        EXPECT_EQ(bool(read), c.value.isValid()) << read.value.toString().toStdString();
        if (c.value.isValid()) {
            EXPECT_EQ(read.value, c.value);
        } else {
            EXPECT_FALSE(read.errorDescription.isEmpty());
        }
    }
}

TEST(PropertyListText, ManyAttributesAreRefusedWithoutQuadraticWork)
{
    // 100,000 attributes on one tag, about 1 MB: refused in one pass.
    QByteArray tag = "<dict";
    // The names a0 to a99999 differ, so a check of each against all earlier ones would take about
    // 5 billion comparisons. The loop adds 988,890 bytes.
    for (int i = 0; i < 100000; ++i)
        tag += " a" + QByteArray::number(i) + "=\"\"";
    // The content is a plain dict with one entry, which leaves the attributes as the reason for
    // the refusal.
    tag += "><key>result</key><string>ok</string></dict>";
    QElapsedTimer clock;
    clock.start();
    const auto read = parsePropertyList(plistDocument(tag));
    const qint64 elapsedMs = clock.elapsed();
    EXPECT_FALSE(read);
    std::cout << "100,000 attributes refused in " << elapsedMs << " ms" << std::endl;
    EXPECT_LT(elapsedMs, 2000) << "the reader is bounded in attributes";
    // Attributes where they belong, and the markup that looks like them, are read.
    const auto fine = parsePropertyList(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<plist version=\"1.0\">"
        "<!-- a=1 b=2 c=3 d=4 e=5 f=6 g=7 h=8 i=9 j=10 -->"
        "<string><![CDATA[a=1 b=2 c=3 d=4 e=5 f=6 g=7 h=8 i=9 j=10]]>x=1=2=3=4=5=6=7=8=9</string></plist>");
    ASSERT_TRUE(fine) << fine.errorDescription.toStdString();
    // The equals signs in the comment vanish with it; those in the CDATA section and in the text
    // after it are kept, and the two pieces join without a break at j=10x.
    EXPECT_EQ(fine.value.toString(),
              QStringLiteral("a=1 b=2 c=3 d=4 e=5 f=6 g=7 h=8 i=9 j=10x=1=2=3=4=5=6=7=8=9"));
}

TEST(PropertyListWriters, SharedValuesStaySharedInBinary)
{
    // 40 references to one 1 MiB text: one object in the file.
    const QString block(1024 * 1024, u'x');
    QVariantList references;
    for (int i = 0; i < 40; ++i)
        references.append(block);
    const QVariantMap document{{"pages", references}, {"name", QStringLiteral("site")}};
    QString error;
    const QByteArray binary = tw::binaryPropertyList(document, &error);
    ASSERT_FALSE(binary.isEmpty()) << error.toStdString();
    std::cout << "40 references to 1 MiB: " << binary.size() << " bytes in binary" << std::endl;
    // ASCII text takes one byte a character in binary, so one copy is 1,048,576 bytes and the
    // limit of 1,126,400 leaves 77,824 for the rest; a second copy would not fit.
    EXPECT_LT(binary.size(), 1100 * 1024);
    const auto read = parsePropertyList(binary);
    ASSERT_TRUE(read) << read.errorDescription.toStdString();
    const QVariantList pages = read.value.toMap().value("pages").toList();
    ASSERT_EQ(pages.size(), 40);
    // Read back, the copies share one text rather than hold one each.
    EXPECT_EQ(pages.first().toString(), block);
    // Equal addresses prove the sharing; equal contents would not. constData is needed, as data()
    // would detach the copy it is called on.
    EXPECT_EQ(pages.first().toString().constData(), pages.last().toString().constData());

    // The XML form would copy it out past what a reader takes: refused with
    // the reason, and the stored form is the binary one.
    QString xmlError;
    EXPECT_TRUE(tw::xmlPropertyList(document, &xmlError).isEmpty());
    EXPECT_TRUE(xmlError.contains(QLatin1String("read back only up to"))) << xmlError.toStdString();
    // Written out as XML, 40 copies make more than 40 MiB of text. Where that form is refused,
    // storedPropertyList gives the same bytes as binaryPropertyList, and the file writer below
    // accepts the document too.
    EXPECT_EQ(tw::storedPropertyList(document), binary);
    TempDir dir;
    const QString path = dir.filePath("site.plist");
    ASSERT_TRUE(tw::writePropertyListFileAtomically(path, document, &error)) << error.toStdString();
    EXPECT_EQ(tw::readPropertyListFile(path).value.toMap().value("pages").toList().size(), 40);
}

TEST(PropertyListWriters, ReadingManySharedReferencesCostsOneCopy)
{
    // 255 references to one 1 MiB text, as another writer shares them.
    QVariantList references;
    const QString block(1024 * 1024, u'y');
    for (int i = 0; i < 255; ++i)
        references.append(block);
    const QByteArray binary = tw::binaryPropertyList(QVariantMap{{"pages", references}});
    ASSERT_FALSE(binary.isEmpty());
    // On Linux, writing 5 to clear_refs resets the process's peak resident size, VmHWM, to its
    // current size. Without that, a peak left by earlier tests, such as the one with 40
    // references, could be taken for the cost of this read.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    const bool peakReset = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
    // QFile buffers the write; closing hands it to the kernel, so this comes before the sizes are
    // read.
    clear.close();
    const qint64 before = tw::test::statusKilobytes("VmRSS");
    const auto read = parsePropertyList(binary);
    const qint64 peak = tw::test::statusKilobytes("VmHWM");
    ASSERT_TRUE(read) << read.errorDescription.toStdString();
    EXPECT_EQ(read.value.toMap().value("pages").toList().size(), 255);
    if (peakReset) {
        std::cout << "255 references to 1 MiB read with " << (peak - before) / 1024 << " MiB more"
                  << std::endl;
        // One decoded copy is 1,048,576 characters of two bytes, 2 MiB; 255 separate copies would
        // need 510 MiB, so a limit of 64 MiB tells the two apart with room to spare.
        EXPECT_LT((peak - before) / 1024, 64) << "one decoded copy, not 255";
    }
}

TEST(PropertyListWriters, RefuseBeforeAnythingIsReplaced)
{
    TempDir dir;
    const QString path = dir.filePath("prefs.plist");
    ASSERT_TRUE(tw::writePropertyListFileAtomically(path, QVariantMap{{"kept", true}}));
    QFile before(path);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray kept = before.readAll();
    before.close();
    QString error;
    // A date this far out fails in XML and in binary, so no change of form can store it, and the
    // call has to fail with the old file intact.
    EXPECT_FALSE(tw::writePropertyListFileAtomically(path, QVariantMap{{"when", utc(999999, 1, 1)}}, &error));
    EXPECT_TRUE(error.contains(QLatin1String("outside the years"))) << error.toStdString();
    // The file is opened anew by its path, as an atomic write may put a different file under the
    // same name; a handle kept from before could still show the earlier one.
    QFile after(path);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), kept);
}

TEST(PropertyListWriters, LoneSurrogatesRoundTrip)
{
    // The b keeps the two halves apart: U+D800 followed directly by U+DC01 would be a valid pair
    // for U+10001.
    const QString lone = QStringLiteral("a") + QChar(0xd800) + QStringLiteral("b") + QChar(0xdc01);
    // The key ends in a lone surrogate too, so keys and values are both covered. The int 1 may
    // come back as another integer type, which QVariant still compares as equal.
    const QVariantMap value{{"text", lone}, {QStringLiteral("key") + QChar(0xdfff), 1}};
    const auto binary = parsePropertyList(tw::binaryPropertyList(value));
    ASSERT_TRUE(binary);
    EXPECT_EQ(binary.value.toMap(), value);
    // XML cannot carry them: refused with the reason, never changed.
    QString error;
    EXPECT_TRUE(tw::xmlPropertyList(value, &error).isEmpty());
    EXPECT_TRUE(error.contains(QLatin1String("lone UTF-16 surrogate"))) << error.toStdString();
    const auto stored = parsePropertyList(tw::storedPropertyList(value));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored.value.toMap(), value);
    // A pair is no lone surrogate.
    EXPECT_FALSE(tw::xmlPropertyList(QString::fromUtf8("\xf0\x9f\x98\x80")).isEmpty());
}

// The same document, but for a comment after its byte-order mark and
// declaration: the plain form is then left to the streaming reader alone.
QByteArray withComment(const QByteArray& document)
{
    // Three bytes of byte-order mark are skipped first. The comment must go after a declaration,
    // because XML allows a declaration only at the very start: with the 38-byte one for version
    // 1.0 and UTF-8, and no mark, at becomes 36 + 2 = 38. Without a declaration the comment goes
    // right after the mark, or at 0.
    qsizetype at = document.startsWith("\xef\xbb\xbf") ? 3 : 0;
    if (document.mid(at).startsWith("<?xml"))
        at = document.indexOf("?>") + 2;
    return document.left(at) + "<!-- -->" + document.mid(at);
}

// The value as bytes that keep every type apart (an integer from a real, a
// text from data); empty for no value.
QByteArray typed(const tw::PropertyListResult& read)
{
    // QVariant compares an integer 1 and a real 1.0 as equal, so comparing the values directly
    // would miss a wrong type. Empty bytes don't say why a document was refused, so the reason has
    // to be compared separately.
    return read ? tw::binaryPropertyList(read.value) : QByteArray();
}

TEST(PropertyListText, PlainDocumentsReadAsTheStreamingReaderReadsThem)
{
    // What the writer makes of every kind of value and of texts at the edges
    // of what XML carries.
    QString edges = QStringLiteral("a&b<c>d\"e'f\tg\nh\ri ]]> ");
    // fromUcs4 turns a code above U+FFFF into two units, so 1F600 and 10FFFF add surrogate pairs.
    // 10FFFF is the last code Unicode has, and FFFD the last one XML takes below 10000.
    for (const char32_t code : {0xe9u, 0x85u, 0x7fu, 0x65e5u, 0xfdd0u, 0xfffdu, 0x1f600u, 0x10ffffu})
        edges += QString::fromUcs4(&code, 1);
    QVariantList nested{QVariantMap(), QVariantList(), QVariantList{QVariantList{QStringLiteral("deep")}}};
    const QVariantMap value{
        {QStringLiteral("texts"), QVariantList{edges, QString(""), QString(), QStringLiteral("  spaced  ")}},
        {QStringLiteral("numbers"),
         QVariantList{qint64(-9223372036854775807LL - 1), qint64(0), qulonglong(18446744073709551615ULL),
                      -0.0, 1.5e300, std::numeric_limits<double>::infinity()}},
        {QStringLiteral("flags"), QVariantList{true, false}},
        {QStringLiteral("dates"), QVariantList{utc(2008, 3, 5), utc(1, 1, 1), utc(9999, 12, 31)}},
        {QStringLiteral("data"), QVariantList{QByteArray(""), QByteArray("\x00\xff binary", 9)}},
        {QStringLiteral("nested"), nested},
        {QString(""), QStringLiteral("an empty key")},
        {QStringLiteral("<&>"), QStringLiteral("a key with markup")},
    };
    const QByteArray written = tw::xmlPropertyList(value);
    ASSERT_FALSE(written.isEmpty());
    const auto read = parsePropertyList(written);
    ASSERT_TRUE(read) << read.errorDescription.toStdString();
    EXPECT_EQ(typed(read), tw::binaryPropertyList(value));

    QByteArray deepest, tooDeep;
    // Starting from nothing, the loop wraps the text kMaxPropertyListDepth times, so deepest has
    // exactly that many arrays inside one another and tooDeep has one more: the two sides of the
    // limit.
    for (int i = 0; i < tw::kMaxPropertyListDepth; ++i)
        deepest = "<array>" + deepest + "</array>";
    tooDeep = "<array>" + deepest + "</array>";
    // Documents near the plain form: each reads, or is refused with the
    // same reason, as with a comment that only the streaming reader takes.
    const QByteArray documents[] = {
        written,
        plistDocument("<string>a]]>b</string>"),
        plistDocument("<string>&#65;&#x41;&#X41;&#x1F600;&#233;</string>"),
        plistDocument("<string>&#0;</string>"),
        plistDocument("<string>&#xD800;</string>"),
        plistDocument("<string>&#xFFFE;</string>"),
        plistDocument("<string>&#;</string>"),
        plistDocument("<string>&amp</string>"),
        plistDocument("<string>&foo;</string>"),
        plistDocument("<string>&#0000065;</string>"),
        plistDocument("<string>\x01</string>"),
        plistDocument("<string>a\rb</string>"),
        plistDocument("<string>\xc0\x80</string>"),
        plistDocument("<string>\xed\xa0\x80</string>"),
        plistDocument("<string>\xef\xbf\xbe</string>"),
        plistDocument("<string>\xf4\x90\x80\x80</string>"),
        plistDocument("<string>\xe2\x82</string>"),
        plistDocument("<string>\xc2\x85\xef\xb7\x90\x7f</string>"),
        plistDocument("<true/>"),
        plistDocument("<true></true>"),
        plistDocument("<true> </true>"),
        plistDocument("<true>x</true>"),
        plistDocument("<integer> 12 </integer>"),
        plistDocument("<integer>1_000</integer>"),
        plistDocument("<integer>0x_ff</integer>"),
        plistDocument("<integer></integer>"),
        plistDocument("<real>1e3</real>"),
        plistDocument("<real>NaN</real>"),
        plistDocument("<date>2008-03-05T09:07:03.25Z</date>"),
        plistDocument("<date>2008-02-30T09:07:03Z</date>"),
        plistDocument("<data>  AAEC\n\tAw== </data>"),
        plistDocument("<data>!!</data>"),
        plistDocument("<data/>"),
        plistDocument("<string/>"),
        plistDocument("<dict/>"),
        plistDocument("<array/>"),
        plistDocument("<dict><key/><string>x</string></dict>"),
        plistDocument("<dict><key>a</key></dict>"),
        plistDocument("<dict><string>x</string></dict>"),
        plistDocument("<dict><key>a</key><string>1</string><key>a</key><integer>2</integer></dict>"),
        plistDocument("<dict>x<key>a</key><string/></dict>"),
        plistDocument("<array><key>k</key></array>"),
        plistDocument("<string>a</string><string>b</string>"),
        plistDocument("<string>x</strin>"),
        plistDocument("<String>x</String>"),
        plistDocument("<string >x</string>"),
        plistDocument("<unknown/>"),
        plistDocument("<string>a<b/></string>"),
        plistDocument("<array><array></array></<array></array></array>"),
        plistDocument("<dict><key>a</key><dict></</dict></dict>"),
        plistDocument("<string>\xef\xbb\xbfx</string>"),
        plistDocument("<string>&amp;\xef\xbb\xbfx</string>"),
        plistDocument("<data>\xef\xbb\xbf</data>"),
        plistDocument(deepest),
        plistDocument(tooDeep),
        plistDocument(""),
        // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one document on two lines
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist "
        "version=\"1.0\"><string>x</string></plist>trailing",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist/>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist><string>no version</string></plist>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<dict><key>bare</key><true/></dict>\n",
        "<plist version=\"1.0\"><string>no declaration</string></plist>",
        "\xef\xbb\xbf<plist version=\"1.0\"><string>a byte-order mark</string></plist>",
    };
    for (const QByteArray& document : documents) {
        SCOPED_TRACE(document.left(300).toStdString());
        const auto plain = parsePropertyList(document);
        const auto streamed = parsePropertyList(withComment(document));
        EXPECT_EQ(bool(plain), bool(streamed));
        // The texts have to match although the added comment moves what follows by 8 bytes, so a
        // message that gave a byte offset would differ.
        EXPECT_EQ(plain.errorDescription, streamed.errorDescription);
        // Two refusals give two empty arrays, which match; for documents that are read, equal
        // bytes mean equal types as well as equal values.
        EXPECT_EQ(typed(plain), typed(streamed));
    }
}

} // namespace
