/*
 * Holds the one class object of the module and gives the host its texts, icon and pages.
 * initializeClass has to run first, since new pages need the bundle. Until then createPlugin gives
 * null, pluginsAvailable an empty list, and the name and description fall back to their keys.
 */
#include "plugin/TidewellClass.h"

#include "host/sdk/HostApplication.h"
#include "plugin/Tidewell.h"

namespace tw {

TidewellClass& TidewellClass::shared()
{
    static TidewellClass instance;
    return instance;
}

bool TidewellClass::initializeClass(const QString& bundlePath)
{
    // A second call changes nothing, so pointers handed out by pluginBundle stay valid.
    if (m_bundle)
        return false;
    m_bundle.emplace(bundlePath);
    return true;
}

std::vector<host::HostAbstractPlugin*> TidewellClass::pluginsAvailable()
{
    host::HostAbstractPlugin* first = createPlugin();
    if (!first)
        return {};
    return {first};
}

QString TidewellClass::pluginName()
{
    return m_bundle ? m_bundle->localizedString(QStringLiteral("PluginName")) : QStringLiteral("PluginName");
}

QString TidewellClass::pluginAuthor()
{
    return QStringLiteral("Quorvel");
}

QString TidewellClass::pluginDescription()
{
    return m_bundle ? m_bundle->localizedString(QStringLiteral("PluginDescription"))
                    : QStringLiteral("PluginDescription");
}

QImage TidewellClass::pluginIcon()
{
    if (!m_bundle)
        return QImage();
    // The host's major version is the first character of its get-info text;
    // hosts from version 4 on show the large icon.
    const QString info =
        host::HostApplication::mainBundleInfo().value(QStringLiteral("CFBundleGetInfoString")).toString();
    // Text that is empty or does not begin with a digit counts as version 0 and so gets the small
    // icon.
    const int hostMajor = !info.isEmpty() && info.at(0).isDigit() ? info.at(0).digitValue() : 0;
    if (hostMajor > 3) {
        QImage image(m_bundle->pathForResource(QStringLiteral("Tidewell"), QStringLiteral("png")));
        return image.isNull() ? image
                              : image.scaled(128, 128, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return QImage(m_bundle->pathForResource(QStringLiteral("plugin_icon"), QStringLiteral("png")));
}

host::HostAbstractPlugin* TidewellClass::createPlugin()
{
    if (!m_bundle)
        return nullptr;
    // The class keeps no pointer to the new page, so its lifetime is up to the caller.
    return new Tidewell(*this);
}

host::HostAbstractPlugin* TidewellClass::createPluginWithCoder(const host::HostCoder& coder)
{
    return Tidewell::initWithCoder(*this, coder);
}

} // namespace tw
