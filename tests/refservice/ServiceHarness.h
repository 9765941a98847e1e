#pragma once

#include "support/TempDir.h"

#include <httplib.h>

#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tw::test {

/// Path of the service binary built next to the tests.
QString serviceBinary();

/// Runs one tidewell-service command to its end; returns its exit status
/// (-1 when it did not run) and what it wrote.
struct CommandResult
{
    int status = -1;
    QString out;
    QString err;
};
CommandResult runServiceCommand(const QStringList& arguments, const QByteArray& input = {});

/// A real tidewell-service on 127.0.0.1 with a port of its own choosing and a
/// temporary data folder, with a demo account ("demo", password "secret1")
/// and its calendars. Stopped (and the folder removed) when destroyed.
class ServiceHarness
{
public:
    ServiceHarness();
    ~ServiceHarness();
    ServiceHarness(const ServiceHarness&) = delete;
    ServiceHarness& operator=(const ServiceHarness&) = delete;

    /// Starts the service (the built one, or `binary`) on the data folder;
    /// false with a message in `error`.
    bool start(QString* error, const QString& binary = serviceBinary());
    /// Ends the process with SIGKILL, as a crash would.
    void kill();
    /// Ends the process with SIGTERM and waits for it.
    void stop();

    /// Adds an account and publishes calendars through the command line.
    bool addAccount(const QString& name, const QString& password, QString* error);
    bool publishFile(const QString& account, const QString& fileName, const QByteArray& ics, QString* error);

    int port() const { return m_port; }
    /// The running service's process id, 0 when it is not running.
    qint64 pid() const { return m_process ? m_process->processId() : 0; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    QString dataPath() const { return m_data.path(); }
    httplib::Client client() const;

private:
    TempDir m_data;
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
};

/// A form body escaped the way the plug-in escapes it: RFC 2396 escaping of
/// each value, then "=" as "%3d" and "&" as "%26".
std::string pluginFormBody(const std::map<std::string, std::string>& params);

/// The value under a key of a plist answer's top-level dictionary (texts only);
/// empty when absent.
std::string plistValue(const std::string& xml, const std::string& key);
/// True when the answer has the key.
bool plistHas(const std::string& xml, const std::string& key);

/// Every parameter of a page upload, for account demo/secret1, action "create".
std::map<std::string, std::string> pageUploadParams();

/// The digest of demo/secret1.
std::string demoDigest();

/// A loopback web server for one page of a site, stopped when the object dies.
class SiteServer
{
public:
    explicit SiteServer(std::string path = "/site/cal.html") : m_path(std::move(path))
    {
        m_server.Get(m_path, [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(m_mutex);
            response.set_content(m_html, "text/html; charset=utf-8");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~SiteServer()
    {
        m_server.stop();
        m_thread.join();
    }
    void setPage(std::string html)
    {
        std::lock_guard lock(m_mutex);
        m_html = std::move(html);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + m_path; }

private:
    std::string m_path;
    httplib::Server m_server;
    std::mutex m_mutex;
    std::string m_html;
    int m_port = 0;
    std::thread m_thread;
};

} // namespace tw::test
