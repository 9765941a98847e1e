// The document session alone, without a window: what it writes and reads
// back, when it sees that someone else wrote its file, the document it never
// writes, and the recent documents.
#include "host/app/DocumentSession.h"
#include "platform/PropertyList.h"
#include "support/PluginFixture.h"
#include "support/RecordingAlertPresenter.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

using host::DocumentSession;
using host::SiteDocument;

class DocumentSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(world.isValid());
        ASSERT_TRUE(folder.isValid());
        QString error;
        ASSERT_TRUE(session.loadPlugin(world.bundlePath(), &error)) << error.toStdString();
        session.clearRecent();
    }

    QString path(const QString& name) const { return folder.path() + u'/' + name; }

    // A page as Add Calendar Page makes it: a new object of the plug-in and
    // the page's parameters.
    static void addPage(DocumentSession& to, const QString& title)
    {
        std::unique_ptr<host::HostAbstractPlugin> plugin = to.site().loader.newPage();
        ASSERT_TRUE(plugin);
        SiteDocument::Page page;
        page.parameters.insert(QStringLiteral("title"), title);
        page.parameters.insert(QStringLiteral("name"), title.toLower() + QStringLiteral(".html"));
        to.site().document.pages.push_back(page);
        to.site().plugins.push_back(std::move(plugin));
        to.setModified(true);
    }

    static QStringList titles(const SiteDocument& document)
    {
        QStringList list;
        for (const SiteDocument::Page& page : document.pages)
            list.append(page.parameters.value(QStringLiteral("title")).toString());
        return list;
    }

    static QStringList titlesOnDisk(const QString& file)
    {
        SiteDocument document;
        QString error;
        return document.read(file, false, &error) ? titles(document) : QStringList{error};
    }

    static QByteArray bytes(const QString& file)
    {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

    twtest::PluginWorld world; // first: the plug-in and the settings live in its HOME
    tw::test::RecordingAlertPresenter alerts;
    QTemporaryDir folder;
    DocumentSession session;
};

// Only the document's own file counts, and only a change this session did
// not make: replaced, rewritten in place, removed, or made where a new
// document was to be saved; a save of its own settles it again.
TEST_F(DocumentSessionTest, ChangedOnDiskMeansTheOwnFileWrittenBySomeoneElse)
{
    const QString own = path("site.tidewell");
    const QString other = path("other.tidewell");
    QString error;
    ASSERT_TRUE(session.open(own, true, &error)) << error.toStdString();
    const auto replaceOwn = [&] {
        ASSERT_TRUE(tw::writePropertyListFileAtomically(
            own, QVariantMap{{"format", "tidewell-host site"}, {"pages", QVariantList{}}}));
    };
    const auto appendInPlace = [&] {
        QFile file(own);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("\n");
    };
    const auto saveHere = [&] { ASSERT_TRUE(session.save(own, &error)) << error.toStdString(); };
    const auto writeOther = [&] { ASSERT_TRUE(tw::writePropertyListFileAtomically(other, QVariantMap{})); };

    struct Step
    {
        const char* name;
        std::function<void()> act;
        QString asked;
        bool changed;
    };
    const Step steps[] = {
        {"a new document, nothing on disk yet", [] {}, own, false},
        {"another program made the file meanwhile", replaceOwn, own, true},
        {"saved here over it", saveHere, own, false},
        {"replaced by another program", replaceOwn, own, true},
        {"saved here again", saveHere, own, false},
        {"rewritten in place", appendInPlace, own, true},
        {"saved here once more", saveHere, own, false},
        {"another file, written elsewhere", writeOther, other, false},
        {"the same file by a relative-looking path", replaceOwn, folder.path() + "/./site.tidewell", true},
        {"removed", [&] { QFile::remove(own); }, own, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(session.changedOnDisk(step.asked), step.changed);
    }
}

// What a save writes comes back whole in another session: each page's
// parameters and the object its plug-in encoded. Revert goes back to that,
// with the old pages' objects still there while the document is replaced.
TEST_F(DocumentSessionTest, SavedPagesReadBackAndRevertDropsWhatCameSince)
{
    const QString file = path("club.tidewell");
    addPage(session, "Fixtures");
    QSignalSpy modified(&session, &DocumentSession::modifiedChanged);
    QString error;
    ASSERT_TRUE(session.save(file, &error)) << error.toStdString();
    EXPECT_FALSE(session.isModified());
    ASSERT_EQ(modified.count(), 1);
    EXPECT_FALSE(modified.takeFirst().at(0).toBool());
    EXPECT_EQ(session.path(), QFileInfo(file).absoluteFilePath());
    EXPECT_FALSE(session.canRevert()) << "nothing to drop";
    const QVariant record = session.site().document.pages[0].record;
    EXPECT_TRUE(record.isValid()) << "the page's object encoded itself";

    DocumentSession reader;
    ASSERT_TRUE(reader.loadPlugin(world.bundlePath(), &error)) << error.toStdString();
    ASSERT_TRUE(reader.open(file, false, &error)) << error.toStdString();
    EXPECT_EQ(titles(reader.site().document), QStringList{"Fixtures"});
    ASSERT_EQ(reader.site().plugins.size(), 1u);
    EXPECT_TRUE(reader.site().plugins[0]);
    EXPECT_EQ(reader.site().document.pages[0].record, record);
    EXPECT_FALSE(reader.isModified());

    addPage(session, "Results");
    ASSERT_TRUE(session.canRevert());
    std::vector<size_t> pagesSeen;
    QObject::connect(&session, &DocumentSession::documentAboutToBeReplaced,
                     [&] { pagesSeen.push_back(session.site().plugins.size()); });
    QObject::connect(&session, &DocumentSession::documentReplaced,
                     [&] { pagesSeen.push_back(session.site().plugins.size()); });
    ASSERT_TRUE(session.revert(&error)) << error.toStdString();
    EXPECT_EQ(pagesSeen, (std::vector<size_t>{2, 1}));
    EXPECT_EQ(titles(session.site().document), QStringList{"Fixtures"});
    EXPECT_FALSE(session.isModified());
    EXPECT_FALSE(session.canRevert());
    EXPECT_EQ(titlesOnDisk(file), QStringList{"Fixtures"});
}

// A document of a newer format opens to be read and exported; neither Save
// nor Save As writes it, whatever was changed in the session.
TEST_F(DocumentSessionTest, ANewerFormatIsNeverWritten)
{
    const QString newer = path("newer.tidewell");
    const QString copy = path("copy.tidewell");
    ASSERT_TRUE(tw::writePropertyListFileAtomically(newer, QVariantMap{{"format", "tidewell-host site"},
                                                                       {"formatVersion", qint64(3)},
                                                                       {"minimumReaderVersion", qint64(2)}}));
    const QByteArray before = bytes(newer);
    QString error;
    ASSERT_TRUE(session.open(newer, false, &error)) << error.toStdString();
    EXPECT_TRUE(session.isReadOnly());
    session.site().document.base = QStringLiteral("http://example.org/changed/");
    session.setModified(true);
    for (const QString& target : {newer, copy}) {
        SCOPED_TRACE(target.toStdString());
        error.clear();
        EXPECT_FALSE(session.save(target, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(session.isModified());
        EXPECT_EQ(session.path(), QFileInfo(newer).absoluteFilePath());
    }
    EXPECT_EQ(bytes(newer), before);
    EXPECT_FALSE(QFileInfo::exists(copy));
}

// Newest first, each document once, at most eight; a new document not yet
// on disk is no recent document until it is saved.
TEST_F(DocumentSessionTest, RecentDocumentsNewestFirstOnceEachAtMostEight)
{
    QSignalSpy changed(&session, &DocumentSession::recentDocumentsChanged);
    QStringList saved;
    QString error;
    for (int i = 1; i <= 10; ++i) {
        saved.prepend(QFileInfo(path(QStringLiteral("site%1.tidewell").arg(i))).absoluteFilePath());
        ASSERT_TRUE(session.save(saved.first(), &error)) << error.toStdString();
    }
    EXPECT_EQ(changed.count(), 10);
    EXPECT_EQ(DocumentSession::recentDocuments(), saved.mid(0, 8));

    ASSERT_TRUE(session.open(saved[4], false, &error)) << error.toStdString();
    QStringList expected = saved.mid(0, 8);
    expected.move(4, 0);
    EXPECT_EQ(DocumentSession::recentDocuments(), expected) << "opened again: to the front, not twice";

    ASSERT_TRUE(session.open(path("not-yet.tidewell"), true, &error)) << error.toStdString();
    EXPECT_EQ(DocumentSession::recentDocuments(), expected);
    ASSERT_TRUE(session.save(session.path(), &error)) << error.toStdString();
    EXPECT_EQ(DocumentSession::recentDocuments().first(), session.path());
    EXPECT_EQ(DocumentSession::recentDocuments().size(), 8);

    changed.clear();
    session.clearRecent();
    EXPECT_TRUE(DocumentSession::recentDocuments().isEmpty());
    EXPECT_EQ(changed.count(), 1);
}

} // namespace
