// The calendar script in headless chromium at 1280x900: the time from
// navigation start until the month grid (or the month list) is drawn, with
// 300 and 3,000 events in the month, and the page's DOM node count; each run
// is a fresh browser. Also the gzip size of the script.
//
// Counters: ms (manual time), nodes (all DOM nodes of the page), gzip_bytes.

#include "ServiceHarness.h"

#include "refservice/Script.h"

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <zlib.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace tw::test;

namespace {

const char* const kChromium = "/usr/bin/chromium";

std::size_t gzipSize(const char* data, std::size_t size)
{
    z_stream stream{};
    if (deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return 0;
    std::string out(compressBound(static_cast<uLong>(size)) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    std::size_t written = stream.total_out;
    deflateEnd(&stream);
    return written;
}

/// A month's calendar with `count` events spread over the current month.
std::string calendarWith(int count)
{
    using namespace std::chrono;
    const year_month_day today{floor<days>(system_clock::now())};
    const unsigned length =
        static_cast<unsigned>(year_month_day_last{today.year() / today.month() / last}.day());
    std::string ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tidewell//Bench//EN\r\n";
    char line[160];
    for (int i = 0; i < count; ++i) {
        unsigned day = 1 + static_cast<unsigned>(i) % length;
        int hour = 8 + (i / static_cast<int>(length)) % 12;
        std::snprintf(line, sizeof line,
                      "BEGIN:VEVENT\r\nUID:e%d\r\nDTSTART:%04d%02u%02uT%02d%02d00Z\r\nDURATION:PT45M\r\n"
                      "SUMMARY:Event number %d\r\nEND:VEVENT\r\n",
                      i, static_cast<int>(today.year()), static_cast<unsigned>(today.month()), day, hour,
                      (i * 7) % 60, i);
        ics += line;
    }
    return ics + "END:VCALENDAR\r\n";
}

struct Fixture
{
    ServiceHarness service;
    SiteServer site{"/cal.html"};
    bool ready = false;

    Fixture()
    {
        QString error;
        ready = service.addAccount("demo", "secret1", &error) && service.start(&error);
        if (!ready)
            std::fprintf(stderr, "bench_calendar_script: %s\n", error.toUtf8().constData());
    }

    /// Publishes `count` events and makes the page show `firstView`.
    bool preparePage(int count, const char* firstView)
    {
        auto client = service.client();
        client.set_basic_auth("demo", "secret1");
        auto put = client.Put("/publish/demo/Work.ics", calendarWith(count), "text/calendar");
        if (!put || (put->status != 201 && put->status != 204))
            return false;
        auto params = pageUploadParams();
        params["firstView"] = firstView;
        params["timeZoneName"] = "UTC";
        params["timeZoneSecondsFromGMT"] = "0";
        auto created = service.client().Post("/service/calendar", pluginFormBody(params),
                                             "application/x-www-form-urlencoded");
        if (!created || plistValue(created->body, "result") != "ok")
            return false;
        std::string visit = plistValue(created->body, "visitURL");
        site.setPage("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Bench</title></head><body>\n"
                     "<div class=\"tidewellWrapper\">\r<form name=\"tidewellInfo\" action=\"" +
                     service.base() +
                     "/redirect\" method=\"post\"></form>\r"
                     "<script language=\"javascript\" type=\"text/javascript\" src=\"" +
                     visit +
                     "&lang=en&main=3&mini=13&preview=0\"></script>\r</div>\r"
                     "<script>var n = 0, w = document.createTreeWalker(document, NodeFilter.SHOW_ALL);"
                     "while (w.nextNode()) n++; document.body.setAttribute('data-nodes', n + 1);</script>\n"
                     "</body></html>\n");
        return true;
    }

    /// One fresh load: milliseconds from navigation start to the drawn calendar, and the node count.
    bool load(double* ms, int* nodes)
    {
        QTemporaryDir profile;
        QStringList arguments = {"--headless",
                                 "--disable-gpu",
                                 "--disable-quic",
                                 "--no-first-run",
                                 "--disable-background-networking",
                                 "--disable-component-update",
                                 "--disable-sync",
                                 "--window-size=1280,900",
                                 "--user-data-dir=" + profile.path(),
                                 "--dump-dom"};
        if (geteuid() == 0)
            arguments << "--no-sandbox";
        arguments << QString::fromStdString(site.url());
        QProcess chromium;
        chromium.start(kChromium, arguments);
        if (!chromium.waitForStarted(10000) || !chromium.waitForFinished(120000))
            return false;
        QString dom = QString::fromUtf8(chromium.readAllStandardOutput());
        auto time = QRegularExpression("data-tw-ms=\"([0-9.]+)\"").match(dom);
        auto count = QRegularExpression("data-nodes=\"(\\d+)\"").match(dom);
        if (!time.hasMatch() || !count.hasMatch())
            return false;
        *ms = time.captured(1).toDouble();
        *nodes = count.captured(1).toInt();
        return true;
    }
};

Fixture* fixture()
{
    static Fixture* f = new Fixture;
    return f;
}

void BM_CalendarScriptLoad(benchmark::State& state, const char* view)
{
    if (!QFileInfo::exists(kChromium)) {
        state.SkipWithError("chromium is not installed");
        return;
    }
    Fixture* f = fixture();
    if (!f->ready || !f->preparePage(static_cast<int>(state.range(0)), view)) {
        state.SkipWithError("the service or the page could not be prepared");
        return;
    }
    int nodes = 0;
    for (auto _ : state) {
        double ms = 0;
        if (!f->load(&ms, &nodes)) {
            state.SkipWithError("chromium did not draw the calendar");
            return;
        }
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["nodes"] = nodes;
    state.counters["gzip_bytes"] =
        static_cast<double>(gzipSize(tw::refservice::kCalendarScript, tw::refservice::kCalendarScriptSize));
}

void BM_CalendarScriptGzipSize(benchmark::State& state)
{
    std::size_t size = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            size = gzipSize(tw::refservice::kCalendarScript, tw::refservice::kCalendarScriptSize));
    state.counters["gzip_bytes"] = static_cast<double>(size);
    state.counters["bytes"] = static_cast<double>(tw::refservice::kCalendarScriptSize);
}

} // namespace

BENCHMARK(BM_CalendarScriptGzipSize);
BENCHMARK_CAPTURE(BM_CalendarScriptLoad, grid, "monthCalendarView")
    ->Arg(300)
    ->Arg(3000)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CalendarScriptLoad, list, "monthListView")
    ->Arg(300)
    ->Arg(3000)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete fixture();
    return 0;
}
