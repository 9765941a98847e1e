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
    // A document with a value of the wrong kind anywhere in its structure is
    // refused whole, with `error` naming the fault; the document stays empty.
    bool read(const QString& path, bool mayBeMissing, QString* error);
    // The same checks for a property-list value read elsewhere; `name` is
    // the document's name in the error.
    bool take(const QVariant& value, const QString& name, QString* error);
    bool write(const QString& path, QString* error) const;

    // The parameters the host passes with each request for the page's HTML.
    QVariantMap pageParameters(const Page& page, const QString& mode) const;

private:
    static bool readStructure(const QVariantMap& top, SiteDocument* document, QString* fault);
};

} // namespace host
