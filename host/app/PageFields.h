#pragma once

#include <QCoreApplication>
#include <QString>
#include <span>

namespace host {

// The page's own settings the window edits: the host page parameters that go
// with every request for the page's HTML. One row per field; the form, the
// document and the checks all read this table.
struct PageField
{
    const char* key;   // the parameter ("base" is the site's, shared by its pages)
    const char* label; // the form's label, translated in the "host::PageField" context
    const char* hint;  // placeholder text
    bool siteWide;     // stored in the document, not in the page
    // An empty text when `value` may be stored; otherwise why not, translated.
    QString (*check)(const QString& value);
};

std::span<const PageField> pageFields();
const PageField* pageField(const QString& key);

// Where a page goes is checked by the export's own rule (PageLocation): the
// file name is one plain name, the folder stays inside the site, the files
// folder inside the page's folder. A site address, when given, is a full
// web address.
QString checkPageFileName(const QString& name);
QString checkPageFolder(const QString& folder);
QString checkFilesFolder(const QString& folder);
QString checkSiteAddress(const QString& address);

} // namespace host
