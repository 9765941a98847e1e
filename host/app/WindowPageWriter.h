#pragma once

#include "host/app/WindowExportRun.h"

namespace host {

// Writes one page of the window's document into `folder` the way the export
// verb does (its folder, files and HTML file), with the page's own object.
WindowExportRun::Outcome writeWindowPage(HostAbstractPlugin& plugin, const PageParameters& parameters,
                                         const QString& folder);

} // namespace host
