#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace tw::test {

// A temporary folder, removed with everything in it when the object dies.
class TempDir
{
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& relative) const { return m_dir.filePath(relative); }

    // Writes `contents` to `relative`, creating the folders on the way.
    bool writeFile(const QString& relative, const QByteArray& contents) const;

private:
    QTemporaryDir m_dir;
};

// An empty temporary folder set as HOME while the object lives; the previous
// HOME (or its absence) comes back afterwards.
class TempHome
{
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& relative) const { return m_dir.filePath(relative); }
    bool writeFile(const QString& relative, const QByteArray& contents) const
    {
        return m_dir.writeFile(relative, contents);
    }

private:
    TempDir m_dir;
    bool m_hadHome = false;
    QByteArray m_oldHome;
};

// Sets (or with a null value, unsets) one environment variable while the
// object lives.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const QByteArray& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    QByteArray m_name;
    bool m_wasSet = false;
    QByteArray m_oldValue;
};

} // namespace tw::test
