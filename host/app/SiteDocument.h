#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <vector>

namespace host {

// The host's site document: an XML property list holding the site's base
// address and, for each calendar page, its page parameters and the one object
// its plug-in encoded.
class SiteDocument
{
public:
    struct Page
    {
        QVariantMap parameters; // title, location, name, filesfoldername
        QVariant record;        // what the plug-in encoded; invalid when nothing
    };

    QString base;
    std::vector<Page> pages;

    // Reads `path`; a missing file gives an empty document when `mayBeMissing`.
    bool read(const QString& path, bool mayBeMissing, QString* error);
    bool write(const QString& path, QString* error) const;

    // The parameters the host passes with each request for the page's HTML.
    QVariantMap pageParameters(const Page& page, const QString& mode) const;
};

} // namespace host
