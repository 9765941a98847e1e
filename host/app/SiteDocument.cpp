/*
 * Reads a site document from a property list, checks its whole structure and writes it back
 * together with the keys it does not know. Reading parses the file, tests the format mark and
 * fills a separate document that replaces this one only when every check has passed. Writing
 * starts from the unknown keys and lays the known ones over them, so additions by a later format
 * survive a round trip. A document that needs a newer reader can be read but is refused on
 * writing.
 */
#include "host/app/SiteDocument.h"

#include "platform/PropertyList.h"

#include <QFileInfo>
#include <QStringList>
#include <algorithm>

namespace host {
namespace {
const QString kFormat = QStringLiteral("tidewell-host site");
const QString kFormatVersionKey = QStringLiteral("formatVersion");
const QString kMinimumReaderKey = QStringLiteral("minimumReaderVersion");
// Keys listed here are handled by name; any other is carried along as unknown. A new key must be
// added here when the code starts to use it. The two version constants have to stand above this
// list, since it copies them while being initialized.
const QStringList kTopKeys = {QStringLiteral("format"), QStringLiteral("base"), QStringLiteral("pages"),
                              kFormatVersionKey, kMinimumReaderKey};
const QStringList kPageKeys = {QStringLiteral("plugin"), QStringLiteral("parameters"),
                               QStringLiteral("record")};

QVariantMap keysOtherThan(const QVariantMap& map, const QStringList& known)
{
    QVariantMap other;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!known.contains(it.key()))
            other.insert(it.key(), it.value());
    }
    return other;
}

// Text such as "3", a real number or a boolean does not count, though a QVariant would convert
// each of them to an integer.
bool isInteger(const QVariant& v)
{
    return v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int ||
           v.typeId() == QMetaType::ULongLong;
}
} // namespace

QString SiteDocument::newerReaderMessage(const QString& name) const
{
    return QStringLiteral(
               "%1 was made by a newer version of tidewell-host (it needs a reader of format %2; this "
               "one reads format %3). It is opened read-only: it can be exported, but not saved, "
               "so that nothing the newer version keeps in it is lost.")
        .arg(name)
        .arg(minimumReaderVersion)
        .arg(kFormatVersion);
}

bool SiteDocument::read(const QString& path, bool mayBeMissing, QString* error)
{
    base.clear();
    pages.clear();
    // With mayBeMissing set, a missing file is no error: the call succeeds with no base and no
    // pages.
    if (!QFileInfo::exists(path)) {
        if (mayBeMissing)
            return true;
        *error = QStringLiteral("No site document at %1.").arg(path);
        return false;
    }
    const tw::PropertyListResult parsed = tw::readPropertyListFile(path);
    if (!parsed) {
        *error = QStringLiteral("%1 is not a site document: %2").arg(path, parsed.errorDescription);
        return false;
    }
    return take(parsed.value, path, error);
}

bool SiteDocument::take(const QVariant& value, const QString& name, QString* error)
{
    // Cleared first, so that after a failure the base and pages of an earlier document are not
    // taken for those of this one.
    base.clear();
    pages.clear();
    const QVariantMap top = value.toMap();
    // Anything but a dictionary would have turned into an empty map above, so the kind of the
    // value itself is tested, which gives a fitting message.
    if (value.typeId() != QMetaType::QVariantMap) {
        *error = QStringLiteral("%1 is not a site document: its top level is not a dictionary.").arg(name);
        return false;
    }
    if (top.value(QStringLiteral("format")) != kFormat) {
        *error =
            QStringLiteral("%1 is not a site document: its \"format\" is not \"%2\".").arg(name, kFormat);
        return false;
    }
    // The whole document or nothing: a value of the wrong kind anywhere is
    // refused rather than taken in some converted form (a text taken as a
    // list would make one page of every character).
    QString fault;
    // Filled apart from this object: if page 3 is faulty, pages 1 and 2 do not end up in it.
    SiteDocument read;
    if (!readStructure(top, &read, &fault)) {
        *error = QStringLiteral("%1 is not a usable site document: %2.").arg(name, fault);
        return false;
    }
    *this = std::move(read);
    return true;
}

// Stops at the first fault and describes it as a clause that take puts into its sentence. The
// document passed in may then be half filled and must be thrown away.
bool SiteDocument::readStructure(const QVariantMap& top, SiteDocument* document, QString* fault)
{
    const auto isText = [](const QVariant& v) { return v.typeId() == QMetaType::QString; };
    const auto isDictionary = [](const QVariant& v) { return v.typeId() == QMetaType::QVariantMap; };
    for (const QString& key : {kFormatVersionKey, kMinimumReaderKey}) {
        const QVariant version = top.value(key);
        // An absent version is accepted and read as 1 below; one that is present must be a whole
        // number of at least 1.
        if (version.isValid() && (!isInteger(version) || version.toLongLong() < 1)) {
            *fault = QStringLiteral("its \"%1\" is not a version number").arg(key);
            return false;
        }
    }
    // A document from before versions were written is of the first format.
    document->formatVersion = top.value(kFormatVersionKey, 1).toLongLong();
    // A minimum above what this reader supports is no fault here: the document opens, and write
    // does the refusing.
    document->minimumReaderVersion = top.value(kMinimumReaderKey, 1).toLongLong();
    document->unknownKeys = keysOtherThan(top, kTopKeys);
    const QVariant base = top.value(QStringLiteral("base"));
    // An invalid value means the key is absent, which is allowed; the base is then empty. The
    // checks below treat their keys the same way, so a document without "pages" has none.
    if (base.isValid() && !isText(base)) {
        *fault = QStringLiteral("its \"base\" is not text");
        return false;
    }
    document->base = base.toString();
    const QVariant pages = top.value(QStringLiteral("pages"));
    if (pages.isValid() && pages.typeId() != QMetaType::QVariantList) {
        *fault = QStringLiteral("its \"pages\" is not a list");
        return false;
    }
    const QVariantList entries = pages.toList();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        // Messages count pages from 1, so entry 0 is "page 1".
        const int number = int(i + 1);
        if (!isDictionary(entries[i])) {
            *fault = QStringLiteral("page %1 is not a dictionary").arg(number);
            return false;
        }
        const QVariantMap page = entries[i].toMap();
        const QVariant plugin = page.value(QStringLiteral("plugin"));
        if (plugin.isValid() && !isText(plugin)) {
            *fault = QStringLiteral("the plug-in name of page %1 is not text").arg(number);
            return false;
        }
        const QVariant parameters = page.value(QStringLiteral("parameters"));
        if (parameters.isValid() && !isDictionary(parameters)) {
            *fault = QStringLiteral("the parameters of page %1 are not a dictionary").arg(number);
            return false;
        }
        const QVariantMap parameterMap = parameters.toMap();
        for (auto it = parameterMap.cbegin(); it != parameterMap.cend(); ++it) {
            // Parameters are taken as text throughout, so a number or list among them is refused,
            // naming both the key and the page.
            if (!isText(it.value())) {
                *fault =
                    QStringLiteral("the parameter \"%1\" of page %2 is not text").arg(it.key()).arg(number);
                return false;
            }
        }
        const QVariant record = page.value(QStringLiteral("record"));
        if (record.isValid() && !isDictionary(record)) {
            *fault = QStringLiteral("the settings of page %1 are not a dictionary").arg(number);
            return false;
        }
        Page p;
        p.parameters = parameterMap;
        // An absent record stays an invalid value, which differs from an empty dictionary: write
        // leaves the key out for the first and keeps it for the second.
        p.record = record;
        p.unknownKeys = keysOtherThan(page, kPageKeys);
        document->pages.push_back(p);
    }
    return true;
}

bool SiteDocument::write(const QString& path, QString* error) const
{
    // Refused before anything is built, so the file on disk stays as it is.
    if (needsNewerReader()) {
        *error = newerReaderMessage(path);
        return false;
    }
    QVariantList list;
    for (const Page& page : pages) {
        // The unknown keys come first and the known ones are inserted over them, so a known key
        // ends up with this document's value.
        QVariantMap entry = page.unknownKeys;
        entry.insert(QStringLiteral("plugin"), QStringLiteral("Tidewell"));
        entry.insert(QStringLiteral("parameters"), page.parameters);
        if (page.record.isValid())
            entry.insert(QStringLiteral("record"), page.record);
        list.append(entry);
    }
    QVariantMap top = unknownKeys;
    top.insert(QStringLiteral("format"), kFormat);
    // A later format's document keeps its number: what it added is kept too.
    top.insert(kFormatVersionKey, std::max(formatVersion, kFormatVersion));
    // The minimum is written back as it was read: saving raises the format number where needed,
    // but does not shut out readers that could open the document before.
    top.insert(kMinimumReaderKey, minimumReaderVersion);
    top.insert(QStringLiteral("base"), base);
    top.insert(QStringLiteral("pages"), list);
    return tw::writePropertyListFileAtomically(path, top, error);
}

QVariantMap SiteDocument::pageParameters(const Page& page, const QString& mode) const
{
    // Works on a copy, so the mode and base never get into the parameters that are saved. The mode
    // replaces a parameter of that name, and so does a base that is set; with an empty base, a
    // page's own "base" parameter remains.
    QVariantMap params = page.parameters;
    params.insert(QStringLiteral("mode"), mode);
    if (!base.isEmpty())
        params.insert(QStringLiteral("base"), base);
    return params;
}

} // namespace host
