#include "plugin/publish/CalendarStylesheet.h"

#include "plugin/publish/ExtraFiles.h"
#include "plugin/publish/TWStrings.h"

#include <QStringView>

namespace tw {
namespace {

constexpr QStringView kStyleOpen = u"<style type=\"text/css\" media=\"all\"><!--\r";
constexpr QStringView kStyleClose = u"\r--></style>\r";

// The file name of a path: what follows the last "/", ignoring trailing
// slashes ("/a/b/img.png" and "/a/b/img.png/" both give "img.png").
QStringView lastPathComponent(QStringView path)
{
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    if (path == u"/")
        return path;
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
}

QStringView horizontalWord(int position)
{
    switch (position) {
    case 1:
        return u"center ";
    case 2:
        return u"right ";
    default:
        return u"left ";
    }
}

QStringView verticalWord(int position)
{
    switch (position) {
    case 1:
        return u"center;\r";
    case 2:
        return u"bottom;\r";
    default:
        return u"top;\r";
    }
}

QStringView repeatRule(bool repeatX, bool repeatY)
{
    if (repeatX && repeatY)
        return u"background-repeat: repeat;\r";
    if (repeatX)
        return u"background-repeat: repeat-x;\r";
    if (repeatY)
        return u"background-repeat: repeat-y;\r";
    return u"background-repeat: no-repeat;\r";
}

// Every occurrence of `placeholder` in `text` replaced by `value`, in one
// pass: the result is built front to back, so the cost is linear in the text
// and nothing inserted is searched again.
QString replaceAll(const QString& text, QStringView placeholder, QStringView value)
{
    qsizetype found = text.indexOf(placeholder);
    if (found < 0)
        return text;
    QString result;
    result.reserve(text.size());
    qsizetype from = 0;
    while (found >= 0) {
        result.append(QStringView(text).mid(from, found - from));
        result.append(value);
        from = found + placeholder.size();
        found = text.indexOf(placeholder, from);
    }
    result.append(QStringView(text).mid(from));
    return result;
}

} // namespace

QString composeStylesheet(const QString& calendarCSS, const CalendarInfo& record,
                          const QVariantMap& pageParams)
{
    QString css = calendarCSS;

    if (recordFlag(record, key::bgUseColor)) {
        // The missing-key check always puts a background colour; a record that
        // still has none (or unreadable data) gets that same default.
        const TWColor color = recordColor(record, key::bgColor).value_or(kMissingBgColor);
        css += kStyleOpen;
        css += u".tidewell table {\rbackground-color: ";
        css += TWStrings::getCSSFromColor(color);
        css += u";\r}\r--></style>\r";
    }

    const QString imagePath = recordText(record, key::bgImagePath);
    // The rule refers to the copy the host puts in the page's files folder, so
    // it is written only for an image the export carries: a file refused
    // there would leave a rule that names it and points at nothing.
    if (!imagePath.isEmpty() && !backgroundImageProblem(imagePath)) {
        // Without a folder name the bare file name is used, relative to the
        // page.
        const QString folder = pageParams.value(QStringLiteral("filesfoldername")).toString();
        css += kStyleOpen;
        css += u".tidewell table {\rbackground-image: url(";
        if (!folder.isEmpty()) {
            css += folder;
            css += u'/';
        }
        css += lastPathComponent(imagePath);
        css += u");\r";
        css += repeatRule(recordFlag(record, key::bgRepeatX), recordFlag(record, key::bgRepeatY));
        css += u"background-position: ";
        css += horizontalWord(recordInt(record, key::bgPositionX));
        css += verticalWord(recordInt(record, key::bgPositionY));
        css += u"}\r--></style>\r";
    }

    const QString customCSS = recordText(record, key::customCSS);
    if (!customCSS.isEmpty()) {
        css += kStyleOpen;
        css += customCSS;
        css += kStyleClose;
    }

    // A record from a document may lack the row height or the accent colour;
    // both then take their first-run defaults.
    const int dayHeight = recordHas(record, key::defaultDayHeight) ? recordInt(record, key::defaultDayHeight)
                                                                   : kFirstRunDayHeight;
    const TWColor spot = recordColor(record, key::spotColor).value_or(kFirstRunSpotColor);

    css = replaceAll(css, u"%weekHeight%", QString::asprintf("%dpx", dayHeight));
    css =
        replaceAll(css, u"%showWeekNumber%",
                   recordFlag(record, key::showWeekNumbers) ? QStringView() : QStringView(u"display: none;"));
    css = replaceAll(css, u"%spotColor%", TWStrings::getCSSFromColor(spot));
    return css;
}

} // namespace tw
