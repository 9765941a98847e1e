#include "host/app/SiteDocument.h"

#include "platform/PropertyList.h"

#include <QFileInfo>

namespace host {
namespace {
const QString kFormat = QStringLiteral("tidewell-host site");
}

bool SiteDocument::read(const QString& path, bool mayBeMissing, QString* error)
{
    base.clear();
    pages.clear();
    if (!QFileInfo::exists(path)) {
        if (mayBeMissing)
            return true;
        *error = QStringLiteral("No site document at %1.").arg(path);
        return false;
    }
    const tw::PropertyListResult parsed = tw::readPropertyListFile(path);
    const QVariantMap top = parsed.value.toMap();
    if (!parsed || parsed.value.typeId() != QMetaType::QVariantMap ||
        top.value(QStringLiteral("format")) != kFormat) {
        *error = QStringLiteral("%1 is not a site document.").arg(path);
        return false;
    }
    base = top.value(QStringLiteral("base")).toString();
    for (const QVariant& entry : top.value(QStringLiteral("pages")).toList()) {
        const QVariantMap page = entry.toMap();
        Page p;
        p.parameters = page.value(QStringLiteral("parameters")).toMap();
        if (page.contains(QStringLiteral("record")))
            p.record = page.value(QStringLiteral("record"));
        pages.push_back(p);
    }
    return true;
}

bool SiteDocument::write(const QString& path, QString* error) const
{
    QVariantList list;
    for (const Page& page : pages) {
        QVariantMap entry;
        entry.insert(QStringLiteral("plugin"), QStringLiteral("Tidewell"));
        entry.insert(QStringLiteral("parameters"), page.parameters);
        if (page.record.isValid())
            entry.insert(QStringLiteral("record"), page.record);
        list.append(entry);
    }
    QVariantMap top;
    top.insert(QStringLiteral("format"), kFormat);
    top.insert(QStringLiteral("base"), base);
    top.insert(QStringLiteral("pages"), list);
    return tw::writePropertyListFileAtomically(path, top, error);
}

QVariantMap SiteDocument::pageParameters(const Page& page, const QString& mode) const
{
    QVariantMap params = page.parameters;
    params.insert(QStringLiteral("mode"), mode);
    if (!base.isEmpty())
        params.insert(QStringLiteral("base"), base);
    return params;
}

} // namespace host
