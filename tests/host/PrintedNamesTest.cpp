// Names that are printed (the summary of written files, messages) may not
// hold control or text-direction characters: a line break would split the
// printed list, an override turn it around.

#include "host/app/PageFields.h"
#include "host/app/PageLocation.h"

#include <gtest/gtest.h>

#include <QString>
#include <QVariantMap>

namespace {

TEST(PrintedNames, ControlAndDirectionCharactersAreRefusedAndPrintedEscaped)
{
    struct Case
    {
        const char* name;
        QString location;
        QString fileName;
        QString filesFolder;
        const char* printed; // how the refusal names it; null when allowed
    };
    const Case cases[] = {
        {"a plain name", "events", "page.html", "f", nullptr},
        {"a right-to-left mark is writing, not an override", "events", QString::fromUtf8("\u05d0\u200f.html"),
         "f", nullptr},
        {"a line break in the name", "events", "new\nline.html", "f", "\"new<U+000A>line.html\""},
        {"a tab in the name", "events", "tab\tbed.html", "f", "\"tab<U+0009>bed.html\""},
        {"U+0001 in the name", "events", QString::fromUtf8("one\x01.html"), "f", "\"one<U+0001>.html\""},
        {"a right-to-left override", "events", QString::fromUtf8("evil\u202eLMTH.exe"), "f",
         "\"evil<U+202E>LMTH.exe\""},
        {"an isolate in the folder", QString::fromUtf8("ev\u2067ents"), "page.html", "f",
         "\"ev<U+2067>ents\""},
        {"a C1 control in the files folder", "events", "page.html", QString::fromUtf8("f\u0085"),
         "\"f<U+0085>\""},
    };
    for (const Case& c : cases) {
        const host::PageLocation page = host::PageLocation::fromParameters(
            QVariantMap{{"location", c.location}, {"name", c.fileName}, {"filesfoldername", c.filesFolder}});
        if (!c.printed) {
            EXPECT_TRUE(page.isAllowed()) << c.name << ": " << page.problem.toStdString();
            continue;
        }
        EXPECT_FALSE(page.isAllowed()) << c.name;
        EXPECT_TRUE(page.problem.contains(QString::fromUtf8(c.printed)))
            << c.name << ": " << page.problem.toStdString();
        EXPECT_FALSE(page.displayName.contains(u'\n')) << c.name;
    }
    // The window's fields say so as the author types.
    EXPECT_FALSE(host::checkPageFileName("new\nline.html").isEmpty());
    EXPECT_FALSE(host::checkPageFolder(QString::fromUtf8("ev\u202eents")).isEmpty());
    EXPECT_FALSE(host::checkFilesFolder("f\tf").isEmpty());
    EXPECT_TRUE(host::checkPageFileName("page.html").isEmpty());
}

} // namespace
