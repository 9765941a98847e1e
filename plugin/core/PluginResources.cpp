#include "plugin/core/PluginResources.h"

#include "platform/Bundle.h"
#include "platform/PropertyList.h"
#include "plugin/core/SettingsRecord.h"

#include <QFile>

namespace tw {
namespace {

QVariantMap readTable(const Bundle& bundle, const QString& name)
{
    const QString path = bundle.pathForResource(name, QStringLiteral("plist"));
    if (path.isEmpty())
        return {};
    return readPropertyListDictionary(path);
}

QString readTemplate(const Bundle& bundle)
{
    QFile file(bundle.pathForResource(QStringLiteral("tidewell"), QStringLiteral("css")));
    if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly))
        return QString();
    // Generated CSS ends its lines with a carriage return, whatever line ends
    // the template file was saved with.
    QString text = QString::fromUtf8(file.readAll());
    // The pair goes first: "a\r\nb" becomes "a\rb", while replacing single line feeds first would
    // give "a\r\rb".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    text.replace(u'\n', u'\r');
    return text;
}

} // namespace

PluginResources PluginResources::load(const Bundle& bundle)
{
    PluginResources resources;
    resources.service = ServiceOverride::fromUser();
    resources.serverInfo = resources.service.applyTo(readTable(bundle, QStringLiteral("ServerInfo")));
    resources.weekStarts = readTable(bundle, QStringLiteral("WeekStarts"));
    resources.calendarCSS = kStyleOpen + readTemplate(bundle) + kStyleClose;
    return resources;
}

QString PluginResources::serverAddress(const QString& key) const
{
    const QVariant value = serverInfo.value(key);
    // An entry that is not text, such as a number, is not converted; it gives null text.
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

int PluginResources::weekStartForLanguage(const QString& language) const
{
    return integerValue(weekStarts.value(language));
}

} // namespace tw
