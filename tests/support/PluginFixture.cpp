/*
 * Builds a throwaway home directory with its own copy of the plugin bundle, and points HOME and
 * the system version variable into it. The setters then change files in that copy, so the bundle
 * at TW_BUNDLE_DIR stays as built. Environment variables belong to the whole process, so lifetimes
 * of two worlds must not overlap out of order; the destructor puts back the values found at the
 * start. Two helpers probe the secret service and run Python scripts.
 */
#include "support/PluginFixture.h"

#include "platform/PropertyList.h"
#include "platform/SecretStore.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace twtest {
namespace {

bool copyTree(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        // Keeps the part below the source directory: from "/a/b", the entry "/a/b/c/d" leaves
        // "/c/d".
        const QString target = to + source.mid(from.size());
        if (QFileInfo(source).isDir()) {
            QDir().mkpath(target);
        } else if (!QFile::copy(source, target)) {
            // QFile::copy does not overwrite, so a file already present in the target also ends up
            // here.
            return false;
        }
    }
    return true;
}

} // namespace

PluginWorld::PluginWorld()
{
    // Both values are read before anything is changed, as the destructor writes them back even
    // when the setup stops early.
    m_oldHome = qgetenv("HOME");
    m_oldVersionFile = qgetenv("TIDEWELL_SYSTEM_VERSION_PLIST");
    if (!m_root.isValid())
        return;
    QDir().mkpath(homePath());
    qputenv("HOME", QFile::encodeName(homePath()));
    m_valid = copyTree(QStringLiteral(TW_BUNDLE_DIR), bundlePath());
    setSystemVersion(QStringLiteral("10.4.11"));
}

PluginWorld::~PluginWorld()
{
    qputenv("HOME", m_oldHome);
    // Null means that the variable was not set at all, so it is removed instead of being left
    // empty.
    if (m_oldVersionFile.isNull())
        qunsetenv("TIDEWELL_SYSTEM_VERSION_PLIST");
    else
        qputenv("TIDEWELL_SYSTEM_VERSION_PLIST", m_oldVersionFile);
}

void PluginWorld::setSystemVersion(const QString& version)
{
    QVariantMap info;
    info.insert(QStringLiteral("ProductName"), QStringLiteral("Test System"));
    // A null version leaves the entry out, while an empty but non-null one is written as an empty
    // string.
    if (!version.isNull())
        info.insert(QStringLiteral("ProductVersion"), version);
    const QString file = path(QStringLiteral("SystemVersion.plist"));
    tw::writePropertyListFileAtomically(file, info);
    qputenv("TIDEWELL_SYSTEM_VERSION_PLIST", QFile::encodeName(file));
}

void PluginWorld::removeSystemVersionFile()
{
    // Names a file that is not created here; a version file written earlier stays on disk but is
    // no longer pointed at.
    qputenv("TIDEWELL_SYSTEM_VERSION_PLIST",
            QFile::encodeName(path(QStringLiteral("no-such-version.plist"))));
}

void PluginWorld::setInfoEntry(const QString& key, const QVariant& value)
{
    const QString file = bundlePath() + QStringLiteral("/Contents/Info.plist");
    // The whole dictionary is read and written back, so the other entries survive.
    QVariantMap info = tw::readPropertyListDictionary(file);
    info.insert(key, value);
    tw::writePropertyListFileAtomically(file, info);
}

void PluginWorld::removeInfoEntry(const QString& key)
{
    const QString file = bundlePath() + QStringLiteral("/Contents/Info.plist");
    QVariantMap info = tw::readPropertyListDictionary(file);
    info.remove(key);
    tw::writePropertyListFileAtomically(file, info);
}

void PluginWorld::pointServerInfoAt(const QString& base)
{
    // Paths are appended as they are, so base should not end in a slash.
    const QVariantMap serverInfo{
        {"TWCalendarListURL", base + QStringLiteral("/service/calendars")},
        {"TWAccountURL", base + QStringLiteral("/service/account")},
        {"TWCalendarURL", base + QStringLiteral("/service/calendar")},
        {"TWRedirectURL", base + QStringLiteral("/redirect")},
    };
    writeResource(QStringLiteral("ServerInfo.plist"), tw::xmlPropertyList(serverInfo));
}

void PluginWorld::writeResource(const QString& relativePath, const QByteArray& contents)
{
    // The directory must already exist in the bundle, since opening a file does not create it.
    QFile file(bundlePath() + QStringLiteral("/Contents/Resources/") + relativePath);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(contents);
}

bool secretServiceAvailable()
{
    QByteArray probe;
    // Any other result counts as available, including that no such entry was found.
    return tw::secret::findGenericPassword("Tidewell", "probe-none", &probe) !=
           tw::secret::kServiceNotAvailable;
}

QString runPython(const QString& script, const QStringList& args, int* exitCode)
{
    QProcess python;
    python.start(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), script} + args);
    python.waitForFinished(30000);
    if (exitCode)
        *exitCode = python.exitStatus() == QProcess::NormalExit ? python.exitCode() : -1;
    // Standard output comes first and errors after it, whatever order the script wrote them in.
    return QString::fromUtf8(python.readAllStandardOutput()) +
           QString::fromUtf8(python.readAllStandardError());
}

} // namespace twtest
