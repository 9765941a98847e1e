/*
 * Runs a private nginx as a child process for a test. Starting it goes through fixed steps: write
 * the configuration, let nginx check it, launch it, then poll the given ports until they accept.
 * Each step that fails fills the caller's error text and ends the start. Stopping asks nginx to
 * end before killing it, and destruction does the same.
 */
#include "support/NginxServer.h"

#include "support/LoopbackSocket.h"
#include "support/ProgramRun.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

#include <chrono>
#include <thread>

namespace tw::test {

namespace {

const QString kNginx = QStringLiteral("/usr/sbin/nginx");

bool allAccept(const QList<int>& ports)
{
    for (int port : ports)
        if (!loopbackAccepts(port))
            return false;
    return true;
}

} // namespace

NginxServer::~NginxServer()
{
    stop();
}

void NginxServer::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        // After a kill this second wait collects the dead process; when the first wait succeeded
        // it returns at once.
        m_process.waitForFinished(2000);
    }
}

bool NginxServer::isInstalled()
{
    return QFile::exists(kNginx);
}

bool NginxServer::start(const Settings& settings, QString* error)
{
    const QString folder = settings.folder;
    // nginx creates the last folder of each temporary path but not its parents, so "temp" must
    // exist beforehand.
    QDir().mkpath(folder + QStringLiteral("/temp"));
    // As root, nginx's workers would otherwise run as a user who cannot read the test's folder.
    const QString conf =
        QStringLiteral("daemon off;\nworker_processes %2;\npid %1/nginx.pid;\nerror_log %1/error.log;\n%3"
                       "events { worker_connections %4; }\n"
                       "http {\n client_body_temp_path %1/temp/body; proxy_temp_path %1/temp/proxy;\n"
                       " fastcgi_temp_path %1/temp/fastcgi; uwsgi_temp_path %1/temp/uwsgi;"
                       " scgi_temp_path %1/temp/scgi;\n")
            .arg(folder, settings.workers, geteuid() == 0 ? QStringLiteral("user root;\n") : QString(),
                 QString::number(settings.connections)) +
        settings.http + QStringLiteral("\n}\n");
    // The caller's http text was joined on after arg() had run, so a "%1" inside it stays as
    // written. The size check below needs bytes, not characters: an "é" in the folder name counts
    // as two.
    const QByteArray bytes = conf.toUtf8();
    QFile file(folder + QStringLiteral("/nginx.conf"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        *error = QStringLiteral("cannot write the nginx configuration");
        return false;
    }
    // Closing flushes the buffered text, which nginx reads by name in the next step.
    file.close();
    const QStringList arguments{QStringLiteral("-p"), folder, QStringLiteral("-c"), file.fileName()};
    const ProgramRun check = runProgram(kNginx, QStringList{QStringLiteral("-t")} + arguments);
    if (check.status != 0) {
        *error = "nginx refuses the configuration: " + check.err;
        return false;
    }
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(kNginx, arguments);
    // Up to 100 rounds with 50 ms pauses give nginx about 5 seconds. An empty port list counts as
    // accepting, so nothing is waited for then.
    for (int i = 0; i < 100 && !allAccept(settings.ports); ++i) {
        if (m_process.state() == QProcess::NotRunning) {
            *error = "nginx stopped: " + QString::fromUtf8(m_process.readAll());
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The loop also ends when its rounds run out, so the ports are asked once more. On failure the
    // process is left to stop() or the destructor.
    if (!allAccept(settings.ports)) {
        *error = QStringLiteral("nginx does not listen");
        return false;
    }
    return true;
}

} // namespace tw::test
