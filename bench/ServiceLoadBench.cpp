// Load on the service over loopback: the calendar script, the RSS feed and the
// webcal file of a page whose calendar has 300 events this month, at 1, 16 and
// 64 clients, with and without keep-alive. Each client is a thread with its
// own loopback address (127.0.3.N), as distinct visitors would be. Prints
// requests per second and the 50th and 99th percentile latency, and the
// service's peak memory. The service's front page, which costs next to
// nothing to answer, shows what the connection layer itself carries.
//
//   bench_service_load [--seconds S] [--baseline OTHER_SERVICE_BINARY]
//
// With --baseline the same load runs against another build of the service
// first (for example one built from main) and the ratios are printed.

#include "LoadOptions.h"
#include "LoopbackLoad.h"
#include "ServiceHarness.h"
#include "support/ProcessStatus.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using namespace tw::test;
using namespace tw::bench;

namespace {

// Every event falls in the current month by UTC, the same clock the Z on the start times refers
// to, so the load stays the same size whatever day the benchmark runs.
std::string calendarWith(int count)
{
    using namespace std::chrono;
    const year_month_day today{floor<days>(system_clock::now())};
    // The month's real last day, 28 to 31, serves as the modulus below, so no event gets a date
    // the month does not have.
    const unsigned length =
        static_cast<unsigned>(year_month_day_last{today.year() / today.month() / last}.day());
    std::string ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tidewell//Bench//EN\r\n";
    char line[200];
    for (int i = 0; i < count; ++i) {
        // Days fill up first, then the hour moves on: in a 30-day month event 65 lands on day 6 (1
        // + 65 % 30) at 10:35 (8 + 65 / 30, and 455 % 60). An event with a three-digit number
        // takes 136 characters, within the 200 of the buffer; longer text would be cut off by
        // snprintf.
        std::snprintf(line, sizeof line,
                      "BEGIN:VEVENT\r\nUID:e%d\r\nDTSTART:%04d%02u%02uT%02d%02d00Z\r\nDURATION:PT45M\r\n"
                      "SUMMARY:Event number %d\r\nDESCRIPTION:Notes of event %d\r\nEND:VEVENT\r\n",
                      i, static_cast<int>(today.year()), static_cast<unsigned>(today.month()),
                      1 + static_cast<unsigned>(i) % length, 8 + (i / static_cast<int>(length)) % 12,
                      (i * 7) % 60, i, i);
        ics += line;
    }
    return ics + "END:VCALENDAR\r\n";
}

struct Run
{
    std::string endpoint;
    int clients;
    bool keepAlive;
    Figures figures;
};

/// Every load against one service binary; empty when it could not be set up.
std::vector<Run> measure(const QString& binary, double seconds, long* peak)
{
    ServiceHarness service;
    QString error;
    if (!service.addAccount("demo", "secret1", &error, binary) || !service.start(&error, binary)) {
        std::fprintf(stderr, "bench_service_load: %s\n", error.toUtf8().constData());
        return {};
    }
    auto client = service.client();
    client.set_basic_auth("demo", "secret1");
    auto put = client.Put("/publish/demo/Work.ics", calendarWith(300), "text/calendar");
    auto params = pageUploadParams();
    params["timeZoneName"] = "UTC";
    params["timeZoneSecondsFromGMT"] = "0";
    params["rssNextNumber"] = "50";
    auto created = service.client().Post("/service/calendar", pluginFormBody(params),
                                         "application/x-www-form-urlencoded");
    if (!put || put->status >= 300 || !created || plistValue(created->body, "result") != "ok") {
        std::fprintf(stderr, "bench_service_load: the page could not be set up\n");
        return {};
    }
    const std::string page = plistValue(created->body, "pageID");
    const std::pair<const char*, std::string> endpoints[] = {
        {"script", "/calendar.js?page=" + page + "&lang=en&main=3&mini=13&preview=0"},
        {"rss", "/rss?page=" + page},
        {"webcal", "/webcal/" + page + ".ics"},
        // What the connection layer carries when an answer costs next to nothing.
        {"front", "/"},
    };
    std::vector<Run> runs;
    for (const auto& [name, target] : endpoints)
        for (bool keepAlive : {false, true})
            for (int clients : {1, 16, 64}) {
                Figures f = load(service.port(), target, clients, keepAlive, seconds);
                runs.push_back({name, clients, keepAlive, f});
                std::fprintf(stderr,
                             "  %s %-6s %2d clients %-10s %9.1f req/s  p50 %7.2f ms  p99 %7.2f ms%s\n",
                             binary.toUtf8().constData(), name, clients, keepAlive ? "keep-alive" : "close",
                             f.perSecond, f.p50, f.p99,
                             f.failures ? (" (" + std::to_string(f.failures) + " failed)").c_str() : "");
            }
    *peak = statusKilobytes("VmHWM", service.pid());
    return runs;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    LoadOptions options{1.5, {}};
    if (!readLoadOptions(argc, argv, "bench_service_load", &options))
        return 2;
    const double seconds = options.seconds;
    const QString& baseline = options.baseline;
    long basePeak = 0, peak = 0;
    std::vector<Run> before;
    if (!baseline.isEmpty() && (before = measure(baseline, seconds, &basePeak)).empty())
        return 1;
    const std::vector<Run> after = measure(serviceBinary(), seconds, &peak);
    if (after.empty())
        return 1;
    std::printf("%-7s %7s %-10s %12s %10s %10s", "answer", "clients", "connection", "requests/s", "p50 ms",
                "p99 ms");
    if (!before.empty())
        std::printf(" %14s %12s %8s", "baseline req/s", "baseline p99", "ratio");
    std::printf("\n");
    for (std::size_t i = 0; i < after.size(); ++i) {
        const Run& r = after[i];
        std::printf("%-7s %7d %-10s %12.1f %10.2f %10.2f", r.endpoint.c_str(), r.clients,
                    r.keepAlive ? "keep-alive" : "close", r.figures.perSecond, r.figures.p50, r.figures.p99);
        if (!before.empty()) {
            const Figures& b = before[i].figures;
            std::printf(" %14.1f %12.2f %7.1fx", b.perSecond, b.p99,
                        b.perSecond > 0 ? r.figures.perSecond / b.perSecond : 0.0);
        }
        std::printf("%s\n", r.figures.failures ? "  (failures)" : "");
    }
    std::printf("service peak memory: %ld KiB", peak);
    if (!before.empty())
        std::printf(" (baseline %ld KiB)", basePeak);
    std::printf("\n");
    return 0;
}
