#pragma once

#include "support/TempDir.h"

#include <QProcess>
#include <QString>

#include <memory>
#include <string>

namespace tw::test {

/// A real PostgreSQL server from Debian's packages, made in a temporary
/// folder with initdb and listening on 127.0.0.1 only; stopped and removed
/// when destroyed. PostgreSQL refuses to run as root: when the tests run as
/// root, the server runs as the unprivileged user "nobody", owning its folder.
class PostgresServer
{
public:
    PostgresServer() = default;
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    /// Why the server cannot run here (no packages, no unprivileged user);
    /// empty when it can.
    static QString unavailableReason();
    bool start(QString* error);
    /// A fresh, empty database on the server; its postgresql:// address.
    std::string newDatabase(QString* error);

private:
    QStringList asServerUser(const QString& program, const QStringList& arguments) const;

    TempDir m_dir;
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
    int m_databases = 0;
};

} // namespace tw::test
