#include "host/app/OpenSite.h"

namespace host {

bool openSite(OpenSite& site, const QString& bundlePath, const QString& documentPath, bool mayBeMissing,
              bool openPages, QString* error)
{
    if (!site.document.read(documentPath, mayBeMissing, error) || !site.loader.load(bundlePath, error))
        return false;
    if (!openPages)
        return true;
    // Pages are opened to be changed and saved: a document that needs a
    // newer reader is refused before anything is done to it.
    if (site.document.needsNewerReader()) {
        *error = site.document.newerReaderMessage(documentPath);
        return false;
    }
    for (const SiteDocument::Page& page : site.document.pages) {
        site.plugins.emplace_back(site.loader.pluginClass()->createPluginWithCoder(HostCoder(page.record)));
        if (!site.plugins.back()) {
            *error = QStringLiteral("a page of %1 could not be opened").arg(documentPath);
            return false;
        }
    }
    return true;
}

bool saveSite(OpenSite& site, const QString& documentPath, QString* error)
{
    // Refused before the pages encode themselves: encoding also writes the
    // plug-in's preferences.
    if (site.document.needsNewerReader()) {
        *error = site.document.newerReaderMessage(documentPath);
        return false;
    }
    for (size_t i = 0; i < site.plugins.size(); ++i) {
        HostCoder coder;
        site.plugins[i]->encodeWithCoder(coder);
        site.document.pages[i].record = coder.storedObject();
    }
    return site.document.write(documentPath, error);
}

} // namespace host
