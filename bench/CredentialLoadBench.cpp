// Requests with a good credential, each authenticated with its Basic
// credentials as every upload is: downloads (GET) and uploads (PUT) of a
// small published calendar at 1 and 4 keep-alive clients. Prints requests
// per second, and the first request's time (a full key derivation).
//
//   bench_credential_load [--seconds S] [--baseline OTHER_SERVICE_BINARY]
//
// With --baseline the same load runs against another build of the service
// first (for example one built from main, with its quicker hashes and no
// kept checks) and the ratios are printed.

#include "LoadOptions.h"
#include "ServiceHarness.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace tw::test;
using tw::bench::LoadOptions;
using tw::bench::readLoadOptions;

namespace {

using Clock = std::chrono::steady_clock;

const char* const kCalendar = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tidewell//Bench//EN\r\n"
                              "BEGIN:VEVENT\r\nUID:e1\r\nDTSTART:20270105T090000Z\r\nDURATION:PT45M\r\n"
                              "SUMMARY:Meeting\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";

struct Run
{
    const char* method;
    int clients;
    double perSecond;
    int failures;
};

struct Measured
{
    double firstMs = 0;
    std::vector<Run> runs;
};

/// `clients` keep-alive clients sending `method` with good credentials for `seconds`.
Run load(const ServiceHarness& service, const char* method, int clients, double seconds)
{
    std::atomic<long> done{0};
    std::atomic<int> failures{0};
    const auto end =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i)
        threads.emplace_back([&] {
            httplib::Client client = service.client();
            client.set_basic_auth("demo", "secret1");
            client.set_keep_alive(true);
            const bool put = std::string(method) == "PUT";
            while (Clock::now() < end) {
                auto answer = put ? client.Put("/publish/demo/Work.ics", kCalendar, "text/calendar")
                                  : client.Get("/publish/demo/Work.ics");
                if (answer && answer->status < 300)
                    ++done;
                else
                    ++failures;
            }
        });
    for (auto& thread : threads)
        thread.join();
    return {method, clients, double(done) / seconds, failures};
}

/// Every load against one service binary; no runs when it could not be set up.
Measured measure(const QString& binary, double seconds)
{
    Measured measured;
    ServiceHarness service;
    QString error;
    if (!service.addAccount("demo", "secret1", &error, binary) || !service.start(&error, binary)) {
        std::fprintf(stderr, "bench_credential_load: %s\n", error.toUtf8().constData());
        return measured;
    }
    auto client = service.client();
    client.set_basic_auth("demo", "secret1");
    const auto start = Clock::now();
    auto put = client.Put("/publish/demo/Work.ics", kCalendar, "text/calendar");
    measured.firstMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!put || put->status >= 300) {
        std::fprintf(stderr, "bench_credential_load: the calendar could not be published\n");
        return measured;
    }
    for (const char* method : {"GET", "PUT"})
        for (int clients : {1, 4}) {
            measured.runs.push_back(load(service, method, clients, seconds));
            const Run& r = measured.runs.back();
            std::fprintf(stderr, "  %s %-3s %d clients %9.1f req/s%s\n", binary.toUtf8().constData(),
                         r.method, r.clients, r.perSecond,
                         r.failures ? (" (" + std::to_string(r.failures) + " failed)").c_str() : "");
        }
    return measured;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    LoadOptions options{2.0, {}};
    if (!readLoadOptions(argc, argv, "bench_credential_load", &options))
        return 2;
    const double seconds = options.seconds;
    const QString& baseline = options.baseline;
    Measured before;
    if (!baseline.isEmpty() && (before = measure(baseline, seconds)).runs.empty())
        return 1;
    const Measured after = measure(serviceBinary(), seconds);
    if (after.runs.empty())
        return 1;
    std::printf("%-6s %7s %12s", "method", "clients", "requests/s");
    if (!before.runs.empty())
        std::printf(" %14s %8s", "baseline req/s", "ratio");
    std::printf("\n");
    for (std::size_t i = 0; i < after.runs.size(); ++i) {
        const Run& r = after.runs[i];
        std::printf("%-6s %7d %12.1f", r.method, r.clients, r.perSecond);
        if (!before.runs.empty())
            std::printf(" %14.1f %8.2f", before.runs[i].perSecond,
                        r.perSecond / std::max(before.runs[i].perSecond, 1e-9));
        std::printf("\n");
    }
    std::printf("first request (a full key derivation): %.1f ms", after.firstMs);
    if (!before.runs.empty())
        std::printf(" (baseline %.1f ms)", before.firstMs);
    std::printf("\n");
    return 0;
}
