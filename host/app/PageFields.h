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

// The rules an export applies to where a page goes: the file name is one
// plain name, the folder and the files folder stay inside the export folder.
QString checkPageFileName(const QString& name);
QString checkRelativeFolder(const QString& folder);
QString checkSiteAddress(const QString& address);

} // namespace host
