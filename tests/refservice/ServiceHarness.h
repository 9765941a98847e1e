#pragma once

#include "support/Browser.h"
#include "support/ProgramRun.h"
#include "support/TempDir.h"

#include <httplib.h>

#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tw::test {

/// Path of the service binary built next to the tests.
QString serviceBinary();

/// Runs one tidewell-service command to its end; returns its exit status
/// (-1 when it did not run) and what it wrote.
using CommandResult = ProgramRun;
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
    bool start(QString* error, const QString& binary = serviceBinary(), const QStringList& extra = {});
    /// Keeps the data in a PostgreSQL database (a postgresql:// address)
    /// instead of the temporary folder, for this harness's commands and service.
    void useDatabase(const std::string& address) { m_database = address; }
    /// Options given to `serve` at the next start, after the listening address and data folder.
    void setServeOptions(const QStringList& options) { m_serveOptions = options; }
    /// What the service wrote on standard error since the last call.
    QString takeStandardError();
    /// Ends the process with SIGKILL, as a crash would.
    void kill();
    /// Ends the process with SIGTERM and waits for it.
    void stop();

    /// Adds an account and publishes calendars through the command line; the
    /// account with `binary`'s own command, so that another build (a baseline)
    /// stores the hash the way it reads it.
    bool addAccount(const QString& name, const QString& password, QString* error,
                    const QString& binary = serviceBinary());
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
    QStringList storeArguments() const;

    QStringList m_serveOptions;
    std::string m_database;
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

/// The plug-in's stylesheet template (or the one at `templatePath`) filled in
/// as the plug-in fills it, in its style element.
QString filledStylesheet(bool weekNumbers, const QString& accent, const QString& templatePath = {});

/// A loopback web server for one page of a site, stopped when the object dies.
/// Pages report what they measured or checked by loading "/report?..." (the
/// query is kept, in arrival order, for waitForReport).
class SiteServer
{
public:
    explicit SiteServer(std::string path = "/site/cal.html") : m_path(std::move(path))
    {
        m_server.Get(m_path, [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(m_mutex);
            response.set_header("Cache-Control", "no-store");
            response.set_content(m_html, "text/html; charset=utf-8");
        });
        // A first page on the same site that moves on to the page: what is timed
        // from there is the page in a running browser, not the browser's start.
        m_server.Get("/warm", [this](const httplib::Request&, httplib::Response& response) {
            response.set_header("Cache-Control", "no-store");
            response.set_content("<!DOCTYPE html><title>Warm</title><script>location.replace('" + m_path +
                                     "' + location.hash);</script>",
                                 "text/html; charset=utf-8");
        });
        m_server.Get("/report", [this](const httplib::Request& request, httplib::Response& response) {
            {
                std::lock_guard lock(m_mutex);
                Report report;
                for (const auto& [name, value] : request.params)
                    report[name] = value;
                m_reports.push_back(std::move(report));
            }
            m_reported.notify_all();
            response.status = 204;
        });
        // The page's headers and body leave in separate writes: without this the
        // body waits for the browser's delayed acknowledgement (about 40 ms).
        m_server.set_tcp_nodelay(true);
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
        m_reports.clear();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + m_path; }
    /// The same page reached from a first page of the site (see "/warm").
    std::string warmURL() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/warm"; }

    using Report = std::map<std::string, std::string>;
    /// Waits for the `index`-th report (from 0) since the page was set; false on timeout.
    bool waitForReport(std::size_t index, Report* report, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        if (!m_reported.wait_for(lock, timeout, [&] { return m_reports.size() > index; }))
            return false;
        *report = m_reports[index];
        return true;
    }
    void clearReports()
    {
        std::lock_guard lock(m_mutex);
        m_reports.clear();
    }

private:
    std::string m_path;
    httplib::Server m_server;
    std::mutex m_mutex;
    std::condition_variable m_reported;
    std::string m_html;
    std::vector<Report> m_reports;
    int m_port = 0;
    std::thread m_thread;
};

} // namespace tw::test
