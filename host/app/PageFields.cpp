/*
 * Holds the table of page settings that can be edited and the checks that decide whether a text
 * may be stored. A check answers with an empty string to accept, or with a translated reason. The
 * checks for file name, folder and files folder let the export's path rule decide through
 * exportRefuses(), and inspect the text themselves just to pick the fitting message. The title and
 * site address checks decide on their own.
 */
#include "host/app/PageFields.h"

#include "host/app/PageLocation.h"

#include <QUrl>
#include <array>

namespace host {
namespace {

QString anyTitle(const QString& title)
{
    // Line breaks are tested before other control characters so that they get the more specific
    // message.
    if (title.contains(u'\n') || title.contains(u'\r'))
        return QCoreApplication::translate("host::PageField", "A title is one line.");
    if (holdsControlOrOverride(title))
        return QCoreApplication::translate("host::PageField",
                                           "A name cannot hold control or text-direction characters.");
    return {};
}

// Labels and hints are only marked for translation here and stay source text; whoever shows them
// translates them in the same context. Translating in this initializer would run before a
// translator could be installed.
const std::array<PageField, 5> kFields{{
    {"title", QT_TRANSLATE_NOOP("host::PageField", "Title"), QT_TRANSLATE_NOOP("host::PageField", "Calendar"),
     false, anyTitle},
    {"name", QT_TRANSLATE_NOOP("host::PageField", "File name"),
     QT_TRANSLATE_NOOP("host::PageField", "calendar.html"), false, checkPageFileName},
    {"location", QT_TRANSLATE_NOOP("host::PageField", "Folder"),
     QT_TRANSLATE_NOOP("host::PageField", "events (empty: the site's root)"), false, checkPageFolder},
    {"base", QT_TRANSLATE_NOOP("host::PageField", "Site address"),
     QT_TRANSLATE_NOOP("host::PageField", "https://example.org/"), true, checkSiteAddress},
    {"filesfoldername", QT_TRANSLATE_NOOP("host::PageField", "Files folder"),
     QT_TRANSLATE_NOOP("host::PageField", "calendar_files"), false, checkFilesFolder},
}};

} // namespace

// The span refers to the static table, so it stays valid while the program runs and copies
// nothing.
std::span<const PageField> pageFields()
{
    return kFields;
}

// Gives null for a key without a row, so callers must test the result before using it.
const PageField* pageField(const QString& key)
{
    for (const PageField& field : kFields) {
        if (key == QLatin1String(field.key))
            return &field;
    }
    return nullptr;
}

namespace {

// The export's own rule decides (each field checked with harmless values in
// the other two); the text says, in the author's language, what to change.
QString exportRefuses(const char* key, const QString& value)
{
    QVariantMap parameters{{QStringLiteral("location"), QString()},
                           {QStringLiteral("name"), QStringLiteral("page.html")},
                           {QStringLiteral("filesfoldername"), QString()}};
    // Replaces the harmless entry of the same key. For key "location" and value "events" the rule
    // sees location "events", name "page.html" and an empty files folder, so a problem can be put
    // down to the tested value.
    parameters.insert(QLatin1String(key), value);
    return PageLocation::fromParameters(parameters).problem;
}

} // namespace

// An accepted name returns at once; the tests after that sort refused names, from the most
// specific message to the general one.
QString checkPageFileName(const QString& name)
{
    if (exportRefuses("name", name).isEmpty())
        return {};
    if (holdsControlOrOverride(name))
        return QCoreApplication::translate("host::PageField",
                                           "A name cannot hold control or text-direction characters.");
    if (name.isEmpty() || name == QStringLiteral("/"))
        return QCoreApplication::translate("host::PageField", "A page needs a file name.");
    return QCoreApplication::translate(
        "host::PageField", "The file name is one plain name: no \"/\" inside it, and not \".\" or \"..\".");
}

QString checkPageFolder(const QString& folder)
{
    if (exportRefuses("location", folder).isEmpty())
        return {};
    if (holdsControlOrOverride(folder))
        return QCoreApplication::translate("host::PageField",
                                           "A name cannot hold control or text-direction characters.");
    return QCoreApplication::translate("host::PageField",
                                       "The folder cannot leave the site: it cannot hold a \"..\" part.");
}

QString checkFilesFolder(const QString& folder)
{
    if (exportRefuses("filesfoldername", folder).isEmpty())
        return {};
    if (holdsControlOrOverride(folder))
        return QCoreApplication::translate("host::PageField",
                                           "A name cannot hold control or text-direction characters.");
    // Tested before the general message: a refused "/files" is told about its leading slash, not
    // about a ".." part.
    if (folder.startsWith(u'/'))
        return QCoreApplication::translate(
            "host::PageField", "The files folder is relative to the page: it cannot begin with \"/\".");
    return QCoreApplication::translate(
        "host::PageField", "The files folder cannot leave the page's folder: it cannot hold a \"..\" part.");
}

QString checkSiteAddress(const QString& address)
{
    if (address.isEmpty())
        return {};
    // Strict mode reports malformed text as invalid, where the default tolerant mode would try to
    // repair it.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() ||
        (url.scheme() != QStringLiteral("http") && url.scheme() != QStringLiteral("https")) ||
        url.host().isEmpty())
        return QCoreApplication::translate(
            "host::PageField", "The site address is a full web address, such as https://example.org/.");
    return {};
}

} // namespace host
