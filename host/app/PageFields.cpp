#include "host/app/PageFields.h"

#include <QRegularExpression>
#include <QUrl>
#include <array>

namespace host {
namespace {

QString anyTitle(const QString& title)
{
    return title.contains(u'\n') || title.contains(u'\r')
               ? QCoreApplication::translate("host::PageField", "A title is one line.")
               : QString();
}

bool hasControlCharacter(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

const std::array<PageField, 5> kFields{{
    {"title", QT_TRANSLATE_NOOP("host::PageField", "Title"), QT_TRANSLATE_NOOP("host::PageField", "Calendar"),
     false, anyTitle},
    {"name", QT_TRANSLATE_NOOP("host::PageField", "File name"),
     QT_TRANSLATE_NOOP("host::PageField", "calendar.html"), false, checkPageFileName},
    {"location", QT_TRANSLATE_NOOP("host::PageField", "Folder"),
     QT_TRANSLATE_NOOP("host::PageField", "events (empty: the site's root)"), false, checkRelativeFolder},
    {"base", QT_TRANSLATE_NOOP("host::PageField", "Site address"),
     QT_TRANSLATE_NOOP("host::PageField", "https://example.org/"), true, checkSiteAddress},
    {"filesfoldername", QT_TRANSLATE_NOOP("host::PageField", "Files folder"),
     QT_TRANSLATE_NOOP("host::PageField", "calendar_files"), false, checkRelativeFolder},
}};

} // namespace

std::span<const PageField> pageFields()
{
    return kFields;
}

const PageField* pageField(const QString& key)
{
    for (const PageField& field : kFields) {
        if (key == QLatin1String(field.key))
            return &field;
    }
    return nullptr;
}

QString checkPageFileName(const QString& name)
{
    if (name.trimmed().isEmpty())
        return QCoreApplication::translate("host::PageField", "A page needs a file name.");
    if (name.contains(u'/') || name.contains(u'\\') || name == QStringLiteral(".") ||
        name == QStringLiteral(".."))
        return QCoreApplication::translate(
            "host::PageField", "The file name is one name, without \"/\", \"\\\", \".\" or \"..\".");
    if (hasControlCharacter(name))
        return QCoreApplication::translate("host::PageField", "The file name holds a control character.");
    return {};
}

QString checkRelativeFolder(const QString& folder)
{
    if (folder.startsWith(u'/') || folder.startsWith(u'\\'))
        return QCoreApplication::translate(
            "host::PageField", "The folder is relative to the site's root: it cannot begin with \"/\".");
    for (const QString& part : folder.split(QRegularExpression(QStringLiteral("[/\\\\]")))) {
        if (part == QStringLiteral(".."))
            return QCoreApplication::translate("host::PageField",
                                               "The folder cannot leave the site with \"..\".");
    }
    if (hasControlCharacter(folder))
        return QCoreApplication::translate("host::PageField", "The folder holds a control character.");
    return {};
}

QString checkSiteAddress(const QString& address)
{
    if (address.isEmpty())
        return {};
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() ||
        (url.scheme() != QStringLiteral("http") && url.scheme() != QStringLiteral("https")) ||
        url.host().isEmpty())
        return QCoreApplication::translate(
            "host::PageField", "The site address is a full web address, such as https://example.org/.");
    return {};
}

} // namespace host
