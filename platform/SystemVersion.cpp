#include "platform/SystemVersion.h"

#include "platform/PropertyList.h"

#include <QFileInfo>

#include <dlfcn.h>

namespace tw {

namespace {

// The folder of the shared library that holds this code, found through the
// dynamic loader so that it does not depend on the working directory.
QString libraryFolder()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&systemVersionFilePath), &info) == 0 || !info.dli_fname)
        return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalPath();
}

} // namespace

QString systemVersionFilePath()
{
    if (qEnvironmentVariableIsSet("TIDEWELL_SYSTEM_VERSION_PLIST"))
        return qEnvironmentVariable("TIDEWELL_SYSTEM_VERSION_PLIST");
    const QString folder = libraryFolder();
    if (folder.isEmpty())
        return {};
    return folder + QStringLiteral("/SystemVersion.plist");
}

QString systemProductVersion()
{
    const QString path = systemVersionFilePath();
    if (path.isEmpty())
        return {};
    const QVariant version = readPropertyListDictionary(path).value(QStringLiteral("ProductVersion"));
    if (version.typeId() != QMetaType::QString)
        return {};
    return version.toString();
}

} // namespace tw
