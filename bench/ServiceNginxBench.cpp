// The service against nginx serving the same bytes as static files, in one
// run on one machine: the calendar script, a month's data, the RSS feed and
// the webcal file of a page whose calendar has 300 events this month, at 1,
// 16, 64 and 256 keep-alive visitors, each from a loopback address of its
// own; requests per second and 99th percentile side by side, with nginx's
// rate over the service's. Then the script of one page against the scripts of
// 10,000 accounts' pages visited at random, and the service's peak memory
// after a burst of 256 visitors followed by 40 publications of a 30,000-event
// calendar.
//
//   bench_service_nginx [--seconds S] [--memory-only | --accounts-only]
//
// --memory-only runs the last part alone, --accounts-only the one against
// 10,000 accounts alone.
//
// The goals: within 3x of nginx at 64 visitors; 10,000 accounts within 1.5x
// of one; peak memory under 256 MB.

#include "LoopbackLoad.h"
#include "ServiceHarness.h"
#include "support/LoopbackSocket.h"
#include "support/NginxServer.h"
#include "support/ProcessStatus.h"

#include <QCoreApplication>
#include <QDir>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

using namespace tw::test;
using namespace tw::bench;

namespace {

/// A calendar of `count` events spread over this month, `detail` making them longer.
std::string calendarWith(int count, bool detail)
{
    using namespace std::chrono;
    const year_month_day today{floor<days>(system_clock::now())};
    const unsigned length =
        static_cast<unsigned>(year_month_day_last{today.year() / today.month() / last}.day());
    std::string ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tidewell//Bench//EN\r\n";
    char line[240];
    for (int i = 0; i < count; ++i) {
        std::snprintf(line, sizeof line,
                      "BEGIN:VEVENT\r\nUID:e%d\r\nDTSTART:%04d%02u%02uT%02d%02d00Z\r\nDURATION:PT45M\r\n"
                      "SUMMARY:Event %d\r\n%sEND:VEVENT\r\n",
                      i, static_cast<int>(today.year()), static_cast<unsigned>(today.month()),
                      1 + static_cast<unsigned>(i) % length, 8 + (i / static_cast<int>(length)) % 12,
                      (i * 7) % 60, i, detail ? "DESCRIPTION:Notes of the event\r\n" : "");
        ics += line;
    }
    return ics + "END:VCALENDAR\r\n";
}

/// The page's settings as the plug-in uploads them; its identifier.
std::string createPage(ServiceHarness& service, const std::string& login, const std::string& password,
                       const std::string& address)
{
    auto params = pageUploadParams();
    params["login"] = login;
    params["password"] = password;
    params["pageURL"] = address;
    params["timeZoneName"] = "UTC";
    params["timeZoneSecondsFromGMT"] = "0";
    params["rssNextNumber"] = "50";
    auto created = service.client().Post("/service/calendar", pluginFormBody(params),
                                         "application/x-www-form-urlencoded");
    return created ? plistValue(created->body, "pageID") : std::string();
}

void row(const char* what, int clients, const Figures& service, const Figures* nginx)
{
    std::printf("%-8s %7d %12.0f %9.2f", what, clients, service.perSecond, service.p99);
    if (nginx)
        std::printf(" %12.0f %9.2f %8.1fx", nginx->perSecond, nginx->p99,
                    service.perSecond > 0 ? nginx->perSecond / service.perSecond : 0.0);
    std::printf("%s\n", service.failures || (nginx && nginx->failures) ? "  (failures)" : "");
    std::fflush(stdout);
}

/// Copies the one page of account 1 (with its calendar) to `count` - 1 more accounts.
bool cloneAccounts(const QString& database, int count)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(database.toUtf8().constData(), &db) != SQLITE_OK)
        return false;
    std::string sql = "BEGIN;";
    for (int i = 2; i <= count; ++i) {
        const std::string n = std::to_string(i);
        char page[32];
        std::snprintf(page, sizeof page, "%024x", i);
        sql += "INSERT INTO accounts (id, name, public_id, salt, hash, created) SELECT " + n + ", 'user" + n +
               "', 'acc" + n +
               "', salt, hash, created FROM accounts WHERE id = 1;"
               "INSERT INTO calendars (account_id, name, ics, updated, revision) SELECT " +
               n +
               ", name, ics, updated, revision FROM calendars WHERE account_id = 1;"
               "INSERT INTO pages (id, public_id, account_id, updated, page_url, revision) SELECT " +
               n + ", '" + page + "', " + n +
               ", updated, page_url, revision FROM pages WHERE id = 1;"
               "INSERT INTO page_settings (page_id, name, value) SELECT " +
               n + ", name, value FROM page_settings WHERE page_id = 1;";
    }
    sql += "COMMIT;";
    const bool ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

/// The service's peak memory after a burst of 256 visitors and 40
/// publications of a 30,000-event calendar; the exit status.
int measurePeakMemory(double seconds)
{
    ServiceHarness fresh;
    QString error;
    if (!fresh.addAccount("demo", "secret1", &error) || !fresh.start(&error)) {
        std::fprintf(stderr, "bench_service_nginx: %s\n", error.toUtf8().constData());
        return 1;
    }
    {
        auto client = fresh.client();
        client.set_basic_auth("demo", "secret1");
        client.Put("/publish/demo/Work.ics", calendarWith(300, true), "text/calendar");
    }
    const std::string freshPage =
        createPage(fresh, "demo", demoDigest(), "http://127.0.0.1:9/site/bench.html");
    load(fresh.port(), "/calendar.js?page=" + freshPage + "&lang=en&main=3&mini=13&preview=0", 256, true,
         seconds);
    const long afterBurst = statusKilobytes("VmHWM", fresh.pid());
    const std::string large = calendarWith(30000, false);
    int stored = 0;
    for (int i = 0; i < 40; ++i) {
        auto client = fresh.client();
        client.set_basic_auth("demo", "secret1");
        client.set_read_timeout(60, 0);
        auto put = client.Put("/publish/demo/Work.ics", large, "text/calendar");
        stored += put && put->status < 300;
        // Each publication is seen by a visitor, as on a visited page.
        fresh.client().Get("/calendar.js?page=" + freshPage + "&lang=en&main=3&mini=13&preview=0");
    }
    const long peak = statusKilobytes("VmHWM", fresh.pid());
    std::printf(
        "\npeak memory: %ld KiB after the burst of 256 visitors, %ld KiB after %d of 40 publications of "
        "a 30,000-event calendar (%zu bytes) (goal: under 262144 KiB)\n",
        afterBurst, peak, stored, large.size());
    return 0;
}

/// The script of one account's page against those of 10,000 accounts' pages
/// visited at random, all of them copies of the page `onePage` shows; then
/// the service's peak memory. False when the accounts could not be made.
bool compareAccounts(ServiceHarness& service, const std::string& onePage, double seconds)
{
    QString error;
    constexpr int kAccounts = 10000;
    service.stop();
    if (!cloneAccounts(service.dataPath() + "/tidewell.db", kAccounts) || !service.start(&error)) {
        std::fprintf(stderr, "bench_service_nginx: the accounts could not be made: %s\n",
                     error.toUtf8().constData());
        return false;
    }
    auto pageOf = [](int account) {
        if (account == 1)
            return std::string();
        char id[32];
        std::snprintf(id, sizeof id, "%024x", account);
        return std::string(id);
    };
    auto scriptOf = [&](const std::string& id) {
        return id.empty() ? onePage : "/calendar.js?page=" + id + "&lang=en&main=3&mini=13&preview=0";
    };
    // Every page visited once first, so that both runs measure kept pages:
    // as long as it takes (a first visit parses the page's calendar).
    auto next = std::make_shared<std::atomic<int>>(0);
    while (next->load() < kAccounts)
        load(
            service.port(), [&, next](int) { return scriptOf(pageOf(1 + (next->fetch_add(1) % kAccounts))); },
            16, true, 1);
    std::printf("\n%-24s %7s %12s %9s\n", "script of", "clients", "requests/s", "p99 ms");
    // Asked for plainly, as the rows above, and as browsers ask, taking gzip:
    // the service keeps the plain form of the most visited pages only.
    for (const auto& [asked, headers] :
         {std::pair<const char*, const char*>{"plain", ""},
          std::pair<const char*, const char*>{"gzip", "Accept-Encoding: gzip\r\n"}}) {
        for (int clients : {16, 64}) {
            const Figures one = load(service.port(), onePage, clients, true, seconds, headers);
            const Figures many = load(
                service.port(),
                [&](int visitor) {
                    thread_local std::mt19937 random(static_cast<unsigned>(visitor) * 7919u + 1u);
                    return scriptOf(pageOf(1 + static_cast<int>(random() % kAccounts)));
                },
                clients, true, seconds, headers);
            std::printf("%-24s %7d %12.0f %9.2f   (%s)\n", "one account's page", clients, one.perSecond,
                        one.p99, asked);
            std::printf("%-24s %7d %12.0f %9.2f   one/many %.2fx%s\n", "10,000 accounts' pages", clients,
                        many.perSecond, many.p99, many.perSecond > 0 ? one.perSecond / many.perSecond : 0.0,
                        one.failures || many.failures ? "  (failures)" : "");
            std::fflush(stdout);
        }
    }

    std::printf("service peak memory after the 10,000 accounts: %ld KiB (goal: under 262144 KiB)\n",
                statusKilobytes("VmHWM", service.pid()));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    double seconds = 3;
    bool memoryOnly = false;
    bool accountsOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc) {
            seconds = std::max(0.5, std::atof(argv[++i]));
        } else if (arg == "--memory-only") {
            memoryOnly = true;
        } else if (arg == "--accounts-only") {
            accountsOnly = true;
        } else {
            std::fprintf(stderr,
                         "usage: bench_service_nginx [--seconds S] [--memory-only | --accounts-only]\n");
            return 2;
        }
    }
    if (memoryOnly)
        return measurePeakMemory(seconds);
    if (!accountsOnly && !NginxServer::isInstalled()) {
        std::fprintf(stderr, "bench_service_nginx: nginx is not installed (tools/setup installs it)\n");
        return 1;
    }

    // ---- The service and nginx, side by side ----
    ServiceHarness service;
    QString error;
    if (!service.addAccount("demo", "secret1", &error) || !service.start(&error)) {
        std::fprintf(stderr, "bench_service_nginx: %s\n", error.toUtf8().constData());
        return 1;
    }
    {
        auto client = service.client();
        client.set_basic_auth("demo", "secret1");
        auto put = client.Put("/publish/demo/Work.ics", calendarWith(300, true), "text/calendar");
        if (!put || put->status >= 300) {
            std::fprintf(stderr, "bench_service_nginx: the calendar could not be published\n");
            return 1;
        }
    }
    const std::string page = createPage(service, "demo", demoDigest(), "http://127.0.0.1:9/site/bench.html");
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    const struct
    {
        const char* name;
        std::string target;
    } answers[] = {
        {"script", "/calendar.js?page=" + page + "&lang=en&main=3&mini=13&preview=0"},
        {"month", "/calendar.json?page=" + page + "&year=" + std::to_string(utc.tm_year + 1900) +
                      "&month=" + std::to_string(utc.tm_mon + 1)},
        {"rss", "/rss?page=" + page},
        {"webcal", "/webcal/" + page + ".ics"},
    };
    TempDir staticRoot;
    std::printf("answer bytes:");
    for (const auto& answer : answers) {
        auto got = service.client().Get(answer.target);
        if (!got || got->status != 200 ||
            !staticRoot.writeFile(answer.name, QByteArray::fromStdString(got->body))) {
            std::fprintf(stderr, "bench_service_nginx: %s could not be fetched\n", answer.name);
            return 1;
        }
        std::printf(" %s %zu", answer.name, got->body.size());
    }
    std::printf("\n\n");
    if (accountsOnly)
        return compareAccounts(service, answers[0].target, seconds) ? 0 : 1;
    const int nginxPort = freeLoopbackPort();
    NginxServer nginx;
    NginxServer::Settings settings;
    settings.folder = staticRoot.path();
    settings.workers = QStringLiteral("auto");
    settings.connections = 4096;
    settings.http = QStringLiteral(" access_log off; keepalive_requests 1000000;"
                                   " server { listen 127.0.0.1:%1; root %2; }")
                        .arg(QString::number(nginxPort), staticRoot.path());
    settings.ports = {nginxPort};
    if (!nginx.start(settings, &error)) {
        std::fprintf(stderr, "bench_service_nginx: %s\n", error.toUtf8().constData());
        return 1;
    }

    std::printf("%-8s %7s %12s %9s %12s %9s %9s\n", "answer", "clients", "service/s", "p99 ms", "nginx/s",
                "p99 ms", "ratio");
    for (const auto& answer : answers)
        for (int clients : {1, 16, 64, 256}) {
            const Figures ours = load(service.port(), answer.target, clients, true, seconds);
            const Figures theirs = load(nginxPort, std::string("/") + answer.name, clients, true, seconds);
            row(answer.name, clients, ours, &theirs);
        }
    nginx.stop();

    if (!compareAccounts(service, answers[0].target, seconds))
        return 1;
    service.stop();
    return measurePeakMemory(seconds);
}
