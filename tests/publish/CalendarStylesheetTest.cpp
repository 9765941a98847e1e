/*
 * Compares the complete output of composeStylesheet, built from a template, a settings record and
 * the export parameters, with text assembled here. The parts come in a fixed order: the filled
 * template, a background colour block, a background image block and the author's own CSS, each of
 * the last three only when the record calls for it. The first test goes through combinations of
 * settings; the second makes sure that an image which backgroundImageProblem refuses leaves no
 * trace in the output. Both need the Pictures object alive, since it provides real image files and
 * changes the current folder of the whole process.
 */
#include "plugin/publish/CalendarStylesheet.h"
#include "platform/ColorArchive.h"
#include "plugin/core/SettingsRecord.h"
#include "plugin/publish/ExtraFiles.h"
#include "tests/support/TempDir.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

namespace tw {
namespace {

// The constants below are built from this one and from kClose when the program starts. Within one
// file that happens from top to bottom, so these two must stay above their users.
const QString kOpen = QStringLiteral("<style type=\"text/css\" media=\"all\"><!--\r");
// Begins with a carriage return, so the text put in front of it needs none of its own.
const QString kClose = QStringLiteral("\r--></style>\r");

// A small template, wrapped as the plug-in wraps the one from its bundle.
const QString kTemplate = kOpen +
                          QStringLiteral(".tidewell td { height: %weekHeight%; }\r"
                                         ".tidewell .week { %showWeekNumber% }\r"
                                         ".tidewell th { color: %spotColor%; border-color: %spotColor%; }") +
                          kClose;

// Repeats the wording of kTemplate with the values in place, so a change to one needs the same
// change in the other. The spot colour appears twice, which shows that each occurrence of a
// placeholder is filled, not just the first.
QString filledTemplate(const QString& height, const QString& weekNumbers, const QString& spot)
{
    return kOpen + ".tidewell td { height: " + height + "; }\r.tidewell .week { " + weekNumbers +
           " }\r.tidewell th { color: " + spot + "; border-color: " + spot + "; }" + kClose;
}

// The template as a record with week numbers hidden, 70 px rows and the
// first-run spot colour gives it.
const QString kPlain = filledTemplate("70px", "display: none;", "#eeb54d");

// The address is expected without quotes, and the three image properties always come together and
// in this order.
QString imageBlock(const QString& url, const QString& repeat, const QString& position)
{
    return kOpen + ".tidewell table {\rbackground-image: url(" + url + ");\rbackground-repeat: " + repeat +
           ";\rbackground-position: " + position + ";\r}\r--></style>\r";
}

// A record as the missing-key check leaves it, with the first-run display
// values; `changes` are put over it (a null QVariant removes the key).
CalendarInfo record(const QVariantMap& changes = {})
{
    // The image path and the custom CSS are empty and the colour flag is off, so the unchanged
    // record yields nothing beyond the filled template.
    CalendarInfo r{
        {key::defaultDayHeight, 70},
        {key::showWeekNumbers, false},
        {key::spotColor, archiveColor(kFirstRunSpotColor)},
        {key::bgUseColor, false},
        {key::bgColor, archiveColor(kMissingBgColor)},
        {key::bgImagePath, QString("")},
        {key::bgRepeatX, false},
        {key::bgRepeatY, false},
        {key::bgPositionX, 0},
        {key::bgPositionY, 0},
        {key::customCSS, QString("")},
    };
    for (auto it = changes.constBegin(); it != changes.constEnd(); ++it) {
        // Only a QVariant without a value is invalid. False, 0 and an empty string are valid and
        // get stored, so a case can tell a missing key from one that is switched off.
        if (it->isValid())
            r.insert(it.key(), *it);
        else
            r.remove(it.key());
    }
    return r;
}

// The folder name ends up in front of the image's file name, as in events_files/beach.jpg.
const QVariantMap kParams{{"filesfoldername", "events_files"}, {"name", "events.html"}};

// A small picture encoded as `format`.
QByteArray pictureBytes(const char* format)
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    // The buffer writes straight into bytes, so the encoded picture is there as soon as save
    // returns.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The author's pictures folder with a real image in it, also made the
// current folder so that a bare file name finds the same image. The image
// rule is written only for a file the export can carry.
class Pictures
{
public:
    // The old folder is read in the initialiser list, before the body moves the process to the new
    // one.
    Pictures() : m_oldCurrent(QDir::currentPath())
    {
        // The two files share a name, one in a subfolder and one at the top, so a full path and a
        // bare name lead to the same address in the output. The second holds PNG data under a .jpg
        // name, and the first test requires that it is accepted all the same.
        m_dir.writeFile("Summer 2008/beach.jpg", pictureBytes("JPG"));
        m_dir.writeFile("beach.jpg", pictureBytes("PNG"));
        QDir::setCurrent(m_dir.path());
    }
    // A destructor body runs before the members are destroyed, so the process has left the
    // temporary folder before m_dir goes.
    ~Pictures() { QDir::setCurrent(m_oldCurrent); }
    // A copy would set the current folder back a second time, and too early.
    Pictures(const Pictures&) = delete;
    Pictures& operator=(const Pictures&) = delete;

    QString path(const QString& relative) const { return m_dir.filePath(relative); }
    bool write(const QString& relative, const QByteArray& bytes) const
    {
        return m_dir.writeFile(relative, bytes);
    }

private:
    test::TempDir m_dir;
    QString m_oldCurrent;
};

struct Case
{
    const char* name;
    // Placeholders are filled wherever they stand, even directly next to each other, and their
    // names are case-sensitive. An empty template adds nothing, not even an empty style block.
    QString calendarCSS;
    // Flags may be stored as the integers 0 and 1 as well as booleans. Missing or unreadable
    // values fall back to the first-run look, so even an empty record gives kPlain.
    CalendarInfo record;
    // When the files folder is missing or empty, the image address is the bare file name, without
    // a leading slash.
    QVariantMap params;
    QString expected;
};

TEST(CalendarStylesheetTest, Composition)
{
    // Must come before the paths below: kImage points into its folder, and the bare name
    // "beach.jpg" works only while that is the current folder.
    const Pictures pictures;
    const QString kImage = pictures.path("Summer 2008/beach.jpg");
    // A true result means there is a problem. Without these two checks, an image that was refused
    // would look like an error in the composed text.
    ASSERT_FALSE(backgroundImageProblem(kImage));
    ASSERT_FALSE(backgroundImageProblem("beach.jpg"));
    // Colour parts are expected as the value times 256, cut to a whole number and held to 255: 0.1
    // gives 25.6 and so 19 in hex, 0.5 gives 128 or 80, and 1.0 gives ff. Scaling by 255 would
    // turn 0.75 into bf instead of c0. Positions 0, 1 and 2 choose left, center and right, or top,
    // center and bottom; values outside that range, such as 5 and -1, fall back to left and top.
    const Case cases[] = {
        {"template only, placeholders filled", kTemplate, record(), kParams, kPlain},
        {"week numbers shown, other height and colour", kTemplate,
         record({{key::showWeekNumbers, true},
                 {key::defaultDayHeight, 120},
                 {key::spotColor, archiveColor({0.1f, 0.5f, 1.0f, 1.0f})}}),
         kParams, filledTemplate("120px", "", "#1980ff")},
        {"flags written as integers", kTemplate, record({{key::showWeekNumbers, 1}, {key::bgUseColor, 0}}),
         kParams, filledTemplate("70px", "", "#eeb54d")},
        {"missing height, week flag and spot colour", kTemplate,
         record({{key::defaultDayHeight, QVariant()},
                 {key::showWeekNumbers, QVariant()},
                 {key::spotColor, QVariant()}}),
         kParams, kPlain},
        {"unreadable spot colour", kTemplate, record({{key::spotColor, QByteArray("abc")}}), kParams, kPlain},
        {"empty record", kTemplate, CalendarInfo{}, QVariantMap{}, kPlain},
        {"background colour", kTemplate,
         record({{key::bgUseColor, true}, {key::bgColor, archiveColor({0.75f, 0.999f, 0.0625f, 1.0f})}}),
         kParams, kPlain + kOpen + ".tidewell table {\rbackground-color: #c0ff10;\r}\r--></style>\r"},
        {"background colour flag off", kTemplate,
         record({{key::bgUseColor, false}, {key::bgColor, archiveColor({0.0f, 0.0f, 0.0f, 1.0f})}}), kParams,
         kPlain},
        {"background colour missing", kTemplate,
         record({{key::bgUseColor, true}, {key::bgColor, QVariant()}}), kParams,
         kPlain + kOpen + ".tidewell table {\rbackground-color: #fff5e9;\r}\r--></style>\r"},
        {"image repeats both ways", kTemplate,
         record({{key::bgImagePath, kImage}, {key::bgRepeatX, true}, {key::bgRepeatY, true}}), kParams,
         kPlain + imageBlock("events_files/beach.jpg", "repeat", "left top")},
        {"image repeats horizontally", kTemplate,
         record({{key::bgImagePath, kImage}, {key::bgRepeatX, true}, {key::bgRepeatY, false}}), kParams,
         kPlain + imageBlock("events_files/beach.jpg", "repeat-x", "left top")},
        {"image repeats vertically", kTemplate,
         record({{key::bgImagePath, kImage}, {key::bgRepeatX, 0}, {key::bgRepeatY, 1}}), kParams,
         kPlain + imageBlock("events_files/beach.jpg", "repeat-y", "left top")},
        {"image does not repeat", kTemplate, record({{key::bgImagePath, kImage}}), kParams,
         kPlain + imageBlock("events_files/beach.jpg", "no-repeat", "left top")},
        {"image repeat flags missing", kTemplate,
         record({{key::bgImagePath, kImage}, {key::bgRepeatX, QVariant()}, {key::bgRepeatY, QVariant()}}),
         kParams, kPlain + imageBlock("events_files/beach.jpg", "no-repeat", "left top")},
        {"position center bottom", kTemplate,
         record({{key::bgImagePath, kImage}, {key::bgPositionX, 1}, {key::bgPositionY, 2}}), kParams,
         kPlain + imageBlock("events_files/beach.jpg", "no-repeat", "center bottom")},
        {"position right center", kTemplate,
         record({{key::bgImagePath, kImage}, {key::bgPositionX, 2}, {key::bgPositionY, 1}}), kParams,
         kPlain + imageBlock("events_files/beach.jpg", "no-repeat", "right center")},
        {"position out of range", kTemplate,
         record({{key::bgImagePath, kImage}, {key::bgPositionX, 5}, {key::bgPositionY, -1}}), kParams,
         kPlain + imageBlock("events_files/beach.jpg", "no-repeat", "left top")},
        {"position missing", kTemplate,
         record({{key::bgImagePath, kImage}, {key::bgPositionX, QVariant()}, {key::bgPositionY, QVariant()}}),
         kParams, kPlain + imageBlock("events_files/beach.jpg", "no-repeat", "left top")},
        {"image without files folder", kTemplate, record({{key::bgImagePath, kImage}}),
         QVariantMap{{"name", "events.html"}}, kPlain + imageBlock("beach.jpg", "no-repeat", "left top")},
        {"image with empty files folder", kTemplate, record({{key::bgImagePath, "beach.jpg"}}),
         QVariantMap{{"filesfoldername", ""}}, kPlain + imageBlock("beach.jpg", "no-repeat", "left top")},
        {"image path without folder", kTemplate, record({{key::bgImagePath, "beach.jpg"}}), kParams,
         kPlain + imageBlock("events_files/beach.jpg", "no-repeat", "left top")},
        {"custom css placeholders filled too", kTemplate,
         record({{key::customCSS,
                  "h1 { color: %spotColor%; height: %weekHeight%; }\rh2 { color: %spotColor%; }"}}),
         kParams, kPlain + kOpen + "h1 { color: #eeb54d; height: 70px; }\rh2 { color: #eeb54d; }" + kClose},
        {"placeholders are case-sensitive", kTemplate, record({{key::customCSS, "%SpotColor% %spotcolor%"}}),
         kParams, kPlain + kOpen + "%SpotColor% %spotcolor%" + kClose},
        {"colour, image and custom css in order", kTemplate,
         record({{key::bgUseColor, true},
                 {key::bgImagePath, kImage},
                 {key::bgPositionX, 1},
                 {key::bgPositionY, 1},
                 {key::customCSS, "p { margin: 0; }"}}),
         kParams,
         kPlain + kOpen + ".tidewell table {\rbackground-color: #fff5e9;\r}\r--></style>\r" +
             imageBlock("events_files/beach.jpg", "no-repeat", "center center") + kOpen + "p { margin: 0; }" +
             kClose},
        {"template without placeholders unchanged", kOpen + "td { color: red; }" + kClose, record(), kParams,
         kOpen + "td { color: red; }" + kClose},
        {"empty template", QString(), record(), kParams, QString()},
        {"adjacent placeholders", "%weekHeight%%weekHeight%%spotColor%", record(), kParams,
         "70px70px#eeb54d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString css = composeStylesheet(c.calendarCSS, c.record, c.params);
        // Compared as std::string so that a failure prints readable text.
        EXPECT_EQ(css.toStdString(), c.expected.toStdString());
        // Generated lines end with a carriage return only.
        EXPECT_FALSE(css.contains(u'\n'));
    }
}

// A background file the export leaves out (see backgroundImageProblem) gets
// no rule: neither its name nor an address that points at nothing; the
// colour and the author's CSS around it stay.
TEST(CalendarStylesheetTest, NoImageRuleForAFileTheExportLeavesOut)
{
    const Pictures pictures;
    ASSERT_TRUE(pictures.write("notes.png", "not a picture at all\n"));
    // In a PNG file the signature and the header chunk take 33 bytes. With 40 bytes the size of
    // the picture can still be read, but its pixels cannot, so looking at the header alone would
    // not refuse it.
    ASSERT_TRUE(pictures.write("broken.png", pictureBytes("PNG").left(40)));
    // Writing a file beneath it makes folder.png a directory, whose name still ends like that of a
    // picture.
    ASSERT_TRUE(pictures.write("folder.png/inside.txt", "x"));
    QFile huge(pictures.path("huge.png"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.write(pictureBytes("PNG")) > 0);
    // Makes the file one byte larger than the limit. It starts with a complete picture, so size is
    // the only thing that can rule it out.
    ASSERT_TRUE(huge.resize(kMaxExtraFileBytes + 1));
    huge.close();

    // The last entry names a good picture but ends in a slash, which is the form of a folder path.
    // /etc/passwd stands for a readable file that is no picture.
    const QString refused[] = {
        QStringLiteral("/etc/passwd"),
        pictures.path("notes.png"),
        pictures.path("broken.png"),
        pictures.path("folder.png"),
        pictures.path("huge.png"),
        pictures.path("missing.png"),
        pictures.path("Summer 2008/beach.jpg/"),
    };
    // The colour is the one record() puts in, as the cases below only switch its flag on.
    const QString colourBlock = kOpen + ".tidewell table {\rbackground-color: #fff5e9;\r}\r--></style>\r";
    for (const QString& path : refused) {
        SCOPED_TRACE(path.toStdString());
        // Confirms that the file really is refused, so the missing rule below has the intended
        // cause.
        ASSERT_TRUE(backgroundImageProblem(path));
        // The repeat flag and the parts on either side of the image are all switched on, so a
        // leftover repeat line or a lost neighbour would show in the comparison.
        const CalendarInfo r = record({{key::bgImagePath, path},
                                       {key::bgUseColor, true},
                                       {key::bgRepeatX, true},
                                       {key::customCSS, "p { margin: 0; }"}});
        const QString css = composeStylesheet(kTemplate, r, kParams);
        EXPECT_EQ(css.toStdString(),
                  (kPlain + colourBlock + kOpen + "p { margin: 0; }" + kClose).toStdString());
        EXPECT_FALSE(css.contains("background-image"));
        // cleanPath removes the trailing slash of the last entry. Otherwise its file name would be
        // empty, and since any text contains the empty string, the check would fail for the wrong
        // reason.
        EXPECT_FALSE(css.contains(QFileInfo(QDir::cleanPath(path)).fileName()));
    }
}

} // namespace
} // namespace tw
