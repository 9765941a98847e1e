#pragma once

#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>
#include <memory>

namespace twtest {

// A private world for one plug-in test: a copy of the built bundle that the
// test may edit, an empty HOME, and a system version file of its own.
class PluginWorld
{
public:
    PluginWorld();
    ~PluginWorld();

    bool isValid() const { return m_valid; }
    QString bundlePath() const { return m_root.path() + QStringLiteral("/Tidewell.plugin"); }
    QString homePath() const { return m_root.path() + QStringLiteral("/home"); }
    QString preferencesPath() const
    {
        return homePath() + QStringLiteral("/Library/Preferences/com.tidewell.plist");
    }
    QString path(const QString& relative) const { return m_root.path() + u'/' + relative; }

    // Writes "ProductVersion" into the version file; a null text leaves the key out.
    void setSystemVersion(const QString& version);
    // Points the platform at a file that does not exist.
    void removeSystemVersionFile();
    // Changes one entry of the bundle copy's Info.plist.
    void setInfoEntry(const QString& key, const QVariant& value);
    void removeInfoEntry(const QString& key);
    // Replaces a resource file of the bundle copy.
    void writeResource(const QString& relativePath, const QByteArray& contents);
    // Points the bundle copy's ServerInfo.plist at a service whose address
    // is `base` ("http://127.0.0.1:PORT"), at the reference service's paths.
    void pointServerInfoAt(const QString& base);

private:
    QTemporaryDir m_root;
    bool m_valid = false;
    QByteArray m_oldHome;
    QByteArray m_oldVersionFile;
};

// Whether a secret service answers in this session (tools/test provides one).
bool secretServiceAvailable();

// Runs python3 with `script`, the file path as argv[1]; returns its standard output.
QString runPython(const QString& script, const QStringList& args, int* exitCode = nullptr);

} // namespace twtest
