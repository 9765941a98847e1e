/*
 * Opens a plug-in bundle's shared module, checks that it was built for this host's interface
 * version and obtains its class object, from which new pages are then made. Loading runs through
 * steps that each depend on the one before, and the first failure ends it with a text in the
 * caller's error. Until a load has got as far as the class entry, asking for a page gives null.
 */
#include "host/app/PluginLoader.h"

#include "platform/LogCategories.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFileInfo>
#include <dlfcn.h>

namespace host {

// The module stays mapped after the loader goes, since Qt may still hold
// pointers into it (meta-objects, atexit hooks).
PluginLoader::~PluginLoader() = default;

bool PluginLoader::load(const QString& bundlePath, QString* error)
{
    // The class is handed this absolute path, so a later change of the working directory does not
    // alter what it points to.
    const QString bundle = QFileInfo(bundlePath).absoluteFilePath();
    const QVariantMap info = tw::readPropertyListDictionary(bundle + QStringLiteral("/Contents/Info.plist"));
    QString executable = info.value(QStringLiteral("CFBundleExecutable")).toString();
    // Without a name in the property list the bundle's own is used: "/x/Foo.bundle" leads to
    // "Foo.so".
    if (executable.isEmpty())
        executable = QFileInfo(bundle).completeBaseName() + QStringLiteral(".so");
    const QString modulePath = bundle + QStringLiteral("/Contents/Linux/") + executable;
    if (!QFileInfo::exists(modulePath)) {
        *error = QStringLiteral("No plug-in module at %1 (is %2 a plug-in bundle?)").arg(modulePath, bundle);
        return false;
    }
    // RTLD_NOW makes a module with unresolved functions fail here, not at its first call into one;
    // RTLD_LOCAL keeps its symbols from resolving those of libraries loaded later.
    m_handle = ::dlopen(QFile::encodeName(modulePath).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        *error = QStringLiteral("The plug-in module could not be loaded: %1")
                     .arg(QString::fromLocal8Bit(::dlerror()));
        return false;
    }
    // The version is asked for before the class entry, so that no class object from a mismatched
    // module is used.
    auto version = reinterpret_cast<HostPluginInterfaceVersionFunction>(
        ::dlsym(m_handle, kHostPluginInterfaceVersionName));
    if (!version) {
        *error = QStringLiteral("%1 does not say which plug-in interface it was built for; this host needs "
                                "version %2. Rebuild or reinstall the plug-in.")
                     .arg(modulePath)
                     .arg(kHostPluginInterfaceVersion);
        return false;
    }
    // Only an equal number passes; a newer module is refused just like an older one.
    if (const int built = version(); built != kHostPluginInterfaceVersion) {
        *error = QStringLiteral("%1 was built for plug-in interface version %2; this host needs version %3. "
                                "Rebuild or reinstall the plug-in.")
                     .arg(modulePath)
                     .arg(built)
                     .arg(kHostPluginInterfaceVersion);
        return false;
    }
    auto entry = reinterpret_cast<HostPluginClassEntryFunction>(::dlsym(m_handle, kHostPluginClassEntryName));
    // One message covers both a missing entry symbol and an entry that returns null.
    if (!entry || !(m_class = entry())) {
        *error = QStringLiteral("%1 has no plug-in class entry.").arg(modulePath);
        return false;
    }
    m_bundlePath = bundle;
    m_class->initializeClass(bundle);
    qCDebug(tw::lcHost, "Loaded the plug-in module %s (interface version %d)", qUtf8Printable(modulePath),
            kHostPluginInterfaceVersion);
    return true;
}

std::unique_ptr<HostAbstractPlugin> PluginLoader::newPage()
{
    if (!m_class)
        return nullptr;
    if (!m_askedForAvailable) {
        // Set before asking, so an empty offer counts too: that call returns null, and the next
        // one goes to createPlugin.
        m_askedForAvailable = true;
        std::vector<HostAbstractPlugin*> offered = m_class->pluginsAvailable();
        std::unique_ptr<HostAbstractPlugin> first(offered.empty() ? nullptr : offered.front());
        // The offered objects belong to the host. Of three, the first goes to the caller and the
        // other two are deleted here.
        for (size_t i = 1; i < offered.size(); ++i)
            delete offered[i];
        return first;
    }
    return std::unique_ptr<HostAbstractPlugin>(m_class->createPlugin());
}

} // namespace host
