/*
 * Gives tests temporary folders and environment changes that are undone on destruction. TempHome
 * and ScopedEnv save the old value in their initializers, before the constructor body changes it.
 */
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tw::test {

TempDir::TempDir() : m_dir(QDir::tempPath() + QStringLiteral("/tidewell-test-XXXXXX")) {}

bool TempDir::writeFile(const QString& relative, const QByteArray& contents) const
{
    const QString path = filePath(relative);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A short write counts as failure, though the file stays behind.
    return file.write(contents) == contents.size();
}

TempHome::TempHome() : m_hadHome(qEnvironmentVariableIsSet("HOME")), m_oldHome(qgetenv("HOME"))
{
    qputenv("HOME", QFile::encodeName(m_dir.path()));
}

TempHome::~TempHome()
{
    // The flag tells an empty HOME from an unset one.
    if (m_hadHome)
        qputenv("HOME", m_oldHome);
    else
        qunsetenv("HOME");
}

ScopedEnv::ScopedEnv(const char* name, const QByteArray& value)
    : m_name(name), m_wasSet(qEnvironmentVariableIsSet(name)), m_oldValue(qgetenv(name))
{
    // Only null unsets: an empty but non-null value such as QByteArray("") sets the variable to
    // empty text.
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value);
}

ScopedEnv::~ScopedEnv()
{
    if (m_wasSet)
        qputenv(m_name.constData(), m_oldValue);
    else
        qunsetenv(m_name.constData());
}

} // namespace tw::test
