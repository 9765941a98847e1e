#pragma once

#include "host/app/PluginLoader.h"
#include "host/app/SiteDocument.h"

#include <memory>
#include <vector>

namespace host {

// A site document with the plug-in loaded and, once opened, one plug-in
// object per page (plugins[i] stands for document.pages[i]).
struct OpenSite
{
    SiteDocument document;
    PluginLoader loader;
    std::vector<std::unique_ptr<HostAbstractPlugin>> plugins;
};

// Reads the document and loads the plug-in bundle; with `openPages`, also
// makes each page's object from its stored record. A missing document is an
// empty site when `mayBeMissing`. Pages are opened to be changed: a document
// that needs a newer reader is then refused with the reason.
bool openSite(OpenSite& site, const QString& bundlePath, const QString& documentPath, bool mayBeMissing,
              bool openPages, QString* error);

// Has each page's object encode itself into the document, then writes it.
bool saveSite(OpenSite& site, const QString& documentPath, QString* error);

} // namespace host
