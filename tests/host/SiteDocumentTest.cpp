// Reading site documents whose structure is wrong: each is refused whole,
// with a message naming the fault, and nothing is made of it.
#include "platform/PropertyList.h"
#include "support/PluginFixture.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// A page whose entries all have the kinds the reader expects. The cases below copy it and spoil
// one entry each, so a refusal can be laid to that entry alone; the closing run of the structure
// test reads it unspoiled. A wrong kind put in here would change the outcome of both.
QVariantMap goodPage()
{
    return {{"plugin", "Tidewell"},
            {"parameters", QVariantMap{{"title", "Events"}, {"name", "index.html"}}},
            {"record", QVariantMap{{"calendarName", "Club"}}}};
}

// Takes any QVariant, not a list, so that a case can put text where the list of pages belongs. The
// "format" and "base" entries around it are well-formed, which leaves `pages` as the one thing a
// case varies through this function.
QVariantMap document(const QVariant& pages)
{
    return {{"format", "tidewell-host site"}, {"base", "http://example.org/"}, {"pages", pages}};
}

// Each faulty document is written to disk and given to the real program in a process of its own,
// so the exit code, the error text and the listing are judged as someone at a terminal would meet
// them.
TEST(SiteDocumentStructure, WrongKindsAnywhereRefuseTheWholeDocument)
{
    twtest::PluginWorld world;
    ASSERT_TRUE(world.isValid());
    // Inserting under a key that is already there replaces its value, and each map is a copy of
    // its own, so these four documents differ from the good one in a single entry.
    QVariantMap badParameters = goodPage();
    badParameters.insert("parameters", QVariantMap{{"title", QVariantList{"x"}}});
    QVariantMap badRecord = goodPage();
    badRecord.insert("record", QString("calendarName=Club"));
    QVariantMap badPlugin = goodPage();
    badPlugin.insert("plugin", qint64(3));
    QVariantMap badBase = document(QVariantList{goodPage()});
    badBase.insert("base", QVariantList{"http://example.org/"});
    // `fault` is the end of the expected message, without its full stop. It counts pages from 1:
    // in the list of goodPage() and the text "p", the bad entry has index 1 and is reported as
    // page 2.
    struct Case
    {
        const char* name;
        QVariant top;
        const char* fault;
    } cases[] = {
        {"pages as text", document(QString("abcdefgh")), "its \"pages\" is not a list"},
        {"a page that is text", document(QVariantList{goodPage(), QString("p")}),
         "page 2 is not a dictionary"},
        {"parameters as a list", document(QVariantList{QVariantMap{{"parameters", QVariantList{"t"}}}}),
         "the parameters of page 1 are not a dictionary"},
        {"a parameter that is a list", document(QVariantList{badParameters}),
         "the parameter \"title\" of page 1 is not text"},
        {"settings as text", document(QVariantList{goodPage(), badRecord}),
         "the settings of page 2 are not a dictionary"},
        {"plug-in name as a number", document(QVariantList{badPlugin}),
         "the plug-in name of page 1 is not text"},
        {"base as a list", badBase, "its \"base\" is not text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = world.path(QStringLiteral("site.plist"));
        ASSERT_TRUE(tw::writePropertyListFileAtomically(path, c.top));
        QProcess host;
        host.start(QStringLiteral(TW_BINARY_DIR "/bin/tidewell-host"),
                   {QStringLiteral("--bundle"), world.bundlePath(), QStringLiteral("show"), path});
        // An ASSERT that fails here leaves the whole test, not just this case; the QProcess
        // destructor then kills a program that is still running.
        ASSERT_TRUE(host.waitForFinished(30000));
        const QString err = QString::fromUtf8(host.readAllStandardError());
        const QString out = QString::fromUtf8(host.readAllStandardOutput());
        EXPECT_NE(host.exitCode(), 0);
        EXPECT_TRUE(err.contains(
            QStringLiteral("%1 is not a usable site document: %2.").arg(path, QString::fromUtf8(c.fault))))
            << err.toStdString();
        // This check bites where a good page comes before the bad one, as in "a page that is
        // text": a reader that listed pages as it went would have printed page 1 before it met the
        // fault on page 2.
        EXPECT_FALSE(out.contains(QStringLiteral("page 1"))) << "no page is listed: " << out.toStdString();
    }

    // The same document with every value of its kind is read.
    const QString path = world.path(QStringLiteral("site.plist"));
    // The counterpart to the refusals: without it a program that refused every document would pass
    // the loop above. Two pages are written so that "page 2" in the output shows the list was read
    // to its end.
    ASSERT_TRUE(tw::writePropertyListFileAtomically(path, document(QVariantList{goodPage(), goodPage()})));
    QProcess host;
    host.start(QStringLiteral(TW_BINARY_DIR "/bin/tidewell-host"),
               {QStringLiteral("--bundle"), world.bundlePath(), QStringLiteral("show"), path});
    ASSERT_TRUE(host.waitForFinished(30000));
    EXPECT_EQ(host.exitCode(), 0) << host.readAllStandardError().toStdString();
    EXPECT_TRUE(QString::fromUtf8(host.readAllStandardOutput()).contains(QStringLiteral("page 2")));
}

} // namespace

namespace {

// A document from a later version, made by an independent writer (python's
// plistlib): what this version does not know comes back unchanged after a
// save, compared as plistlib writes each value.
TEST(SiteDocumentVersions, KeysOfALaterVersionSurviveASaveUnchanged)
{
    twtest::PluginWorld world;
    ASSERT_TRUE(world.isValid());
    const QString path = world.path(QStringLiteral("later.plist"));
    // The script takes the target path and the minimum reader version; formatVersion stays 2 in
    // both uses. Its values cover dates, bytes, reals, booleans, a negative number, one beyond 32
    // bits, accented text and markup characters. The raw string hands the backslashes to Python as
    // they stand.
    const QString make = QStringLiteral(R"(
import plistlib, sys, datetime
doc = {
    "format": "tidewell-host site", "base": "http://example.org/",
    "formatVersion": 2, "minimumReaderVersion": int(sys.argv[2]),
    "siteTheme": {"name": "Dunes", "accent": [0.25, 0.5, 1.0], "since": datetime.datetime(2031, 5, 6, 7, 8, 9)},
    "publishedAt": datetime.datetime(1999, 12, 31, 23, 59, 59),
    "thumbnail": b"\x00\x01\xfe\xff",
    "flags": [True, False, -7, 12345678901234, "été ✓"],
    "pages": [{"plugin": "Tidewell", "parameters": {"title": "Events", "name": "index.html"},
               "record": {"calendarName": "Club"}, "pageTheme": {"columns": 3, "note": "<kept & escaped>"}}],
}
with open(sys.argv[1], "wb") as f:
    plistlib.dump(doc, f)
)");
    // Values are compared as written plist text because Python's own == calls True equal to 1 and
    // 1.0 equal to 1, which would hide a changed type. The containers "pages", "parameters" and
    // "record" are skipped: the new page alters the first, and page 1 gets a comparison of its
    // own, which covers its "pageTheme".
    const QString compare = QStringLiteral(R"(
import plistlib, sys
before = plistlib.load(open(sys.argv[1], "rb"))
after = plistlib.load(open(sys.argv[2], "rb"))
def same(a, b, where):
    for key in a:
        if key in ("pages", "parameters", "record"):
            continue
        if key not in b:
            print("lost", where, key); continue
        if plistlib.dumps({key: a[key]}) != plistlib.dumps({key: b[key]}):
            print("changed", where, key, repr(a[key]), repr(b[key]))
same(before, after, "top")
same(before["pages"][0], after["pages"][0], "page 1")
print("pages", len(after["pages"]), "version", after["formatVersion"], after["minimumReaderVersion"])
)");
    const QString host = QStringLiteral(TW_BINARY_DIR "/bin/tidewell-host");
    int status = -1;
    ASSERT_EQ(twtest::runPython(make, {path, "1"}, &status), QString());
    ASSERT_EQ(status, 0);
    // The copy has to be taken before the host runs, since "new" rewrites the document in place
    // and the comparison needs the state before it.
    const QString original = path + ".original";
    ASSERT_TRUE(QFile::copy(path, original));

    QProcess run;
    run.start(host,
              {"--bundle", world.bundlePath(), "new", path, "--title", "Added", "--name", "added.html"});
    ASSERT_TRUE(run.waitForFinished(60000));
    ASSERT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    // Equality with the whole output also proves that no "lost" or "changed" line was printed
    // before the last one. Two pages are the old one and "Added"; the versions 2 and 1 are those
    // the script wrote, so saving did not lower them to the host's own.
    EXPECT_EQ(twtest::runPython(compare, {original, path}, &status), QStringLiteral("pages 2 version 2 1\n"));

    // A document that needs a newer reader is read, never written.
    ASSERT_EQ(twtest::runPython(make, {path, "2"}, &status), QString());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray newer = file.readAll();
    file.close();
    // The same command that succeeded above, on a document that differs in its minimum reader
    // version, now 2 in place of 1. So it is that number, not formatVersion, that decides whether
    // the host may write.
    run.start(host, {"--bundle", world.bundlePath(), "new", path, "--title", "Refused"});
    ASSERT_TRUE(run.waitForFinished(60000));
    EXPECT_EQ(run.exitCode(), 1);
    EXPECT_TRUE(run.readAllStandardError().contains("made by a newer version of tidewell-host"));
    // The QFile was closed after the first read, so opening it again starts at the first byte and
    // shows what is on disk now.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), newer);
    file.close();
    run.start(host, {"--bundle", world.bundlePath(), "show", path});
    ASSERT_TRUE(run.waitForFinished(60000));
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
}

} // namespace
