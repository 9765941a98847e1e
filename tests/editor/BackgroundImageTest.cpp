// The background image by drop, by file panel and by removal, on the real
// view with real drag data (file URLs) and real files.
#include "EditorSupport.h"

#include "plugin/editor/TWImageView.h"
#include "plugin/publish/CalendarStylesheet.h"
#include "support/QtPrinting.h"
#include <QAccessible>

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

using namespace tw;

namespace {

// Adds picture files and synthetic drags to the editor fixture. Drags are sent as events straight
// to the view, so no pointer movement or desktop drag session is involved.
class BackgroundImageTest : public twtest::EditorFixture
{
protected:
    void SetUp() override
    {
        // Must come first, since it checks that `world` is valid before a path from it is used.
        EditorFixture::SetUp();
        // Creates a folder that carries a picture's name, and with it the "pictures" folder into
        // which picture() saves.
        QDir().mkpath(world.path("pictures/album.png"));
    }
    // A real picture file in the test's folder.
    QString picture(const QString& name)
    {
        QString path = world.path(QStringLiteral("pictures/") + name);
        QImage image(24, 16, QImage::Format_RGB32);
        image.fill(Qt::darkMagenta);
        // The explicit format writes PNG data whatever the extension says. That lets names such as
        // "my-photo_2.JPEG" and "mine.gif" be used, although Qt has no GIF writer to choose by
        // suffix.
        EXPECT_TRUE(image.save(path, "PNG")) << path.toStdString();
        return path;
    }
    // The caller owns the data and must keep it until the event has been handled, because the drag
    // events hold only a plain pointer to it.
    static std::unique_ptr<QMimeData> drag(const QStringList& paths)
    {
        auto data = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls.append(QUrl::fromLocalFile(path));
        data->setUrls(urls);
        return data;
    }
    // What the view offers for a drag entering it.
    static Qt::DropAction offered(QWidget* view, const QMimeData* data)
    {
        // Both copy and link are on offer, so a link in the result is the view's own choice and
        // not the only action possible.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction | Qt::LinkAction, data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(view, &enter);
        // An event that was not accepted can still carry a drop action, so acceptance is tested
        // first and a refusal is reported as IgnoreAction.
        return enter.isAccepted() ? enter.dropAction() : Qt::IgnoreAction;
    }
    // A drag that enters the view and is dropped on it.
    static void drop(QWidget* view, const QMimeData* data)
    {
        // Goes through the enter event first, as a real drag does. If this assertion fails it
        // leaves only this helper, and the calling test continues with its own checks.
        ASSERT_EQ(offered(view, data), Qt::LinkAction);
        QDropEvent event(QPointF(10, 10), Qt::CopyAction | Qt::LinkAction, data, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(view, &event);
        EXPECT_TRUE(event.isAccepted());
    }
    QLabel* imageView() { return control<QLabel>("bgImageView"); }
};

TEST_F(BackgroundImageTest, TheViewOffersTheLinkForPicturesOnly)
{
    QWidget* view = imageView();
    // The outlet is looked up as a plain QLabel elsewhere, so this is the check that the view
    // really is the drop-aware class.
    ASSERT_TRUE(dynamic_cast<TWImageView*>(view));
    ASSERT_TRUE(view->acceptDrops());
    // The /p/ files are not created here, yet their names alone earn the link. The two folder rows
    // use real directories, because only the disk can tell album.png the folder from a picture.
    // With several files the first one decides: a.png before b.tiff is accepted, b.tiff before
    // a.png is not.
    const struct
    {
        const char* name;
        QStringList files;
        Qt::DropAction offered;
    } cases[] = {
        {"capital extension", {"/p/my-photo_2.JPEG"}, Qt::LinkAction},
        {"jpg", {"/p/a.jpg"}, Qt::LinkAction},
        {"gif in mixed case", {"/p/a.GiF"}, Qt::LinkAction},
        {"png", {"/p/a.png"}, Qt::LinkAction},
        {"tiff", {"/p/a.tiff"}, Qt::IgnoreAction},
        {"no extension", {"/p/README"}, Qt::IgnoreAction},
        {"folder", {world.path("pictures")}, Qt::IgnoreAction},
        {"folder named like a picture", {world.path("pictures/album.png")}, Qt::IgnoreAction},
        {"three files, first a picture", {"/p/a.png", "/p/b.tiff", "/p/c.txt"}, Qt::LinkAction},
        {"three files, first not", {"/p/b.tiff", "/p/a.png", "/p/c.gif"}, Qt::IgnoreAction},
    };
    for (const auto& c : cases) {
        const auto data = drag(c.files);
        EXPECT_EQ(offered(view, data.get()), c.offered) << c.name;
    }
    // Text that is no file offers nothing either.
    QMimeData text;
    // The text looks like a picture's path but carries no URL, and the view goes by URLs.
    text.setText(QStringLiteral("/p/a.png"));
    EXPECT_EQ(offered(view, &text), Qt::IgnoreAction);
}

TEST_F(BackgroundImageTest, ADroppedPictureIsStoredShownAndAnnounced)
{
    const QString path = picture("my-photo_2.JPEG");
    const QString second = picture("second.png");
    // The temporary drag data lives until the end of this full expression, which covers both
    // events that drop() sends.
    drop(imageView(), drag({path, second, "/p/c.gif"}).get());
    EXPECT_EQ(record().value(key::bgImagePath), path) << "the first file of three";
    EXPECT_EQ(control<QLabel>("bgImagePathField")->text(), path);
    // What the screen shows reaches an assistive tool: the field and its file.
    QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(control<QLabel>("bgImagePathField"));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->text(QAccessible::Name), QStringLiteral("Background image file: ") + path);
    EXPECT_EQ(shown->text(QAccessible::Description), path);
    EXPECT_FALSE(imageView()->pixmap().isNull());
    // Path, field and image all change, but the host is told once for the whole drop.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(alerts.beepCount(), 0);
}

TEST_F(BackgroundImageTest, ANameOutsideTheRuleIsRefusedAndKeepsTheStoredPath)
{
    const QString kept = picture("kept.png");
    // Gives the view a picture to lose, so that the empty pixmap checked after the refusal means
    // something.
    record().insert(key::bgImagePath, kept);
    editor->syncUIOnData();
    ASSERT_FALSE(imageView()->pixmap().isNull());
    // One name has a space, the other a letter outside ASCII. Both end in .png, so the drag itself
    // is still offered the link and the refusal comes at the drop.
    for (const char* name : {"my photo.png", "photé.png"}) {
        SCOPED_TRACE(name);
        alerts.clear();
        changes = 0;
        drop(imageView(), drag({picture(QString::fromUtf8(name))}).get());
        EXPECT_EQ(alerts.beepCount(), 1);
        ASSERT_EQ(alerts.alerts().size(), 1);
        EXPECT_EQ(alerts.alerts().first().title, loc("badImageNameTitle"));
        EXPECT_EQ(alerts.alerts().first().message, loc("badImageNameMessage"));
        // A refused drop empties what is shown, image and path field alike, while the record keeps
        // the earlier path and the host hears of no change.
        EXPECT_TRUE(imageView()->pixmap().isNull());
        EXPECT_EQ(control<QLabel>("bgImagePathField")->text(), QString(""));
        EXPECT_EQ(record().value(key::bgImagePath), kept);
        EXPECT_EQ(changes, 0);
    }
}

TEST_F(BackgroundImageTest, ADropReachesOnlyThePageThatReceivedIt)
{
    // A second page made from the same plugin class, so state held per class and not per page
    // would show up as a drop reaching both.
    tw::Tidewell other(pluginClass);
    // Set explicitly so that the later comparison starts from a known path.
    other.calendarInfo().insert(key::bgImagePath, QStringLiteral(""));
    int otherChanges = 0;
    other.setChangeHandler([&] { ++otherChanges; });
    QWidget* otherView = other.settingsView()->outlet(QStringLiteral("bgImageView"));
    ASSERT_TRUE(otherView);
    const QString path = picture("mine.gif");
    drop(imageView(), drag({path}).get());
    EXPECT_EQ(record().value(key::bgImagePath), path);
    EXPECT_EQ(other.calendarInfo().value(key::bgImagePath), QString(""));
    EXPECT_EQ(otherChanges, 0);
    // And the other way round.
    const QString theirs = picture("theirs.png");
    drop(otherView, drag({theirs}).get());
    EXPECT_EQ(other.calendarInfo().value(key::bgImagePath), theirs);
    EXPECT_EQ(record().value(key::bgImagePath), path);
    // Still one: the drop on the other page has not added a notification here.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(otherChanges, 1);
}

TEST_F(BackgroundImageTest, TheFilePanelStoresTheChosenFileAndCancelChangesNothing)
{
    QWidget documentWindow;
    // The panel takes this window as its parent, which is checked for each row below.
    page->setDocumentWindow(&documentWindow);
    auto* choose = control<QPushButton>("bgChooseFileButton");
    const QString path = picture("chosen_1.png");
    struct Case
    {
        const char* name;
        QString file;
        bool accept;
        QString storedAfter;
        int notifications, beeps;
    };
    // The rows build on one another. Cancel runs first on an empty record, the valid file is then
    // stored, and the refused name in the last row must leave that stored path in place.
    const Case cases[] = {
        {"cancel", path, false, QString(""), 0, 0},
        {"a valid file", path, true, path, 1, 0},
        {"a name outside the rule", picture("bad name.png"), true, path, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        changes = 0;
        alerts.clear();
        // Copies of a QPixmap share its cache key, so keeping a copy lets the end of the loop tell
        // an untouched picture from one that was set again.
        const QPixmap before = imageView()->pixmap();
        // The click returns while the panel is still open, so the test can go on to drive it from
        // here.
        QTest::mouseClick(choose, Qt::LeftButton);
        QFileDialog* panel = editor->fileDialog();
        ASSERT_TRUE(panel);
        EXPECT_TRUE(panel->isVisible());
        EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
        EXPECT_EQ(panel->parentWidget(), &documentWindow);
        panel->selectFile(c.file);
        // QFileDialog makes accept() protected, but it is public in QDialog. The cast gets past
        // the access check, and the virtual call still runs the file dialog's version.
        if (c.accept)
            static_cast<QDialog*>(panel)->accept(); // the OK button's path
        else
            panel->reject();
        // Lets work queued by the closing panel finish before the record and the widgets are read.
        QApplication::processEvents();
        EXPECT_EQ(record().value(key::bgImagePath), c.storedAfter);
        EXPECT_EQ(control<QLabel>("bgImagePathField")->text(), c.storedAfter);
        EXPECT_EQ(changes, c.notifications);
        EXPECT_EQ(alerts.beepCount(), c.beeps);
        // Unlike a refused drop, a refused choice in the panel leaves the picture on show: for
        // "bad name.png" the pixmap is still the one from the row before.
        if (c.notifications)
            EXPECT_FALSE(imageView()->pixmap().isNull());
        else
            EXPECT_EQ(imageView()->pixmap().cacheKey(), before.cacheKey());
    }
    // The window is a local of this test while the page lives until TearDown, so the page must let
    // go of it here.
    page->setDocumentWindow(nullptr);
}

TEST_F(BackgroundImageTest, RemovingThePictureLeavesNoFileAndNoBackgroundImage)
{
    const QString path = picture("sea.png");
    drop(imageView(), drag({path}).get());
    // Shows that the picture is exported and styled beforehand. Without this and the stylesheet
    // check below, the absences tested after the removal would prove nothing.
    ASSERT_TRUE(page->extraFilesNeededInExportFolder({}).has_value());
    const QVariantMap params{{"filesfoldername", "calendar_files"}};
    ASSERT_TRUE(composeStylesheet(QString(), record(), params).contains("sea.png"));
    // The drop has already counted once, so the counter restarts for the removal alone.
    changes = 0;
    QTest::mouseClick(control<QPushButton>("bgClearButton"), Qt::LeftButton);
    EXPECT_EQ(record().value(key::bgImagePath), QString(""));
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(page->extraFilesNeededInExportFolder({}).has_value());
    const QString css = composeStylesheet(QString(), record(), params);
    EXPECT_FALSE(css.contains("sea.png"));
    // Not even an empty background-image property may remain, which the check for the file name
    // would miss.
    EXPECT_FALSE(css.contains("background-image"));
}

} // namespace

namespace {

TEST_F(BackgroundImageTest, ALargePictureIsScaledToFitTheView)
{
    const QString path = world.path("pictures/wide.png");
    // 2400 by 600 gives the ratio of 4.0 that is expected below.
    QImage image(2400, 600, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(image.save(path));
    // Brings the tab forward and lets its events run before the drop, so the picture is scaled to
    // the view as laid out on screen.
    reach(imageView());
    drop(imageView(), drag({path}).get());
    const QPixmap shown = imageView()->pixmap();
    ASSERT_FALSE(shown.isNull());
    EXPECT_LE(shown.width(), imageView()->contentsRect().width());
    EXPECT_LE(shown.height(), imageView()->contentsRect().height());
    // The tolerance allows for rounding to whole pixels: a width of 130 needs a height of 32.5,
    // and 130 by 32 gives about 4.06.
    EXPECT_NEAR(double(shown.width()) / shown.height(), 4.0, 0.1) << "its proportions kept";
}

} // namespace

namespace {

// A background the page cannot use is named under the image, when it is
// chosen and when the page opens with it, and the warning goes once the
// author clears it or chooses a picture.
TEST_F(BackgroundImageTest, ABackgroundThePageCannotUseIsAWarningUnderTheImage)
{
    QWidget documentWindow;
    page->setDocumentWindow(&documentWindow);
    const QString good = picture("good.png");
    const QString gone = picture("gone.png");
    // Its extension passes the name rule while its content is plain text, so the fault appears
    // only when the file is read as an image.
    const QString text = world.path("pictures/notes.png");
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("not a picture at all\n") > 0);
    // Closing flushes the text to disk before the editor reads the file.
    file.close();
    auto* warning = control<QLabel>("bgImageWarning");
    ASSERT_TRUE(warning);
    // isVisible() is false for a widget on a tab that is not in front, whatever the editor
    // decided, so the tab must be brought forward before visibility is checked.
    reach(warning);
    const auto choose = [&](const QString& path) {
        QTest::mouseClick(control<QPushButton>("bgChooseFileButton"), Qt::LeftButton);
        QFileDialog* panel = editor->fileDialog();
        ASSERT_TRUE(panel);
        panel->selectFile(path);
        static_cast<QDialog*>(panel)->accept();
        QApplication::processEvents();
        // Holds for the text file too: an unreadable image is stored and warned about, whereas a
        // name outside the rule is not stored.
        ASSERT_EQ(record().value(key::bgImagePath), path);
    };
    struct Case
    {
        const char* name;
        QString path;
        bool removedBeforeOpening;
        QString reasonWhenChosen; // empty: no warning
        QString reasonWhenOpened;
    };
    const QList<Case> cases = {
        {"not an image", text, false, "the file is not an image", "the file is not an image"},
        {"a picture", good, false, "", ""},
        {"a picture removed later", gone, true, "", "the file does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        choose(c.path);
        EXPECT_EQ(warning->isVisible(), !c.reasonWhenChosen.isEmpty());
        // With an empty reason this holds for any text, so in those rows the visibility check
        // above is the one that decides.
        EXPECT_TRUE(warning->text().contains(c.reasonWhenChosen)) << warning->text().toStdString();
        if (c.removedBeforeOpening) {
            ASSERT_TRUE(QFile::remove(c.path));
        }
        // Stands for opening the page: the editor judges the stored path afresh. The picture
        // deleted a moment ago was fine when chosen and is reported as not existing only now.
        editor->syncUIOnData();
        EXPECT_EQ(warning->isVisible(), !c.reasonWhenOpened.isEmpty());
        EXPECT_TRUE(warning->text().contains(c.reasonWhenOpened)) << warning->text().toStdString();
        if (!c.reasonWhenOpened.isEmpty()) {
            EXPECT_TRUE(warning->text().contains(QFileInfo(c.path).fileName()));
            QDir().mkpath(QStringLiteral(TW_BINARY_DIR "/screenshots"));
            // The row's name becomes part of the file name with hyphens for spaces, for example
            // "a-picture-removed-later".
            EXPECT_TRUE(warning->window()->grab().save(
                QStringLiteral(TW_BINARY_DIR "/screenshots/settings-background-warning-%1.png")
                    .arg(QString::fromLatin1(c.name).replace(u' ', u'-'))));
        }
        // Also returns the editor to having no picture, so each row starts without the previous
        // warning.
        QTest::mouseClick(control<QPushButton>("bgClearButton"), Qt::LeftButton);
        EXPECT_FALSE(warning->isVisible());
    }
}

} // namespace
