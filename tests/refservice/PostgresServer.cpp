/*
 * Runs a throwaway PostgreSQL server for tests: initdb fills a data folder inside the object's
 * temporary directory, and a child postgres process serves it on a loopback port. Both programs go
 * through the same wrapper, which switches to the user nobody when the tests run as root. start()
 * has to succeed before newDatabase() is called, because that connects to the port start() chose.
 * Failures come back as text through the error pointer, which must not be null.
 */
#include "PostgresServer.h"

#include "support/LoopbackSocket.h"

#include <QDir>
#include <QFile>

#include <libpq-fe.h>

#include <csignal>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace tw::test {

namespace {

/// The newest PostgreSQL's programs of Debian's packages.
QString binaryFolder()
{
    QDir versions(QStringLiteral("/usr/lib/postgresql"));
    QStringList found = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // Compared as numbers, since by text "15" would come after "9" but "10" before it. A name that
    // is not a number counts as 0, so the backward walk below tries it last.
    std::sort(found.begin(), found.end(),
              [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
    // A version folder without the postgres program is passed over, so an older complete
    // installation can still be used.
    for (auto it = found.crbegin(); it != found.crend(); ++it)
        if (QFile::exists(versions.filePath(*it + "/bin/postgres")))
            return versions.filePath(*it + "/bin");
    return {};
}

// Null has two meanings: the tests are not root and need no switch, or they are root and nobody
// does not exist. unavailableReason() tells them apart by checking geteuid() again.
const passwd* serverUser()
{
    return geteuid() == 0 ? getpwnam("nobody") : nullptr;
}

} // namespace

PostgresServer::~PostgresServer()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        // SIGTERM: a "smart" shutdown waits for clients; SIGINT ends them.
        ::kill(static_cast<pid_t>(m_process->processId()), SIGINT);
        // A server still running after ten seconds is killed outright. The wait that follows lets
        // it end before the members, its folder among them, are destroyed.
        if (!m_process->waitForFinished(10000))
            m_process->kill();
        m_process->waitForFinished(2000);
    }
}

QString PostgresServer::unavailableReason()
{
    if (binaryFolder().isEmpty())
        return QStringLiteral(
            "PostgreSQL is not installed (the postgresql package; tools/setup installs it)");
    if (geteuid() == 0 && !serverUser())
        return QStringLiteral(
            "the tests run as root and there is no user \"nobody\" for PostgreSQL to run as");
    if (geteuid() == 0 && !QFile::exists(QStringLiteral("/usr/bin/setpriv")))
        return QStringLiteral("setpriv (util-linux) is missing to run PostgreSQL as \"nobody\"");
    return {};
}

// The program comes first in the returned list, so callers start first() with mid(1) as its
// arguments.
QStringList PostgresServer::asServerUser(const QString& program, const QStringList& arguments) const
{
    if (!serverUser())
        return QStringList{program} + arguments;
    // setpriv runs the program in place, so the process is the server itself.
    return QStringList{QStringLiteral("/usr/bin/setpriv"), QStringLiteral("--reuid=nobody"),
                       QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups"), program} +
           arguments;
}

bool PostgresServer::start(QString* error)
{
    const QString reason = unavailableReason();
    if (!reason.isEmpty()) {
        *error = reason;
        return false;
    }
    const QString bin = binaryFolder();
    const QString data = m_dir.filePath(QStringLiteral("data"));
    QDir().mkpath(data);
    if (const passwd* user = serverUser()) {
        // The folder and the way to it must be the server user's.
        if (::chown(m_dir.path().toUtf8().constData(), user->pw_uid, user->pw_gid) != 0 ||
            ::chown(data.toUtf8().constData(), user->pw_uid, user->pw_gid) != 0) {
            *error = QStringLiteral("cannot give the server's folder to nobody");
            return false;
        }
    }
    // The superuser made here is the one the later connections log in as, and trust authentication
    // is why their addresses carry no password.
    const QStringList init = asServerUser(bin + "/initdb", {"-D", data, "-U", "tidewell", "--auth=trust",
                                                            "-E", "UTF8", "--no-locale", "--no-sync"});
    QProcess initdb;
    initdb.setProcessChannelMode(QProcess::MergedChannels);
    initdb.setWorkingDirectory(m_dir.path());
    initdb.start(init.first(), init.mid(1));
    if (!initdb.waitForFinished(120000) || initdb.exitCode() != 0) {
        *error = "initdb failed: " + QString::fromUtf8(initdb.readAll());
        return false;
    }
    m_port = freeLoopbackPort();
    // The Unix socket goes into the temporary folder too, as the server's user may have no right
    // to write to the system's socket folder.
    const QStringList run = asServerUser(bin + "/postgres", {"-D", data, "-p", QString::number(m_port), "-k",
                                                             m_dir.path(), "-c", "listen_addresses=127.0.0.1",
                                                             "-c", "max_connections=300", "-c", "fsync=on"});
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setStandardOutputFile(m_dir.filePath(QStringLiteral("server.log")));
    m_process->setWorkingDirectory(m_dir.path());
    m_process->start(run.first(), run.mid(1));
    const std::string ping =
        "host=127.0.0.1 port=" + std::to_string(m_port) + " dbname=postgres user=tidewell";
    // Up to 300 tries with 50 ms between them give the server about 15 seconds to accept
    // connections.
    for (int i = 0; i < 300; ++i) {
        if (PQping(ping.c_str()) == PQPING_OK)
            return true;
        if (m_process->state() == QProcess::NotRunning)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    QFile log(m_dir.filePath(QStringLiteral("server.log")));
    log.open(QIODevice::ReadOnly);
    *error = "the PostgreSQL server did not start: " + QString::fromUtf8(log.readAll());
    return false;
}

std::string PostgresServer::newDatabase(QString* error)
{
    // The counter rises even when creation fails, so names run tidewell1, tidewell2 and none is
    // tried twice on this server.
    const std::string name = "tidewell" + std::to_string(++m_databases);
    const std::string admin =
        "host=127.0.0.1 port=" + std::to_string(m_port) + " dbname=postgres user=tidewell";
    PGconn* conn = PQconnectdb(admin.c_str());
    PGresult* made = PQexec(conn, ("CREATE DATABASE " + name).c_str());
    // A failed connection ends up here as well: PQexec then yields no result, and libpq reports
    // the status of a null result as a fatal error.
    const bool ok = PQresultStatus(made) == PGRES_COMMAND_OK;
    if (!ok)
        *error = QString::fromUtf8(PQerrorMessage(conn));
    // The error text belongs to the connection, so it is copied before PQfinish frees it.
    PQclear(made);
    PQfinish(conn);
    return ok ? "postgresql://tidewell@127.0.0.1:" + std::to_string(m_port) + "/" + name : std::string();
}

} // namespace tw::test
