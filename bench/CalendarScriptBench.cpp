// The calendar script in headless chromium at 1280x900, measured to a laid-out
// page: the page forces style and layout right after the calendar is drawn and
// stamps the time then (from navigation start). Each run is a fresh browser
// that first opens another page of the site and moves on from there, so that
// the browser's own start (its network service comes up only then) is not
// counted as the page's.
//
// The month is fixed (March 2025, UTC) and its events come from a seeded
// generator; the same events are written as JSON next to the benchmark
// (calendar-bench-events-N.json: start, end, allDay, title) so that another
// calendar library can be given exactly what this script draws.
//
//   BM_CalendarScriptLoad/grid|list/N   navigation start to the laid-out month;
//                                       counters script_ms (from the script's
//                                       request) and draw_ms (from its last byte)
//   BM_NextMonth/reload|inPlace         click on "next month" (once the page has
//                                       shown its first frame, as a visitor can
//                                       click no sooner) to the laid-out
//                                       next month: through the page's form post
//                                       and a full reload, or in place (counter
//                                       fetch_ms: the month's data); inPlaceAfterHover
//                                       clicks after the pointer rested on the
//                                       button for 150 ms (the data is fetched then)
//   BM_ScriptOnTheWire                  bytes of the served script, plain and gzip
//
// Counters: ms (manual time), nodes (all DOM nodes of the page), bytes.

#include "ServiceHarness.h"

#include "refservice/Script.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

using namespace tw::test;

namespace {

constexpr int kYear = 2025;
constexpr int kMonth = 3;
constexpr int kLength = 31;

struct BenchEvent
{
    int day;
    int startMinute; // minutes after midnight
    int minutes;
    bool allDay;
    std::string title;
};

/// The month's events: days, times, lengths and titles from a fixed seed.
std::vector<BenchEvent> benchEvents(int count)
{
    static const char* const kWords[] = {"Team meeting", "Training", "Concert rehearsal", "Board",
                                         "Youth group",  "Match",    "Workshop",          "Open day"};
    std::uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return (state >> 8) & 0xffffff;
    };
    std::vector<BenchEvent> events;
    for (int i = 0; i < count; ++i) {
        BenchEvent e;
        e.day = 1 + static_cast<int>(next() % kLength);
        e.allDay = next() % 20 == 0;
        e.startMinute = (7 + static_cast<int>(next() % 14)) * 60 + static_cast<int>(next() % 4) * 15;
        e.minutes = 30 + static_cast<int>(next() % 6) * 30;
        e.title = std::string(kWords[next() % 8]) + " " + std::to_string(i + 1);
        events.push_back(e);
    }
    return events;
}

std::string stamp(int day, int minute, bool dateOnly, bool iso)
{
    char buffer[32];
    if (dateOnly)
        std::snprintf(buffer, sizeof buffer, iso ? "%04d-%02d-%02d" : "%04d%02d%02d", kYear, kMonth, day);
    else
        std::snprintf(buffer, sizeof buffer,
                      iso ? "%04d-%02d-%02dT%02d:%02d:00Z" : "%04d%02d%02dT%02d%02d00Z", kYear, kMonth, day,
                      minute / 60, minute % 60);
    return buffer;
}

std::string calendarText(const std::vector<BenchEvent>& events)
{
    std::string ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tidewell//Bench//EN\r\n";
    for (std::size_t i = 0; i < events.size(); ++i) {
        const BenchEvent& e = events[i];
        ics += "BEGIN:VEVENT\r\nUID:e" + std::to_string(i) + "\r\n";
        if (e.allDay)
            ics += "DTSTART;VALUE=DATE:" + stamp(e.day, 0, true, false) + "\r\n";
        else
            ics += "DTSTART:" + stamp(e.day, e.startMinute, false, false) + "\r\nDURATION:PT" +
                   std::to_string(e.minutes) + "M\r\n";
        ics += "SUMMARY:" + e.title + "\r\nEND:VEVENT\r\n";
    }
    return ics + "END:VCALENDAR\r\n";
}

/// The same events for a peer library, as a JSON array.
void writePeerEvents(const std::vector<BenchEvent>& events)
{
    std::string json = "[\n";
    for (std::size_t i = 0; i < events.size(); ++i) {
        const BenchEvent& e = events[i];
        std::string start = stamp(e.day, e.startMinute, e.allDay, true);
        std::string end = e.allDay ? stamp(e.day, 0, true, true) : [&] {
            int m = e.startMinute + e.minutes;
            return m >= 24 * 60 ? stamp(e.day, 23 * 60 + 59, false, true) : stamp(e.day, m, false, true);
        }();
        json += std::string(i ? ",\n" : "") + "{\"title\":\"" + e.title + "\",\"start\":\"" + start +
                "\",\"end\":\"" + end + "\",\"allDay\":" + (e.allDay ? "true" : "false") + "}";
    }
    json += "\n]\n";
    QFile file(QStringLiteral(TW_BINARY_DIR "/bench/calendar-bench-events-%1.json").arg(events.size()));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QByteArray::fromStdString(json));
}

/// The stylesheet template as the plug-in fills it in (TW_CALENDAR_CSS names
/// another template, to measure an earlier one).
std::string stylesheet()
{
    const char* other = std::getenv("TW_CALENDAR_CSS");
    return filledStylesheet(true, QStringLiteral("#eeb54d"),
                            other ? QString::fromLocal8Bit(other) : QString())
        .toStdString();
}

/// The page as the plug-in emits it, with the month chosen in the script's
/// address (from the redirect's query when there is one, else March 2025), and
/// a measuring hook after the calendar:
///   no fragment    report the load time to the laid-out calendar
///   #reload        then go to the next month through the page's timeTravel
///   #inPlace       then press the calendar's own "next month" button
///   #hover         the same after the pointer rested on it for 150 ms
/// and, on the page the month arrives on, the click-to-laid-out time.
std::string benchPage(const std::string& base, const std::string& visit, const std::string& view)
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, "
           "initial-scale=1\"><title>Bench</title></head>"
           "<body>\n" +
           stylesheet() + "<div class=\"tidewellWrapper\">\r<form name=\"tidewellInfo\" action=\"" + base +
           "/redirect\" method=\"post\">\r<input name=\"lang\" type=\"hidden\" value=\"en\"/>\r"
           "<input name=\"url\" type=\"hidden\"/>\r<input name=\"year\" type=\"hidden\"/>\r"
           "<input name=\"month\" type=\"hidden\"/>\r<input name=\"view\" type=\"hidden\"/>\r"
           "<input name=\"page\" type=\"hidden\"/>\r</form>\r"
           "<script language=\"javascript\" type=\"text/javascript\">function "
           "timeTravel(year,month,view,page){\r"
           "document.tidewellInfo.url.value=document.URL;\rdocument.tidewellInfo.month.value=month;\r"
           "document.tidewellInfo.year.value=year;\rdocument.tidewellInfo.view.value=view;\r"
           "document.tidewellInfo.page.value=page;\rdocument.tidewellInfo.submit();\r}\r</script>\r"
           "<script>(function () { var q = /twYear=(\\d+)&twMonth=(\\d+)/.exec(location.search);"
           " document.write('<script src=\"" +
           visit + "&lang=en&main=3&mini=13&preview=0&year=' + (q ? q[1] : " + std::to_string(kYear) +
           ") + '&month=' + (q ? q[2] : " + std::to_string(kMonth) +
           ") + '\"><\\/script>'); })();</script>\r</div>\r"
           "<script>(function () {\n"
           "  var s = sessionStorage, view = '" +
           view +
           "';\n"
           "  function now() { return performance.timeOrigin + performance.now(); }\n"
           "  function nodes() { var n = 0, w = document.createTreeWalker(document, NodeFilter.SHOW_ALL);"
           " while (w.nextNode()) n++; return n + 1; }\n"
           "  function report(q) { fetch('/report?' + q + '&nodes=' + nodes()); }\n"
           "  function page() { var n = performance.getEntriesByType('navigation')[0]; if (!n) return '';"
           " return '&pageRequest=' + n.requestStart + '&pageResponse=' + n.responseStart + '&pageEnd=' +"
           " n.responseEnd; }\n"
           "  function cal() { return document.querySelector('.tidewell[data-tw-month]'); }\n"
           "  document.body.offsetHeight;\n"
           "  var loaded = performance.now();\n"
           "  function arrived() { var t = now() - Number(s.getItem('t0')); s.removeItem('t0');"
           " report('kind=next&how=reload&ms=' + t + '&month=' + cal().getAttribute('data-tw-month')); }\n"
           "  if (s.getItem('t0')) {\n"
           "    if (cal()) { arrived(); return; }\n"
           "    var later = new MutationObserver(function () { if (!cal()) return; later.disconnect();"
           " document.body.offsetHeight; arrived(); });\n"
           "    later.observe(document.body, {subtree: true, childList: true, attributes: true});\n"
           "    return;\n"
           "  }\n"
           "  if (!cal()) { report('kind=error'); return; }\n"
           "  var mode = location.hash.slice(1);\n"
           "  if (!mode) { var r = performance.getEntriesByType('resource').filter(function (e) {"
           " return /calendar\\.js/.test(e.name); })[0];"
           " report('kind=load&ms=' + loaded + '&scriptStart=' + (r ? r.startTime : 0) + '&scriptEnd=' +"
           " (r ? r.responseEnd : 0) + '&drawn=' + cal().getAttribute('data-tw-ms') + page()); return; }\n"
           "  var page = cal().getAttribute('data-tw-page'), t0 = now();\n"
           "  s.setItem('t0', String(t0));\n"
           "  function clickShown(go) { requestAnimationFrame(function () { setTimeout(function () {"
           " t0 = now(); s.setItem('t0', String(t0)); go(); }, 0); }); }\n"
           "  if (mode === 'reload') { clickShown(function () { timeTravel(2025, 4, view, page); }); return; "
           "}\n"
           "  var wrapper = document.querySelector('.tidewellWrapper');\n"
           "  var watch = new MutationObserver(function () {\n"
           "    var c = cal(); if (!c || c.getAttribute('data-tw-month') !== '4') return;\n"
           "    watch.disconnect(); document.body.offsetHeight; var t = now() - t0; s.removeItem('t0');\n"
           "    var f = performance.getEntriesByType('resource').filter(function (e) {"
           " return /calendar\\.json/.test(e.name); })[0];\n"
           "    report('kind=next&how=inPlace&ms=' + t + '&month=4&fetch=' +"
           " (f ? f.responseEnd - f.startTime : 0) + '&wait=' + (f ? f.responseStart - f.requestStart : "
           "0));\n"
           "  });\n"
           "  watch.observe(wrapper, {subtree: true, childList: true, attributes: true});\n"
           "  var arrow = document.querySelector('.twMain .twNext');\n"
           "  if (mode !== 'hover') { clickShown(function () { arrow.click(); }); return; }\n"
           "  arrow.dispatchEvent(new PointerEvent('pointerenter'));\n"
           "  setTimeout(function () { t0 = now(); s.setItem('t0', String(t0)); arrow.click(); }, 150);\n"
           "})();</script>\n</body></html>\n";
}

struct Fixture
{
    ServiceHarness service;
    SiteServer site{"/cal.html"};
    std::string visit;
    bool ready = false;

    Fixture()
    {
        QString error;
        ready = service.addAccount("demo", "secret1", &error) && service.start(&error);
        if (!ready)
            std::fprintf(stderr, "bench_calendar_script: %s\n", error.toUtf8().constData());
    }

    /// Publishes `count` events and makes the page show `firstView`.
    bool preparePage(int count, const std::string& firstView)
    {
        auto events = benchEvents(count);
        writePeerEvents(events);
        auto client = service.client();
        client.set_basic_auth("demo", "secret1");
        auto put = client.Put("/publish/demo/Work.ics", calendarText(events), "text/calendar");
        if (!put || (put->status != 201 && put->status != 204))
            return false;
        auto params = pageUploadParams();
        params["firstView"] = firstView;
        params["timeZoneName"] = "UTC";
        params["timeZoneSecondsFromGMT"] = "0";
        params["description"] = "";
        auto created = service.client().Post("/service/calendar", pluginFormBody(params),
                                             "application/x-www-form-urlencoded");
        if (!created || plistValue(created->body, "result") != "ok")
            return false;
        visit = plistValue(created->body, "visitURL");
        site.setPage(benchPage(service.base(), visit, firstView));
        return true;
    }

    /// One fresh browser on the page with `fragment`; the report of kind `kind`.
    bool run(const std::string& fragment, const std::string& kind, SiteServer::Report* report)
    {
        site.clearReports();
        Browser browser;
        if (!browser.open(site.warmURL() + fragment, 1280, 900))
            return false;
        for (std::size_t i = 0; i < 4; ++i) {
            if (!site.waitForReport(i, report, std::chrono::seconds(60)))
                return false;
            if ((*report)["kind"] == kind)
                return true;
            if ((*report)["kind"] == "error")
                return false;
        }
        return false;
    }
};

Fixture* fixture()
{
    static Fixture* f = new Fixture;
    return f;
}

void BM_CalendarScriptLoad(benchmark::State& state, const char* view)
{
    if (!Browser::available()) {
        state.SkipWithError("chromium is not installed");
        return;
    }
    Fixture* f = fixture();
    if (!f->ready || !f->preparePage(static_cast<int>(state.range(0)), view)) {
        state.SkipWithError("the service or the page could not be prepared");
        return;
    }
    if (const char* folder = std::getenv("TW_BENCH_SCREENSHOTS"); folder && *folder) {
        // A look at what is measured: chromium's screenshot of the page.
        QProcess chromium;
        QTemporaryDir profile;
        chromium.start(Browser::path(),
                       {"--headless", "--disable-gpu", "--no-sandbox", "--hide-scrollbars",
                        "--window-size=1280,900", "--user-data-dir=" + profile.path(),
                        "--virtual-time-budget=5000",
                        QString("--screenshot=%1/%2-%3.png").arg(folder, view).arg(state.range(0)),
                        QString::fromStdString(f->site.url())});
        chromium.waitForFinished(60000);
    }
    double nodes = 0;
    for (auto _ : state) {
        SiteServer::Report report;
        if (!f->run("", "load", &report)) {
            state.SkipWithError("chromium did not draw the calendar");
            return;
        }
        nodes = std::atof(report["nodes"].c_str());
        const double ms = std::atof(report["ms"].c_str());
        state.counters["script_ms"] = ms - std::atof(report["scriptStart"].c_str());
        state.counters["draw_ms"] = ms - std::atof(report["scriptEnd"].c_str());
        if (std::getenv("TW_BENCH_VERBOSE"))
            std::fprintf(stderr, "load %.1f ms: page request %s, answer %s-%s, script %s-%s, drawn %s\n", ms,
                         report["pageRequest"].c_str(), report["pageResponse"].c_str(),
                         report["pageEnd"].c_str(), report["scriptStart"].c_str(),
                         report["scriptEnd"].c_str(), report["drawn"].c_str());
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["nodes"] = nodes;
}

void BM_NextMonth(benchmark::State& state, const char* how)
{
    if (!Browser::available()) {
        state.SkipWithError("chromium is not installed");
        return;
    }
    Fixture* f = fixture();
    if (!f->ready || !f->preparePage(300, "monthCalendarView")) {
        state.SkipWithError("the service or the page could not be prepared");
        return;
    }
    for (auto _ : state) {
        SiteServer::Report report;
        if (!f->run(std::string("#") + how, "next", &report) || report["month"] != "4") {
            state.SkipWithError("the next month was not drawn");
            return;
        }
        state.SetIterationTime(std::atof(report["ms"].c_str()) / 1000.0);
        state.SetLabel(report["how"]);
        if (report.contains("fetch"))
            state.counters["fetch_ms"] = std::atof(report["fetch"].c_str());
        if (std::getenv("TW_BENCH_VERBOSE"))
            std::fprintf(stderr, "next %s ms: fetch %s ms (waiting %s ms)\n", report["ms"].c_str(),
                         report["fetch"].c_str(), report["wait"].c_str());
    }
}

void BM_ScriptOnTheWire(benchmark::State& state)
{
    Fixture* f = fixture();
    if (!f->ready || !f->preparePage(static_cast<int>(state.range(0)), "monthCalendarView")) {
        state.SkipWithError("the service or the page could not be prepared");
        return;
    }
    std::string target = f->visit.substr(f->visit.find("/calendar.js"));
    target += "&lang=en&main=3&mini=13&preview=0&year=2025&month=3";
    double plain = 0, gzip = 0;
    for (auto _ : state) {
        auto client = f->service.client();
        client.set_decompress(false);
        auto identity = client.Get(target, {{"Accept-Encoding", "identity"}});
        auto compressed = client.Get(target, {{"Accept-Encoding", "gzip, deflate"}});
        if (!identity || !compressed) {
            state.SkipWithError("the script could not be fetched");
            return;
        }
        plain = static_cast<double>(identity->body.size());
        gzip = static_cast<double>(compressed->body.size());
    }
    state.counters["bytes"] = plain;
    state.counters["gzip_bytes"] = gzip;
    state.counters["code_bytes"] = static_cast<double>(tw::refservice::kCalendarScriptSize);
}

} // namespace

BENCHMARK(BM_ScriptOnTheWire)->Arg(300)->Arg(3000)->Iterations(1);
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
BENCHMARK_CAPTURE(BM_NextMonth, reload, "reload")
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NextMonth, inPlace, "inPlace")
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NextMonth, inPlaceAfterHover, "hover")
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
