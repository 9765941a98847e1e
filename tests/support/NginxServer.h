#pragma once

#include <QList>
#include <QProcess>
#include <QString>

namespace tw::test {

// nginx from Debian's package, in the foreground, with its configuration,
// pid file, logs and temporary files in a folder of the caller's; stopped
// when destroyed.
class NginxServer
{
public:
    NginxServer() = default;
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    static bool isInstalled();

    struct Settings
    {
        QString folder;
        QString workers = QStringLiteral("1"); // worker_processes: a number or "auto"
        int connections = 256;                 // worker_connections
        QString http;                          // what the http block holds besides the temporary paths
        QList<int> ports;                      // the loopback ports it listens on
    };

    // Writes nginx.conf into the folder, has nginx check it, starts nginx and
    // waits until each of the ports accepts; false with the reason in `error`.
    bool start(const Settings& settings, QString* error);
    void stop();

private:
    QProcess m_process;
};

} // namespace tw::test
