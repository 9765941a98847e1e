/*
 * Runs the real service binary as a child process for tests and builds the requests and expected
 * texts they compare. One set of store arguments goes to `serve`, `adduser` and `publish` alike,
 * so the commands and the running service work on the same data. start() must succeed before
 * client() is of use, because the port is learned from what the service prints. The free functions
 * at the end keep no state: they escape form bodies, read plist answers and supply the demo
 * account's page upload.
 */
#include "ServiceHarness.h"

#include "refservice/Crypto.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace tw::test {

// The variable is read at each call, and an empty value counts as unset.
QString serviceBinary()
{
    // TW_SERVICE_BINARY runs another build of the service (benchmarks compare builds).
    if (const char* other = std::getenv("TW_SERVICE_BINARY"); other && *other)
        return QString::fromLocal8Bit(other);
    return QStringLiteral(TW_BINARY_DIR "/bin/tidewell-service");
}

CommandResult runServiceCommand(const QStringList& arguments, const QByteArray& input)
{
    return runProgram(serviceBinary(), arguments, input, 15000);
}

ServiceHarness::ServiceHarness() = default;

ServiceHarness::~ServiceHarness()
{
    // Without this, QProcess's own destructor would kill the service outright instead of letting
    // it end on SIGTERM.
    stop();
}

bool ServiceHarness::start(QString* error, const QString& binary, const QStringList& extra)
{
    // A second start() replaces the running service but leaves the store alone, so a test can
    // restart on the same data.
    stop();
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    // Port 0 lets the system pick a free port, so harnesses running side by side don't collide.
    // `extra` comes last on the command line, after the options kept from setServeOptions().
    m_process->start(binary, QStringList{"serve", "--listen", "127.0.0.1:0"} + storeArguments() +
                                 m_serveOptions + extra);
    if (!m_process->waitForStarted(5000)) {
        *error = "cannot start " + binary + ": " + m_process->errorString();
        return false;
    }
    // The service names its address on its first line.
    QByteArray line;
    // Output can arrive in pieces, so they are gathered until a line is complete. The 10 seconds
    // apply to each wait, not to the whole loop.
    while (!line.contains('\n')) {
        if (!m_process->waitForReadyRead(10000)) {
            *error = "the service did not say where it listens: " +
                     QString::fromUtf8(m_process->readAllStandardError());
            // The process stays in m_process after this failure; the next start(), stop() or the
            // destructor ends it.
            return false;
        }
        line += m_process->readAllStandardOutput();
    }
    auto match =
        QRegularExpression("^listening on http://127\\.0\\.0\\.1:(\\d+)\\n").match(QString::fromUtf8(line));
    if (!match.hasMatch()) {
        *error = "unexpected first line: " + QString::fromUtf8(line);
        return false;
    }
    m_port = match.captured(1).toInt();
    return true;
}

// A database address, once set, wins over the temporary folder.
QStringList ServiceHarness::storeArguments() const
{
    if (!m_database.empty())
        return {"--database", QString::fromStdString(m_database)};
    return {"--data", m_data.path()};
}

QString ServiceHarness::takeStandardError()
{
    if (!m_process)
        return {};
    m_process->waitForReadyRead(100);
    return QString::fromUtf8(m_process->readAllStandardError());
}

// Gives the service no chance to tidy up. The store stays as it was at that moment, and a later
// start() runs on it.
void ServiceHarness::kill()
{
    if (!m_process)
        return;
    ::kill(static_cast<pid_t>(m_process->processId()), SIGKILL);
    m_process->waitForFinished(5000);
    m_process.reset();
}

// Does nothing without a process, so it may be called repeatedly. A service that ignores SIGTERM
// for 5 seconds is killed.
void ServiceHarness::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(2000);
        }
    }
    m_process.reset();
}

// Works on the store directly, so the service need not be running. The password goes in as a line
// on standard input, not as an argument.
bool ServiceHarness::addAccount(const QString& name, const QString& password, QString* error,
                                const QString& binary)
{
    CommandResult r =
        runProgram(binary, QStringList{"adduser", name} + storeArguments(), password.toUtf8() + "\n", 15000);
    if (r.status != 0) {
        *error = "adduser failed: " + r.err;
        return false;
    }
    return true;
}

// The calendar passes through a file under the harness's folder, even when a database holds the
// data. Unlike addAccount(), this uses serviceBinary() whatever build was started.
bool ServiceHarness::publishFile(const QString& account, const QString& fileName, const QByteArray& ics,
                                 QString* error)
{
    QString path = m_data.filePath("upload/" + fileName);
    if (!m_data.writeFile("upload/" + fileName, ics)) {
        *error = "cannot write " + path;
        return false;
    }
    CommandResult r = runServiceCommand(QStringList{"publish", account, path} + storeArguments());
    // Removed before the status is checked, so a failed publish leaves no file behind either.
    QFile::remove(path);
    if (r.status != 0) {
        *error = "publish failed: " + r.err;
        return false;
    }
    return true;
}

// Each call makes a separate client for the port of the last successful start().
httplib::Client ServiceHarness::client() const
{
    httplib::Client client("127.0.0.1", m_port);
    client.set_connection_timeout(5, 0);
    client.set_read_timeout(15, 0);
    return client;
}

// Pairs come out in the map's key order, and names are written unescaped, so they must need no
// escaping.
std::string pluginFormBody(const std::map<std::string, std::string>& params)
{
    static const std::string kept = "-_.!~*'();/?:@&=+$,";
    static const char digits[] = "0123456789ABCDEF";
    std::string body;
    for (const auto& [name, value] : params) {
        std::string escaped;
        // The unsigned type keeps bytes above 127 valid for isalnum and as digit indexes. A "%"
        // already in a value is escaped too: 0x25 gives digits 2 and 5, so "my%20page" becomes
        // "my%2520page".
        for (unsigned char c : value) {
            if (std::isalnum(c) || kept.find(static_cast<char>(c)) != std::string::npos) {
                escaped.push_back(static_cast<char>(c));
            } else {
                escaped.push_back('%');
                escaped.push_back(digits[c >> 4]);
                escaped.push_back(digits[c & 15]);
            }
        }
        // The first pass keeps "=" and "&", which would otherwise split the body wrongly:
        // "cat=sport&year=2008" leaves here as "cat%3dsport%26year%3d2008".
        std::string twice;
        for (char c : escaped) {
            if (c == '=')
                twice += "%3d";
            else if (c == '&')
                twice += "%26";
            else
                twice.push_back(c);
        }
        if (!body.empty())
            body += '&';
        body += name + "=" + twice;
    }
    return body;
}

// A plain text search, not an XML parser: entities in the value come back still escaped.
std::string plistValue(const std::string& xml, const std::string& key)
{
    std::string marker = "<key>" + key + "</key>";
    auto at = xml.find(marker);
    if (at == std::string::npos)
        return {};
    auto open = xml.find("<string>", at);
    auto close = xml.find("</string>", open);
    if (open == std::string::npos || close == std::string::npos)
        return {};
    // 8 is the length of "<string>": with the tag at 100 and its end tag at 111, the 3 characters
    // from 108 are returned.
    return xml.substr(open + 8, close - open - 8);
}

bool plistHas(const std::string& xml, const std::string& key)
{
    return xml.find("<key>" + key + "</key>") != std::string::npos;
}

std::string demoDigest()
{
    return refservice::credentialDigest("demo", "secret1");
}

QString filledStylesheet(bool weekNumbers, const QString& accent, const QString& templatePath)
{
    QFile file(templatePath.isEmpty() ? QStringLiteral(TW_SOURCE_DIR "/plugin/resources/tidewell.css")
                                      : templatePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString css = QString::fromUtf8(file.readAll());
    // Pairs must go first; replacing "\n" first would turn each "\r\n" into two line ends.
    css.replace("\r\n", "\r");
    css.replace('\n', '\r');
    css.replace("%weekHeight%", "70px");
    css.replace("%showWeekNumber%", weekNumbers ? "" : "display: none;");
    css.replace("%spotColor%", accent);
    return "<style type=\"text/css\" media=\"all\"><!--\r" + css + "\r--></style>\r";
}

// "password" carries the digest, not the password itself. The map is returned by value, so a test
// can change entries before passing it to pluginFormBody().
std::map<std::string, std::string> pageUploadParams()
{
    return {
        {"action", "create"},
        {"login", "demo"},
        {"password", demoDigest()},
        {"pluginBuildNumber", "625"},
        {"pageID", ""},
        {"pageTitle", "Club Events"},
        {"pageURL", "http://127.0.0.1:9/site/my%20page.html"},
        {"baseURL", "http://127.0.0.1:9/site/"},
        {"preview", "0"},
        {"calendarName", "Work"},
        {"calendarLanguage", "en"},
        {"description", "Our <club> & friends"},
        {"descriptionIsHTML", "0"},
        {"spotColor", "#eeb54d"},
        {"weekNumbersHeader", "Sem."},
        {"showWeekNumbers", "1"},
        {"weekStart", "2"},
        {"shortWeekdayNames", "1"},
        {"tooltipInfo", "1"},
        {"showURL", "1"},
        {"urlTarget", "_blank"},
        {"defaultURLParams", "cat=sport&year=2008"},
        {"hideEventTitle", "0"},
        {"defaultEventTitle", "Busy"},
        {"authorizeMonthCalendarView", "1"},
        {"authorizeMonthListView", "1"},
        {"firstView", "monthCalendarView"},
        {"rssActive", "1"},
        {"rssRepeat", "0"},
        {"rssPastNumber", "2"},
        {"rssPastInterval", "event"},
        {"rssNextNumber", "10"},
        {"rssNextInterval", "event"},
        {"rssIncludeInfo", "1"},
        {"rssIncludeURL", "1"},
        {"rssLabel", "RSS feed"},
        {"rssLabelIsHTML", "0"},
        {"webcalActive", "1"},
        {"webcalLabel", "Subscribe"},
        {"webcalLabelIsHTML", "0"},
        {"timeZoneName", "Europe/Paris"},
        {"timeZoneAbbreviation", "CET"},
        {"timeZoneSecondsFromGMT", "3600"},
        {"timeZoneIsDaylightSavingTime", "0"},
    };
}

} // namespace tw::test
