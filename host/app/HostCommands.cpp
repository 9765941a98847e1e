/*
 * Prints a plug-in's details, appends a calendar page to a site document, and prints what a
 * document holds. Each verb runs straight through, returning fail() at the first error (message on
 * standard error, status 1) and 0 at the end. Adding a page needs its steps in order: check the
 * option values, open the site with its stored pages, append the plug-in object and the page, then
 * save. Showing a document reads stored data and leaves the plug-in unloaded.
 */
#include "host/app/HostCommands.h"

#include "host/app/OpenSite.h"
#include "host/app/PageLocation.h"
#include "platform/ColorArchive.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QImage>
#include <cstdio>
#include <memory>

namespace host {
namespace {

// Writes UTF-8 whatever the locale. The temporary byte array lives until fputs returns, so its
// pointer stays valid for the call.
void printLine(const QString& line, FILE* to = stdout)
{
    std::fputs(line.toUtf8().constData(), to);
    std::fputc('\n', to);
}

// Returns the exit status so that a verb can report and leave in one statement, `return
// fail(...)`.
int fail(const QString& message)
{
    printLine(QStringLiteral("tidewell-host: ") + message, stderr);
    return 1;
}

// A property-list value as one readable line.
QString describe(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Int:
    case QMetaType::LongLong:
        return QString::number(value.toLongLong());
    // QString::number keeps six significant digits by default, so 1234567.0 prints as 1.23457e+06.
    case QMetaType::Double:
        return QString::number(value.toDouble());
    // The quotes keep an empty string visible, as "", and tell the text "1" from the number 1.
    case QMetaType::QString:
        return QLatin1Char('"') + value.toString() + QLatin1Char('"');
    case QMetaType::QByteArray: {
        const QByteArray data = value.toByteArray();
        // Bytes are tried as an archived colour first; when that yields nothing, their size is
        // printed instead of their content.
        if (const auto color = tw::unarchiveColor(data))
            return QStringLiteral("colour(%1, %2, %3, %4)")
                .arg(color->red)
                .arg(color->green)
                .arg(color->blue)
                .arg(color->alpha);
        return QStringLiteral("<%1 bytes>").arg(data.size());
    }
    case QMetaType::QVariantList: {
        QStringList items;
        // Items go through describe() again, so nested lists work: a list of 1 and "a" prints as
        // [1, "a"].
        for (const QVariant& item : value.toList())
            items.append(describe(item));
        return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    case QMetaType::QDateTime:
        return value.toDateTime().toString(Qt::ISODate);
    // Types without a case above show their type name; a map inside a list prints as
    // <QVariantMap>.
    default:
        return QStringLiteral("<%1>").arg(QString::fromLatin1(value.typeName()));
    }
}

// The options of `new` that set a page's text values.
constexpr const char* kNewPageOptions[] = {"--base", "--title", "--location", "--name", "--files-folder"};

// Looks up a value in the flat name, value, name, value list; the first occurrence of a name wins.
// With {"--title", "News"}, "--title" is at 0 and the value at 1 is returned. A name at the very
// end has no value and gives the fallback, while an empty value that was given is returned as it
// is.
QString optionValue(const QStringList& options, const QString& name, const QString& fallback)
{
    const qsizetype at = options.indexOf(name);
    return at >= 0 && at + 1 < options.size() ? options.at(at + 1) : fallback;
}

} // namespace

int runInfo(const QString& bundlePath)
{
    PluginLoader loader;
    QString error;
    if (!loader.load(bundlePath, &error))
        return fail(error);
    HostPluginClass* cls = loader.pluginClass();
    const QImage icon = cls->pluginIcon();
    printLine(QStringLiteral("name: ") + cls->pluginName());
    printLine(QStringLiteral("author: ") + cls->pluginAuthor());
    printLine(QStringLiteral("description: ") + cls->pluginDescription());
    // A null image is reported as "none" instead of as a size of 0x0.
    printLine(icon.isNull() ? QStringLiteral("icon: none")
                            : QStringLiteral("icon: %1x%2").arg(icon.width()).arg(icon.height()));
    printLine(QStringLiteral("bundle: ") + loader.bundlePath());
    return 0;
}

int runNew(const QString& bundlePath, const QString& documentPath, const QStringList& options)
{
    // A value with control or text-direction characters is refused before
    // anything is opened or written: the document would not keep it as given
    // (a property list holds no control characters) and printed lists would
    // break or turn around at it. Where a page goes is the export's to judge,
    // as for a document written by any other means.
    for (const char* option : kNewPageOptions) {
        // The same lookup as optionValue(), so the value checked here is the one stored further
        // down.
        const qsizetype at = options.indexOf(QLatin1String(option));
        if (at >= 0 && at + 1 < options.size() && holdsControlOrOverride(options.at(at + 1)))
            return fail(QStringLiteral("%1: %2").arg(
                QLatin1String(option),
                QCoreApplication::translate("host::PageField",
                                            "A name cannot hold control or text-direction characters.")));
    }
    // Saving a document encodes every page again, the new one last, so the
    // preferences end up holding the new page's settings.
    OpenSite site;
    QString error;
    // The first `true` lets a missing document start as an empty site. The second opens the stored
    // pages, because saveSite() pairs plugins[i] with pages[i]: with the old objects left out, the
    // new page's settings would land in the first page's record.
    if (!openSite(site, bundlePath, documentPath, true, true, &error))
        return fail(error);
    SiteDocument& document = site.document;
    // Without --base the document's own address is the fallback, so adding a page does not clear
    // it.
    document.base = optionValue(options, QStringLiteral("--base"), document.base);
    SiteDocument::Page page;
    page.parameters.insert(QStringLiteral("title"),
                           optionValue(options, QStringLiteral("--title"), QStringLiteral("Calendar")));
    page.parameters.insert(QStringLiteral("location"),
                           optionValue(options, QStringLiteral("--location"), QString()));
    page.parameters.insert(QStringLiteral("name"),
                           optionValue(options, QStringLiteral("--name"), QStringLiteral("calendar.html")));
    page.parameters.insert(
        QStringLiteral("filesfoldername"),
        optionValue(options, QStringLiteral("--files-folder"), QStringLiteral("calendar_files")));

    // The object goes to the end of `plugins` and the page to the end of `pages`, which keeps
    // their indexes equal. A failed creation returns before the document is written.
    site.plugins.push_back(site.loader.newPage());
    if (!site.plugins.back())
        return fail(QStringLiteral("the plug-in could not create a page"));
    // The page is copied in, so `page` can still supply the name for the message below. Its
    // settings record is filled by saveSite().
    document.pages.push_back(page);
    if (!saveSite(site, documentPath, &error))
        return fail(QStringLiteral("could not save %1: %2").arg(documentPath, error));
    // Counts the pages after the addition, so the first page of a new site reports "1 page".
    const size_t count = document.pages.size();
    printLine(QStringLiteral("%1: added calendar page %2 (%3 %4)")
                  .arg(documentPath, page.parameters.value(QStringLiteral("name")).toString())
                  .arg(count)
                  .arg(count == 1 ? QStringLiteral("page") : QStringLiteral("pages")));
    return 0;
}

int runShow(const QString& bundlePath, const QString& documentPath)
{
    Q_UNUSED(bundlePath);
    SiteDocument document;
    QString error;
    // `false` makes a missing document an error here, unlike in runNew().
    if (!document.read(documentPath, false, &error))
        return fail(error);
    printLine(QStringLiteral("site %1, base %2, %3 calendar page(s)")
                  .arg(documentPath, describe(document.base))
                  .arg(document.pages.size()));
    int n = 0;
    for (const SiteDocument::Page& page : document.pages) {
        printLine(QStringLiteral("page %1").arg(++n));
        const QVariantMap params = document.pageParameters(page, QStringLiteral("export"));
        for (auto it = params.constBegin(); it != params.constEnd(); ++it)
            printLine(QStringLiteral("  parameter %1 = %2").arg(it.key(), describe(it.value())));
        // The type is tested because toMap() on anything but a map would give an empty map, and
        // the page would look as if it had an empty record. The loop then goes on to the next
        // page.
        if (page.record.typeId() != QMetaType::QVariantMap) {
            printLine(QStringLiteral("  no settings stored"));
            continue;
        }
        const QVariantMap record = page.record.toMap();
        for (auto it = record.constBegin(); it != record.constEnd(); ++it)
            printLine(QStringLiteral("  setting %1 = %2").arg(it.key(), describe(it.value())));
    }
    return 0;
}

} // namespace host
