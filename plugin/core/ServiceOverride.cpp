#include "plugin/core/ServiceOverride.h"

#include "platform/LogCategories.h"
#include "platform/PropertyList.h"
#include "protocol/Endpoints.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace tw {
namespace {

const QString kCalendarPath = QString::fromLatin1(protocol::path::calendar);

// "scheme://authority" of an address; empty when it has none.
QString originOf(const QString& address)
{
    const qsizetype scheme = address.indexOf(QStringLiteral("://"));
    if (scheme <= 0)
        return {};
    const qsizetype path = address.indexOf(u'/', scheme + 3);
    return path < 0 ? address : address.left(path);
}

} // namespace

bool isServiceBase(const QString& address)
{
    if (!address.startsWith(QStringLiteral("http://")) && !address.startsWith(QStringLiteral("https://")))
        return false;
    for (const QChar c : address)
        if (c.unicode() <= ' ' || c.unicode() >= 0x7f || c == u'"' || c == u'\'' || c == u'<' || c == u'>' ||
            c == u'\\' || c == u'?' || c == u'#')
            return false;
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty();
}

QString ServiceOverride::userServerInfoPath()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/tidewell/ServerInfo.plist");
}

ServiceOverride ServiceOverride::forBase(const QString& base)
{
    ServiceOverride chosen;
    chosen.m_base = base;
    while (chosen.m_base.endsWith(u'/'))
        chosen.m_base.chop(1);
    return chosen;
}

ServiceOverride ServiceOverride::fromUser()
{
    const QString base = qEnvironmentVariable("TIDEWELL_SERVICE_URL");
    if (!base.isEmpty()) {
        if (isServiceBase(base))
            return forBase(base);
        qCWarning(lcCore, "Tidewell ignores TIDEWELL_SERVICE_URL, which is not an http or https address.");
    }
    const QString path = userServerInfoPath();
    if (!QFileInfo::exists(path))
        return {};
    ServiceOverride chosen;
    chosen.m_serverInfo = readPropertyListDictionary(path);
    if (chosen.m_serverInfo.isEmpty()) {
        qCWarning(lcCore, "Tidewell ignores %s, which holds no service addresses.", qUtf8Printable(path));
        return {};
    }
    // The links go to the service the pages are uploaded to.
    const QString calendar = chosen.m_serverInfo.value(QStringLiteral("TWCalendarURL")).toString();
    if (calendar.endsWith(kCalendarPath) && isServiceBase(calendar.chopped(kCalendarPath.size())))
        chosen.m_base = calendar.chopped(kCalendarPath.size());
    else if (isServiceBase(originOf(calendar)))
        chosen.m_base = originOf(calendar);
    return chosen;
}

QVariantMap ServiceOverride::applyTo(const QVariantMap& bundleInfo) const
{
    QVariantMap info = bundleInfo;
    if (!m_serverInfo.isEmpty()) {
        for (auto it = m_serverInfo.cbegin(); it != m_serverInfo.cend(); ++it)
            info.insert(it.key(), it.value());
        return info;
    }
    for (auto it = info.begin(); it != info.end(); ++it)
        if (it.value().typeId() == QMetaType::QString)
            it.value() = moved(it.value().toString());
    return info;
}

QString ServiceOverride::moved(const QString& address) const
{
    const QString origin = originOf(address);
    if (m_base.isEmpty() || origin.isEmpty())
        return address;
    return m_base + address.mid(origin.size());
}

} // namespace tw
