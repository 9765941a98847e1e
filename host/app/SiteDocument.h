#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <vector>

namespace host {

// The extension of site documents (any other name opens and saves as well).
inline constexpr char kSiteDocumentSuffix[] = "tidewell";

// The host's site document: an XML property list holding the site's base
// address and, for each calendar page, its page parameters and the one object
// its plug-in encoded. It says which format version wrote it and which
// reader version it needs at least; keys a later version added are kept as
// read and written back, at the top and in each page.
class SiteDocument
{
public:
    // The format this version reads and writes.
    static constexpr qint64 kFormatVersion = 1;

    struct Page
    {
        QVariantMap parameters;  // title, location, name, filesfoldername
        QVariant record;         // what the plug-in encoded; invalid when nothing
        QVariantMap unknownKeys; // keys of the page entry this version does not know
    };

    QString base;
    std::vector<Page> pages;
    QVariantMap unknownKeys; // top-level keys this version does not know
    qint64 formatVersion = kFormatVersion;
    qint64 minimumReaderVersion = 1; // the oldest reader that may change the document

    // Written by a later version that older readers must not change: the
    // document can be read and exported, never written by this version.
    bool needsNewerReader() const { return minimumReaderVersion > kFormatVersion; }
    QString newerReaderMessage(const QString& name) const;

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
