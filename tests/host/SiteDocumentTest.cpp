// Reading site documents whose structure is wrong: each is refused whole,
// with a message naming the fault, and nothing is made of it.
#include "platform/PropertyList.h"
#include "support/PluginFixture.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace {

// Writes property lists to disk, runs the program's show verb on each and checks that one value of
// the wrong kind gets the document refused with a message naming the place. Two small builders
// make a valid tree, and the test swaps in a single wrong value per case, so each message has one
// cause. The cases share one file path, rewritten each time. A valid document at the end shows
// that the refusals come from the faults and not from the builders.
QVariantMap goodPage()
{
    return {{"plugin", "Tidewell"},
            {"parameters", QVariantMap{{"title", "Events"}, {"name", "index.html"}}},
            {"record", QVariantMap{{"calendarName", "Club"}}}};
}

// Takes any QVariant and not a list, so that a case can put plain text where the pages belong.
QVariantMap document(const QVariant& pages)
{
    return {{"format", "tidewell-host site"}, {"base", "http://example.org/"}, {"pages", pages}};
}

TEST(SiteDocumentStructure, WrongKindsAnywhereRefuseTheWholeDocument)
{
    twtest::PluginWorld world;
    ASSERT_TRUE(world.isValid());
    QVariantMap badParameters = goodPage();
    badParameters.insert("parameters", QVariantMap{{"title", QVariantList{"x"}}});
    QVariantMap badRecord = goodPage();
    badRecord.insert("record", QString("calendarName=Club"));
    QVariantMap badPlugin = goodPage();
    // Property lists keep numbers and text apart, so this 3 must be refused and not turned into a
    // name.
    badPlugin.insert("plugin", qint64(3));
    QVariantMap badBase = document(QVariantList{goodPage()});
    badBase.insert("base", QVariantList{"http://example.org/"});
    struct Case
    {
        const char* name;
        QVariant top;
        // Messages count pages from one, so a fault in the second list element is reported for
        // page 2.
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
        // Names the case in each failure message, since the loop runs the same checks for them
        // all.
        SCOPED_TRACE(c.name);
        const QString path = world.path(QStringLiteral("site.plist"));
        ASSERT_TRUE(tw::writePropertyListFileAtomically(path, c.top));
        QProcess host;
        host.start(QStringLiteral(TW_BINARY_DIR "/bin/tidewell-host"),
                   {QStringLiteral("--bundle"), world.bundlePath(), QStringLiteral("show"), path});
        ASSERT_TRUE(host.waitForFinished(30000));
        const QString err = QString::fromUtf8(host.readAllStandardError());
        const QString out = QString::fromUtf8(host.readAllStandardOutput());
        EXPECT_NE(host.exitCode(), 0);
        EXPECT_TRUE(err.contains(
            QStringLiteral("%1 is not a usable site document: %2.").arg(path, QString::fromUtf8(c.fault))))
            << err.toStdString();
        // In several cases page 1 is itself valid. That it is not listed shows the document is
        // refused as a whole and not just from the bad page on.
        EXPECT_FALSE(out.contains(QStringLiteral("page 1"))) << "no page is listed: " << out.toStdString();
    }

    // The same document with every value of its kind is read.
    const QString path = world.path(QStringLiteral("site.plist"));
    ASSERT_TRUE(tw::writePropertyListFileAtomically(path, document(QVariantList{goodPage(), goodPage()})));
    QProcess host;
    host.start(QStringLiteral(TW_BINARY_DIR "/bin/tidewell-host"),
               {QStringLiteral("--bundle"), world.bundlePath(), QStringLiteral("show"), path});
    ASSERT_TRUE(host.waitForFinished(30000));
    EXPECT_EQ(host.exitCode(), 0) << host.readAllStandardError().toStdString();
    EXPECT_TRUE(QString::fromUtf8(host.readAllStandardOutput()).contains(QStringLiteral("page 2")));
}

} // namespace
