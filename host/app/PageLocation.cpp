/*
 * Turns a page's location, name and files folder parameters into the relative paths an export
 * writes to, or into a reason for refusing the page. The anonymous helpers cut the texts into
 * parts and spot characters that must not be printed raw; fromParameters runs the checks in a
 * fixed order and records the first one that fails. A refused page still gets a display name, so
 * messages can say which page is meant.
 */
#include "host/app/PageLocation.h"

#include <QCoreApplication>
#include <QStringList>

namespace host {
namespace {

// Just one slash goes: "/index.html" becomes "index.html", while "//index.html" keeps one and, as
// a page name, is then refused for holding a "/".
QString withoutOneLeadingSlash(const QString& text)
{
    return text.startsWith(u'/') ? text.mid(1) : text;
}

// The folder's parts without empty and "." ones; false when one is "..".
bool folderParts(const QString& folder, QStringList* parts)
{
    // Empty parts vanish here, so "events//sub/" gives "events" and "sub". On a ".." the parts
    // found before it stay in the list, which is why a caller must look at the result before
    // relying on them.
    for (const QString& part : folder.split(u'/', Qt::SkipEmptyParts)) {
        if (part == QStringLiteral(".."))
            return false;
        if (part != QStringLiteral("."))
            parts->append(part);
    }
    return true;
}

bool isControlOrOverride(char32_t c)
{
    // The first two ranges are the control characters below U+0020 and from U+007F to U+009F; the
    // others are the direction embeddings and overrides, and the isolates.
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || (c >= 0x202a && c <= 0x202e) ||
           (c >= 0x2066 && c <= 0x2069);
}

} // namespace

bool holdsControlOrOverride(const QString& text)
{
    // Going through code points rather than UTF-16 units keeps a surrogate pair together as one
    // character.
    for (char32_t c : text.toUcs4())
        if (isControlOrOverride(c))
            return true;
    return false;
}

QString printableName(const QString& text)
{
    QString out;
    for (char32_t c : text.toUcs4()) {
        // The code is padded to four digits and upper-cased, so U+202E is printed as "<U+202E>"
        // and no longer turns the line around.
        if (isControlOrOverride(c))
            out += QStringLiteral("<U+%1>").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0')).toUpper();
        else
            out += QString::fromUcs4(&c, 1);
    }
    return out;
}

PageLocation PageLocation::fromParameters(const QVariantMap& pageParameters)
{
    // A missing parameter reads as empty text: without a location the page lands in the root
    // folder, without a name it is refused below.
    const QString location = pageParameters.value(QStringLiteral("location")).toString();
    const QString name = pageParameters.value(QStringLiteral("name")).toString();
    const QString filesFolder = pageParameters.value(QStringLiteral("filesfoldername")).toString();

    PageLocation page;
    page.fileName = withoutOneLeadingSlash(name);
    QStringList parts;
    const bool locationStaysInside = folderParts(withoutOneLeadingSlash(location), &parts);
    page.folder = parts.join(u'/');
    // With a ".." the folder holds only the parts before it, so the raw texts are joined instead:
    // "../x" and "a.html" are shown as "../x/a.html".
    page.displayName = locationStaysInside ? page.relativePath() : location + u'/' + name;

    auto quoted = [](const QString& text) { return u'"' + printableName(text) + u'"'; };
    // A name is printed (in the summary of written files, in messages): a
    // line break would split the list, a direction override turn it around.
    if (holdsControlOrOverride(location) || holdsControlOrOverride(name) ||
        holdsControlOrOverride(filesFolder)) {
        // When several texts hold such a character, the message names one: the page's name first,
        // then its location, then its files folder.
        const QString& which = holdsControlOrOverride(name)       ? name
                               : holdsControlOrOverride(location) ? location
                                                                  : filesFolder;
        page.displayName = printableName(page.displayName);
        page.problem = QCoreApplication::translate("host::PageLocation",
                                                   "the name %1 holds a control or text-direction character")
                           .arg(quoted(which));
    } else if (!locationStaysInside) {
        page.problem = QCoreApplication::translate(
                           "host::PageLocation",
                           "the page's location %1 holds a \"..\" part, which could leave the export folder")
                           .arg(quoted(location));
    } else if (page.fileName.isEmpty()) {
        page.problem = QCoreApplication::translate("host::PageLocation", "the page has no file name");
    } else if (page.fileName.contains(u'/') || page.fileName == QStringLiteral(".") ||
               page.fileName == QStringLiteral("..")) {
        page.problem =
            QCoreApplication::translate("host::PageLocation", "the page's name %1 is not a plain file name")
                .arg(quoted(name));
    } else {
        // Reached only when location and name have passed. "./files//img" is stored as
        // "files/img", and an empty text stays empty, meaning the page's own folder. When refused,
        // filesFolder is left empty and only the problem is set.
        QStringList filesParts;
        if (filesFolder.startsWith(u'/'))
            page.problem =
                QCoreApplication::translate("host::PageLocation",
                                            "the page's files folder %1 must be relative to the page")
                    .arg(quoted(filesFolder));
        else if (!folderParts(filesFolder, &filesParts))
            page.problem =
                QCoreApplication::translate(
                    "host::PageLocation",
                    "the page's files folder %1 holds a \"..\" part, which could leave the page's folder")
                    .arg(quoted(filesFolder));
        else
            page.filesFolder = filesParts.join(u'/');
    }
    return page;
}

} // namespace host
