// The calendar in a real browser: a page built the way the plug-in builds it,
// served on loopback, opened in headless chromium, its DOM checked.

#include "ServiceHarness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

using namespace tw::test;

namespace {

/// Runs headless chromium on `url` with extra flags; the dumped DOM or the
/// screenshot's run. Empty text when it failed.
QString runChromium(const QString& url, const QStringList& extra)
{
    // A new profile for each run keeps cached scripts and history of an earlier run out of the
    // result. It is declared before the process, so the directory is removed after the process
    // object is gone.
    QTemporaryDir profile;
    const QStringList arguments = Browser::headlessArguments(profile.path()) + extra + QStringList{url};
    QProcess chromium;
    chromium.start(QString::fromLatin1(Browser::path()), arguments);
    if (!chromium.waitForStarted(10000))
        return {};
    // A browser that hangs is killed, then waited for briefly so that it has let go of its profile
    // before the directory is deleted.
    if (!chromium.waitForFinished(90000)) {
        chromium.kill();
        chromium.waitForFinished(5000);
        return {};
    }
    // Only standard output is returned, and the exit code is not looked at. A run that takes a
    // screenshot is judged by its file instead.
    return QString::fromUtf8(chromium.readAllStandardOutput());
}

/// The content HTML the plug-in emits for an exported page, plus a test hook
/// that presses the calendar's "next month" button once when the address ends
/// in "#next" (as a visitor would), or calls the page's own timeTravel (the
/// form post without the script's navigation in place) on "#travel"; `tail`
/// is added at the end of the body.
std::string pageHtml(const std::string& redirectUrl, const std::string& visitUrl, bool weekNumbers,
                     const QString& accent = "#eeb54d", const std::string& tail = {})
{
    std::string content = filledStylesheet(weekNumbers, accent).toStdString();
    content += "<div class=\"tidewellWrapper\">\r";
    content += "<form name=\"tidewellInfo\" action=\"" + redirectUrl + "\" method=\"post\">\r";
    content += "<input name=\"lang\" type=\"hidden\" value=\"en\"/>\r";
    content += "<input name=\"url\" type=\"hidden\"/>\r<input name=\"year\" type=\"hidden\"/>\r";
    content += "<input name=\"month\" type=\"hidden\"/>\r<input name=\"view\" type=\"hidden\"/>\r";
    content += "<input name=\"page\" type=\"hidden\"/>\r</form>\r";
    content += "<script language=\"javascript\" type=\"text/javascript\">function "
               "timeTravel(year,month,view,page){\r"
               "document.tidewellInfo.url.value=document.URL;\r"
               "document.tidewellInfo.month.value=month;\r"
               "document.tidewellInfo.year.value=year;\r"
               "document.tidewellInfo.view.value=view;\r"
               "document.tidewellInfo.page.value=page;\r"
               "document.tidewellInfo.submit();\r"
               "}\r"
               "</script>\r";
    content += "<script language=\"javascript\" type=\"text/javascript\" src=\"" + visitUrl +
               "&lang=en&main=3&mini=13&preview=0\"></script>\r";
    content += "<!-- 2026121812000 -->\r</div>\r";
    // The host's page shell: the page's language, its content in the main landmark.
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<title>Club Events</title></head><body>\n<main>\n<h1>Club Events</h1>\n" +
           content + "</main>\n" +
           "<script>if (location.hash === '#next') addEventListener('load', function () {"
           " location.hash = ''; document.querySelector('.twMain .twNext').click(); });\n"
           "if (location.hash === '#travel') addEventListener('load', function () {"
           " var c = document.querySelector('.tidewell'), y = +c.getAttribute('data-tw-year'),"
           " m = +c.getAttribute('data-tw-month');"
           " timeTravel(m === 12 ? y + 1 : y, m === 12 ? 1 : m + 1, 'monthCalendarView',"
           " c.getAttribute('data-tw-page')); });</script>\n" +
           tail + "</body></html>\n";
}

/// The text of the first element that opens with `opening`, up to its closing tag.
QString element(const QString& dom, const QString& opening, const QString& closing)
{
    const qsizetype start = dom.indexOf(opening);
    if (start < 0)
        return {};
    const qsizetype end = dom.indexOf(closing, start);
    return end < 0 ? QString() : dom.mid(start, end - start + closing.size());
}

/// The cell of a day in the month grid.
QString dayCell(const QString& grid, int day)
{
    // The quote after the number keeps day 1 from matching day 10. The lazy middle stops at the
    // first closing tag, and since a dot does not match a line break, a cell has to stand on one
    // line.
    auto match = QRegularExpression("<td class=\"twDay[^\"]*\" data-day=\"" + QString::number(day) +
                                    "\"[^>]*>.*?</td>")
                     .match(grid);
    return match.hasMatch() ? match.captured(0) : QString();
}

// The facts about a month that checkMonth needs, worked out from the calendar alone, so that the
// page is compared with something it did not compute itself.
struct Month
{
    int year;
    unsigned month;
    unsigned length;
    unsigned firstWeekdayMondayBased; // 0 Monday ... 6 Sunday
};

Month monthOf(std::chrono::year_month ym)
{
    using namespace std::chrono;
    year_month_day first{ym / 1};
    year_month_day_last last{ym / std::chrono::last};
    // The ISO number runs from 1 for Monday to 7 for Sunday. Adding 6 and taking the remainder by
    // 7 moves it to 0 to 6: Monday gives 7 % 7 = 0, Sunday 13 % 7 = 6.
    unsigned firstWeekday = (std::chrono::weekday{sys_days{first}}.iso_encoding() + 6) % 7;
    return {static_cast<int>(ym.year()), static_cast<unsigned>(ym.month()), static_cast<unsigned>(last.day()),
            firstWeekday};
}

/// Checks the month grid: its days, the weekly event on every Tuesday, the
/// week numbers and, in the month that has them, the demo event on the 15th
/// and an event whose title looks like markup on the 20th.
void checkMonth(const QString& dom, const Month& m, bool weekNumbers, bool oneOffs, const char* what)
{
    // The fatal assertions below leave only this function, not the test that called it, so the
    // trace is needed to tell which of several drawings failed.
    SCOPED_TRACE(what);
    ASSERT_TRUE(dom.contains("data-tw-year=\"" + QString::number(m.year) + "\" data-tw-month=\"" +
                             QString::number(m.month) + "\""))
        << dom.left(2000).toStdString();
    QString grid = element(dom, "<table class=\"twMonth\"", "</table>");
    ASSERT_FALSE(grid.isEmpty()) << dom.toStdString();
    // Cells that belong to a neighbouring month must carry no data-day, or this count would exceed
    // the length of the month.
    EXPECT_EQ(grid.count("data-day=\""), static_cast<int>(m.length));
    QString firstRow = element(grid, "<tr class=\"twWeek\">", "</tr>");
    // The weeks start on Monday here, so the number of cells before day 1 equals its Monday-based
    // weekday: a month that starts on a Thursday has three.
    EXPECT_EQ(firstRow.count("twOutside"), static_cast<int>(m.firstWeekdayMondayBased));
    EXPECT_TRUE(
        element(grid, "<thead>", "</thead>")
            .contains(
                "<th class=\"twWeekday\" scope=\"col\" title=\"Monday\" aria-label=\"Monday\">Mon</th>"));

    for (unsigned day = 1; day <= m.length; ++day) {
        QString cell = dayCell(grid, static_cast<int>(day));
        ASSERT_FALSE(cell.isEmpty()) << "day " << day;
        // Day 1 has the month's first weekday and the rest follow from it. With a Thursday start,
        // which is 3, day 6 gives (3 + 5) % 7 = 1, a Tuesday.
        unsigned weekday = (m.firstWeekdayMondayBased + day - 1) % 7;
        // Both directions are checked in this and the next two lines: the event must be there on
        // its day and absent on the others.
        EXPECT_EQ(cell.contains("Weekly practice"), weekday == 1) << "day " << day;
        EXPECT_EQ(cell.contains("Demo event"), oneOffs && day == 15) << "day " << day;
        // The title must appear with its angle brackets escaped, which is how the dumped DOM
        // writes text as opposed to an element.
        EXPECT_EQ(cell.contains("&lt;img src=x onerror=alert(1)&gt;"), oneOffs && day == 20) << "day " << day;
    }
    EXPECT_FALSE(grid.contains("<img")) << "an event's title became markup";

    using namespace std::chrono;
    // Leading cells plus days, divided by 7 and rounded up. A 31-day month starting on a Thursday
    // gives (3 + 31 + 6) / 7 = 5 rows; one starting on a Sunday gives 43 / 7 = 6.
    const int rows = static_cast<int>((m.firstWeekdayMondayBased + m.length + 6) / 7);
    if (!weekNumbers) {
        EXPECT_FALSE(grid.contains("twWeekNumber"));
        return;
    }
    EXPECT_TRUE(grid.contains("<th class=\"twWeekNumber\" scope=\"col\">Sem.</th>"));
    auto numbers =
        QRegularExpression("<th class=\"twWeekNumber\" scope=\"row\">(\\d+)</th>").globalMatch(grid);
    // The Monday of the first row, which may lie in the month before, or even in the year before
    // for January.
    sys_days monday = sys_days{year{m.year} / month{m.month} / 1} - days{m.firstWeekdayMondayBased};
    int row = 0;
    while (numbers.hasNext()) {
        // ISO week: the week of the row's Thursday, counted from that year's first Thursday.
        sys_days thursday = monday + days{7 * row + 3};
        year_month_day t{thursday};
        sys_days jan1 = sys_days{t.year() / January / 1};
        // Whole weeks between 1 January and the Thursday, plus one. If the Thursday is 1 January
        // itself the result is 1, and for 8 January it is 7 / 7 + 1 = 2. The year is the
        // Thursday's own, so a row across New Year gets its number from the right year.
        int expected = static_cast<int>((thursday - jan1).count() / 7 + 1);
        EXPECT_EQ(numbers.next().captured(1).toInt(), expected) << "row " << row;
        ++row;
    }
    // Without this check a grid with no or too few numbers would pass, since the loop only looks
    // at the ones it finds.
    EXPECT_EQ(row, rows);
}

/// The club's calendar: a weekly practice (with notes) every Tuesday from the month before
/// `thisMonth`, a demo event on its 15th and an event whose title looks like
/// markup on its 20th.
std::string clubCalendar(std::chrono::year_month thisMonth)
{
    using namespace std::chrono;
    // The start date is the first of a month and may not be a Tuesday. Beginning a month early
    // keeps that odd first day out of the months that are checked, and still fills this month from
    // its first Tuesday on.
    const year_month previousMonth = thisMonth - months{1};
    char start[16];
    std::snprintf(start, sizeof start, "%04d%02u01", static_cast<int>(previousMonth.year()),
                  static_cast<unsigned>(previousMonth.month()));
    char demo[16];
    std::snprintf(demo, sizeof demo, "%04d%02u15", static_cast<int>(thisMonth.year()),
                  static_cast<unsigned>(thisMonth.month()));
    char risky[16];
    std::snprintf(risky, sizeof risky, "%04d%02u20", static_cast<int>(thisMonth.year()),
                  static_cast<unsigned>(thisMonth.month()));
    // The timed events are given in UTC, so the calendar has to be shown in UTC for them to land
    // on the expected days. The third event is a whole-day one with a date only, and its summary
    // is raw markup that the page has to show as text.
    return std::string("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tidewell//Tests//EN\r\n") +
           "BEGIN:VEVENT\r\nUID:demo\r\nDTSTART:" + demo + "T120000Z\r\nDTEND:" + demo +
           "T130000Z\r\nSUMMARY:Demo event\r\nEND:VEVENT\r\n" +
           "BEGIN:VEVENT\r\nUID:weekly\r\nDTSTART:" + start +
           "T180000Z\r\nRRULE:FREQ=WEEKLY;BYDAY=TU\r\nSUMMARY:Weekly practice\r\nDESCRIPTION:Bring "
           "water\r\nEND:VEVENT\r\n" +
           "BEGIN:VEVENT\r\nUID:risky\r\nDTSTART;VALUE=DATE:" + risky +
           "\r\nSUMMARY:<img src=x onerror=alert(1)>\r\nEND:VEVENT\r\n" + "END:VCALENDAR\r\n";
}

/// Starts `service` with the demo account and `ics` published as its Work calendar.
void startWithWork(ServiceHarness& service, const std::string& ics)
{
    QString error;
    ASSERT_TRUE(service.addAccount("demo", "secret1", &error)) << error.toStdString();
    ASSERT_TRUE(service.publishFile("demo", "Work.ics", QByteArray::fromStdString(ics), &error))
        << error.toStdString();
    ASSERT_TRUE(service.start(&error)) << error.toStdString();
}

/// Uploads a page with the demo settings in UTC, changed by `changes`; the
/// service's answer, empty when none came.
std::string createUtcPage(ServiceHarness& service, const std::map<std::string, std::string>& changes = {})
{
    auto params = pageUploadParams();
    params["timeZoneName"] = "UTC";
    params["timeZoneSecondsFromGMT"] = "0";
    for (const auto& [key, value] : changes)
        params[key] = value;
    auto created = service.client().Post("/service/calendar", pluginFormBody(params),
                                         "application/x-www-form-urlencoded");
    return created ? created->body : std::string();
}

/// The mini calendar's script in a sidebar element `tag`, as a site's template holds it.
std::string sidebarScript(const std::string& visit, const std::string& tag)
{
    return "<" + tag + " class=\"sidebar\"><script language=\"javascript\" type=\"text/javascript\" src=\"" +
           visit + "&lang=en&main=0&mini=41&preview=0\"></script></" + tag + ">\n";
}

TEST(Browser, MonthGridEventsWeekNumbersAndNavigation)
{
    if (!Browser::available())
        GTEST_SKIP() << "chromium is not installed at " << Browser::path();

    using namespace std::chrono;
    const year_month_day today{floor<days>(system_clock::now())};
    const year_month thisMonth = today.year() / today.month();
    const year_month nextMonth = thisMonth + months{1};
    const std::string ics = clubCalendar(thisMonth);

    ServiceHarness service;
    ASSERT_NO_FATAL_FAILURE(startWithWork(service, ics));

    // The page lives on the site server: the service sends browsers back there only.
    SiteServer site;
    auto params = pageUploadParams();
    params["timeZoneName"] = "UTC";
    params["timeZoneSecondsFromGMT"] = "0";
    params["showWeekNumbers"] = "1";
    params["tooltipInfo"] = "0";
    params["pageURL"] = site.url();
    params["baseURL"] = site.url().substr(0, site.url().rfind('/') + 1);
    auto client = service.client();
    auto created =
        client.Post("/service/calendar", pluginFormBody(params), "application/x-www-form-urlencoded");
    ASSERT_TRUE(created);
    ASSERT_EQ(plistValue(created->body, "result"), "ok") << created->body;
    const std::string visit = plistValue(created->body, "visitURL");

    site.setPage(pageHtml(service.base() + "/redirect", visit, true));

    QString dom = runChromium(QString::fromStdString(site.url()), {"--dump-dom"});
    ASSERT_FALSE(dom.isEmpty()) << "chromium gave no DOM";
    checkMonth(dom, monthOf(thisMonth), true, true, "this month");

    // The "next month" button fetches the month and draws it in place.
    dom = runChromium(QString::fromStdString(site.url() + "#next"),
                      {"--virtual-time-budget=10000", "--dump-dom"});
    checkMonth(dom, monthOf(nextMonth), true, false, "next month in place");

    // Without it, the page's form goes to the service, which sends the browser
    // back to the page with the state in the address.
    dom = runChromium(QString::fromStdString(site.url() + "#travel"),
                      {"--virtual-time-budget=10000", "--dump-dom"});
    checkMonth(dom, monthOf(nextMonth), true, false, "next month through the page's form");

    QDir().mkpath(QStringLiteral(TW_BINARY_DIR "/screenshots"));
    const QString screenshot = QStringLiteral(TW_BINARY_DIR "/screenshots/calendar.png");
    QFile::remove(screenshot);
    runChromium(QString::fromStdString(site.url()),
                {"--screenshot=" + screenshot, "--window-size=1280,900", "--hide-scrollbars"});
    EXPECT_GT(QFileInfo(screenshot).size(), 1000) << screenshot.toStdString();

    // Week numbers off: no column.
    params["action"] = "update";
    params["pageID"] = plistValue(created->body, "pageID");
    params["showWeekNumbers"] = "0";
    auto updated =
        client.Post("/service/calendar", pluginFormBody(params), "application/x-www-form-urlencoded");
    ASSERT_TRUE(updated);
    ASSERT_EQ(plistValue(updated->body, "result"), "ok");
    site.setPage(pageHtml(service.base() + "/redirect", visit, false));
    dom = runChromium(QString::fromStdString(site.url()), {"--dump-dom"});
    checkMonth(dom, monthOf(thisMonth), false, true, "without week numbers");
}

/// Checks run inside the page once it has loaded, with their own WCAG 2.1
/// contrast formula; the findings go to the site server's /report as JSON:
///   errors        every failed check ("kind: what"), at most 60
///   month, next   the month drawn first and after PageDown from the grid
///   address       the page's query after that move
///   back          the month after history.back()
///   panelEvents   the titles in the day opened with Enter
/// "#openday" instead opens the first busy day (for the screenshot).
const char* const kChecker = R"js(<script>
addEventListener('load', function () {
  if (location.hash === '#openday') {
    var busy = document.querySelector('table.twMonth td.twBusy');
    if (busy) busy.click();
    return;
  }
  if (location.hash !== '#check') return;
  var out = {errors: []};
  function fail(kind, what) { if (out.errors.length < 60) out.errors.push(kind + ': ' + what); }
  function wait(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
  async function until(test) { for (var i = 0; i < 100 && !test(); i++) await wait(50); return test(); }
  function label(e) {
    return e.tagName.toLowerCase() + (e.className && e.className.baseVal === undefined ? '.' + e.className.split(' ').join('.') : '') +
      (e.getAttribute('data-day') ? '[' + e.getAttribute('data-day') + ']' : '') + ' "' + (e.textContent || '').trim().slice(0, 24) + '"';
  }
  function parse(c) {
    var m = /rgba?\(([\d.]+),\s*([\d.]+),\s*([\d.]+)(?:,\s*([\d.]+))?\)/.exec(c);
    return m ? [+m[1], +m[2], +m[3], m[4] === undefined ? 1 : +m[4]] : [0, 0, 0, 0];
  }
  function channel(v) { v /= 255; return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); }
  function lum(c) { return 0.2126 * channel(c[0]) + 0.7152 * channel(c[1]) + 0.0722 * channel(c[2]); }
  function ratio(a, b) { var x = lum(a) + 0.05, y = lum(b) + 0.05; return x > y ? x / y : y / x; }
  function over(fg, bg) { var a = fg[3]; return [0, 1, 2].map(function (i) { return fg[i] * a + bg[i] * (1 - a); }); }
  function backdrop(e) {
    var layers = [];
    for (; e && e.nodeType === 1; e = e.parentElement) {
      var c = parse(getComputedStyle(e).backgroundColor);
      if (c[3] > 0) layers.push(c);
      if (c[3] >= 1) break;
    }
    var bg = [255, 255, 255];
    for (var i = layers.length - 1; i >= 0; i--) bg = over(layers[i], bg);
    return bg;
  }
  function visible(e) {
    if (e.closest('.twSr')) return false;
    var r = e.getBoundingClientRect();
    return r.width > 0 && r.height > 0 && getComputedStyle(e).visibility !== 'hidden';
  }
  function boxes(phase) {
    var root = document.documentElement, width = root.clientWidth;
    if (root.scrollWidth > width) fail('horizontal scrolling ' + phase, root.scrollWidth + ' > ' + width);
    document.querySelectorAll('.tidewell button, .tidewell a, .tidewell [tabindex], .tidewell h2, .tidewell th').forEach(function (e) {
      if (!visible(e)) return;
      var r = e.getBoundingClientRect();
      if (r.left < -0.5 || r.right > width + 0.5) fail('outside the viewport ' + phase, label(e) + ' ' + r.left.toFixed(0) + '..' + r.right.toFixed(0));
      if (/^(BUTTON|TH|H2|H3)$/.test(e.tagName) && e.scrollWidth > e.clientWidth + 1)
        fail('cut ' + phase, label(e) + ' ' + e.scrollWidth + ' > ' + e.clientWidth);
    });
  }
  function contrasts(phase) {
    var count = 0;
    document.querySelectorAll('.tidewell *').forEach(function (e) {
      if (!visible(e)) return;
      var text = Array.prototype.some.call(e.childNodes, function (t) { return t.nodeType === 3 && t.textContent.trim(); });
      if (!text) return;
      var s = getComputedStyle(e), bg = backdrop(e), fg = over(parse(s.color), bg);
      var size = parseFloat(s.fontSize), large = size >= 24 || (+s.fontWeight >= 700 && size >= 18.66);
      var need = large ? 3 : 4.5, r = ratio(fg, bg);
      count++;
      if (r < need) fail('contrast ' + phase, label(e) + ' ' + r.toFixed(2) + ' < ' + need);
    });
    out['texts ' + phase] = count;
    // Controls drawn with an outline: the outline at 3:1 at least.
    document.querySelectorAll('.tidewell button').forEach(function (b) {
      var s = getComputedStyle(b), c = parse(s.borderTopColor);
      if (!visible(b) || s.borderTopStyle === 'none' || !parseFloat(s.borderTopWidth) || c[3] === 0) return;
      var r = ratio(over(c, backdrop(b.parentElement)), backdrop(b.parentElement));
      if (r < 3) fail('control outline ' + phase, label(b) + ' ' + r.toFixed(2) + ' < 3');
    });
  }
  function readable(items, phase) {
    items.forEach(function (li) {
      if (li.scrollWidth > li.clientWidth + 1) fail('title cut ' + phase, label(li));
      if (parseFloat(getComputedStyle(li).fontSize) < 11) fail('title too small ' + phase, label(li));
    });
    return items.length;
  }
  function key(k) {
    document.activeElement.dispatchEvent(new KeyboardEvent('keydown', {key: k, bubbles: true, cancelable: true}));
  }
  function day() { return +(document.activeElement.getAttribute('data-day') || 0); }
  (async function () {
    var cal = document.querySelector('.tidewell');
    var month = +cal.getAttribute('data-tw-month');
    out.month = month;
    boxes('first');
    contrasts('first');
    var named = [].filter.call(document.querySelectorAll('table.twMonth li.twEvent'), function (li) {
      return /Weekly practice|Demo event/.test(li.textContent);
    });
    out.gridTitles = readable(named, 'grid');
    out.counts = document.querySelectorAll('table.twMonth .twCount').length;

    // The accent stays the author's where it is no text.
    out.border = getComputedStyle(cal.querySelector('.twHeader')).borderBottomColor;
    // Structure.
    var heading = cal.querySelector('h2.twTitle');
    if (!heading || !/\d{4}$/.test(heading.textContent)) fail('structure', 'no month heading');
    var grid = cal.querySelector('table.twMonth');
    var widths = [].map.call(grid.querySelectorAll('th.twWeekday'), function (th) { return th.getBoundingClientRect().width; });
    if (Math.max.apply(null, widths) - Math.min.apply(null, widths) > 1.5) fail('layout', 'uneven day columns ' + widths.join(' '));
    var week = grid.querySelector('th.twWeekNumber').getBoundingClientRect().width;
    if (week >= widths[0]) fail('layout', 'the week numbers take a day column\'s room');
    if (!grid.querySelector('caption') || !grid.querySelector('caption').textContent.trim()) fail('structure', 'no caption');
    grid.querySelectorAll('tbody tr').forEach(function (tr) {
      var th = tr.querySelector('th.twWeekNumber');
      if (!th || th.scope !== 'row') fail('structure', 'week number is no row header');
    });
    var seen = {}, minis = cal.querySelectorAll('table.twMini td[data-day]');
    minis.forEach(function (td) {
      var b = td.querySelector('button'), name = (b || td).getAttribute('aria-label') || '';
      if (!new RegExp('^\\S+ ' + td.getAttribute('data-day') + ' \\S+ \\d{4}').test(name)) fail('mini day', '"' + name + '"');
      seen[name] = 1;
    });
    if (Object.keys(seen).length !== minis.length) fail('mini day', 'names repeat');

    // Keyboard: into the grid, arrows, focus ring, the next month, a day.
    var cell = grid.querySelector('td[tabindex="0"]');
    cell.focus();
    var start = day(), ring = getComputedStyle(cell);
    if (ring.outlineStyle === 'none' || parseFloat(ring.outlineWidth) < 2) fail('focus', 'no visible focus');
    else if (ratio(parse(ring.outlineColor), backdrop(cell.parentElement)) < 3) fail('focus', 'focus ring contrast');
    var down = start <= 14;
    key(down ? 'ArrowDown' : 'ArrowUp');
    if (day() !== start + (down ? 7 : -7)) fail('keys', 'vertical arrow went to ' + day());
    key(down ? 'ArrowRight' : 'ArrowLeft');
    if (day() !== start + (down ? 8 : -8)) fail('keys', 'horizontal arrow went to ' + day());
    key('PageDown');
    var next = month % 12 + 1;
    await until(function () { return +document.querySelector('.tidewell').getAttribute('data-tw-month') === next && day(); });
    out.next = +document.querySelector('.tidewell').getAttribute('data-tw-month');
    out.address = location.search;
    if (!document.activeElement.closest('table.twMonth')) fail('keys', 'focus left the grid after PageDown');
    var step = day() > 15 ? 'ArrowLeft' : 'ArrowRight';
    for (var i = 0; i < 7 && !document.activeElement.classList.contains('twBusy'); i++) key(step);
    var opened = day();
    key('Enter');
    var panel = document.querySelector('.twDayPanel');
    if (!panel) fail('keys', 'Enter opened no day');
    else {
      if (!panel.contains(document.activeElement)) fail('keys', 'focus is not in the opened day');
      out.panelEvents = [].map.call(panel.querySelectorAll('.twEventTitle'), function (t) { return t.textContent; });
      out.panelNotes = [].map.call(panel.querySelectorAll('.twNotes'), function (t) { return t.textContent; });
      out.panelTitles = readable([].slice.call(panel.querySelectorAll('li.twEvent')), 'day');
      boxes('day');
      contrasts('day');
      key('Escape');
      if (document.querySelector('.twDayPanel')) fail('keys', 'Escape left the day open');
      if (day() !== opened) fail('keys', 'Escape did not return to the day');
    }
    history.back();
    await until(function () { return +document.querySelector('.tidewell').getAttribute('data-tw-month') === month; });
    out.back = +document.querySelector('.tidewell').getAttribute('data-tw-month');
    fetch('/report?json=' + encodeURIComponent(JSON.stringify(out)));
  })().catch(function (e) { fail('script', String(e)); fetch('/report?json=' + encodeURIComponent(JSON.stringify(out))); });
});
</script>
)js";

TEST(Browser, PhoneAndWideScreenClearAccessibleAndNavigableInPlace)
{
    if (!Browser::available())
        GTEST_SKIP() << "chromium is not installed";

    using namespace std::chrono;
    const year_month_day today{floor<days>(system_clock::now())};
    const year_month thisMonth = today.year() / today.month();
    const year_month nextMonth = thisMonth + months{1};

    ServiceHarness service;
    ASSERT_NO_FATAL_FAILURE(startWithWork(service, clubCalendar(thisMonth)));

    struct Case
    {
        int width;
        int height;
        const char* accent;
        const char* rgb; // the accent as computed style reads it
    };
    const Case cases[] = {
        {320, 640, "#eeb54d", "rgb(238, 181, 77)"},   {390, 844, "#eeb54d", "rgb(238, 181, 77)"},
        {1280, 900, "#eeb54d", "rgb(238, 181, 77)"},  {390, 844, "#ffff99", "rgb(255, 255, 153)"},
        {1280, 900, "#ffff99", "rgb(255, 255, 153)"},
    };
    QDir().mkpath(QStringLiteral(TW_BINARY_DIR "/screenshots"));
    SiteServer site;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " accent " + c.accent);
        auto params = pageUploadParams();
        params["timeZoneName"] = "UTC";
        params["timeZoneSecondsFromGMT"] = "0";
        params["spotColor"] = c.accent;
        auto created = service.client().Post("/service/calendar", pluginFormBody(params),
                                             "application/x-www-form-urlencoded");
        ASSERT_TRUE(created);
        ASSERT_EQ(plistValue(created->body, "result"), "ok") << created->body;
        site.setPage(pageHtml(service.base() + "/redirect", plistValue(created->body, "visitURL"), true,
                              c.accent, kChecker));

        Browser browser;
        ASSERT_TRUE(browser.open(site.url() + "#check", c.width, c.height));
        SiteServer::Report report;
        ASSERT_TRUE(site.waitForReport(0, &report, std::chrono::seconds(60))) << "the page reported nothing";
        browser.close();
        const QJsonObject found = QJsonDocument::fromJson(QByteArray::fromStdString(report["json"])).object();
        ASSERT_FALSE(found.isEmpty()) << report["json"];

        QStringList errors;
        for (const auto& e : found["errors"].toArray())
            errors << e.toString();
        EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
        EXPECT_EQ(found["month"].toInt(), static_cast<int>(static_cast<unsigned>(thisMonth.month())));
        EXPECT_EQ(found["next"].toInt(), static_cast<int>(static_cast<unsigned>(nextMonth.month())));
        EXPECT_TRUE(found["address"].toString().contains(
            QString("twYear=%1&twMonth=%2&twView=monthCalendarView&twPage=")
                .arg(static_cast<int>(nextMonth.year()))
                .arg(static_cast<unsigned>(nextMonth.month()))))
            << found["address"].toString().toStdString();
        EXPECT_EQ(found["back"].toInt(), found["month"].toInt()) << "Back did not return to the first month";
        EXPECT_EQ(found["border"].toString().toStdString(), c.rgb);
        EXPECT_TRUE(found["panelEvents"].toArray().contains(QJsonValue("Weekly practice")))
            << QJsonDocument(found).toJson().toStdString();
        EXPECT_GE(found["panelTitles"].toInt(), 1);
        EXPECT_TRUE(found["panelNotes"].toArray().contains(QJsonValue("Bring water")))
            << "no notes without hovering";
        EXPECT_GT(found["texts first"].toInt(), 40) << "the contrast check saw too little text";
        if (c.width < 600) {
            EXPECT_EQ(found["gridTitles"].toInt(), 0) << "a phone's day cells show counts, not titles";
            EXPECT_GE(found["counts"].toInt(), 4);
        } else {
            EXPECT_GE(found["gridTitles"].toInt(), 5);
        }

        {
            const QString shot = QString(TW_BINARY_DIR "/screenshots/calendar-%1%2.png")
                                     .arg(c.width)
                                     .arg(std::string(c.accent) == "#eeb54d" ? "" : "-pale");
            QFile::remove(shot);
            runChromium(QString::fromStdString(site.url() + (c.width < 600 ? "#openday" : "")),
                        {"--screenshot=" + shot, QString("--window-size=%1,%2").arg(c.width).arg(c.height),
                         "--hide-scrollbars", "--virtual-time-budget=5000"});
            EXPECT_GT(QFileInfo(shot).size(), 1000) << shot.toStdString();
        }
    }
}

/// Follows the content's and the sidebar's calendars of one page through the
/// content's "next month", a day of the sidebar, Back twice, and the address
/// opened again as a bookmark.
const char* const kSidebarChecker = R"js(<script>
addEventListener('load', async function () {
  function wait(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
  async function until(test) { for (var i = 0; i < 100 && !test(); i++) await wait(50); return test(); }
  function months() {
    return [].map.call(document.querySelectorAll('.tidewell'), function (c) { return +c.getAttribute('data-tw-month'); });
  }
  var out = {first: months(), inOrder: window.twInOrder};
  // Both calendars drawn by one drawing code file, each before its own script.
  out.codeFiles = performance.getEntriesByType('resource').filter(function (e) { return /\/calendar-[0-9a-f]+\.js$/.test(e.name); }).length;
  out.placed = [].every.call(document.querySelectorAll('.tidewell'), function (c) { return c.nextElementSibling && /\/calendar\.js\?/.test(c.nextElementSibling.src); });
  var next = out.first[0] % 12 + 1;
  var arrow = document.querySelector('.twMain .twNext');
  arrow.focus();
  arrow.click();
  await until(function () { return months().every(function (m) { return m === next; }); });
  out.after = months();
  out.focusKept = document.activeElement !== arrow && document.activeElement.matches('.twMain .twNext');
  out.address = location.search;
  // A day of the sidebar's calendar leads to the content's month list.
  var day = document.querySelector('.tidewellSidebar .twMiniDay');
  out.dayLabel = day ? day.getAttribute('aria-label') : '';
  if (day) day.click();
  await until(function () { return document.querySelector('.twMain table.twList'); });
  out.list = !!document.querySelector('.twMain table.twList');
  var list = document.querySelector('.twMain table.twList'), date = list && list.querySelector('th.twListDate');
  out.dateShare = date ? date.getBoundingClientRect().width / list.getBoundingClientRect().width : 1;
  history.back();
  await until(function () { return document.querySelector('.twMain table.twMonth'); });
  out.backToGrid = months();
  history.back();
  await until(function () { return months().every(function (m) { return m === out.first[0]; }); });
  out.back = months();
  fetch('/report?json=' + encodeURIComponent(JSON.stringify(out)));
});
</script>
)js";

TEST(Browser, ContentAndSidebarMoveTogetherAndTheAddressKeepsTheMonth)
{
    if (!Browser::available())
        GTEST_SKIP() << "chromium is not installed";

    using namespace std::chrono;
    const year_month_day today{floor<days>(system_clock::now())};
    const year_month thisMonth = today.year() / today.month();
    const year_month nextMonth = thisMonth + months{1};
    const int now = static_cast<int>(static_cast<unsigned>(thisMonth.month()));
    const int next = static_cast<int>(static_cast<unsigned>(nextMonth.month()));

    ServiceHarness service;
    ASSERT_NO_FATAL_FAILURE(startWithWork(service, clubCalendar(thisMonth)));
    const std::string created = createUtcPage(service);
    ASSERT_FALSE(created.empty());
    const std::string visit = plistValue(created, "visitURL");
    const std::string sidebar = sidebarScript(visit, "div");

    SiteServer site;
    // The content's calendar is drawn while the page is read, before what follows it runs.
    const std::string inOrder = "<script>window.twInOrder = !!document.querySelector('.twMain');</script>\n";
    site.setPage(
        pageHtml(service.base() + "/redirect", visit, true, "#eeb54d", inOrder + sidebar + kSidebarChecker));
    Browser browser;
    ASSERT_TRUE(browser.open(site.url(), 1280, 900));
    SiteServer::Report report;
    ASSERT_TRUE(site.waitForReport(0, &report, std::chrono::seconds(60))) << "the page reported nothing";
    browser.close();
    const QJsonObject found = QJsonDocument::fromJson(QByteArray::fromStdString(report["json"])).object();
    EXPECT_EQ(found["first"].toArray(), QJsonArray({now, now}));
    EXPECT_EQ(found["codeFiles"].toInt(), 1);
    EXPECT_TRUE(found["inOrder"].toBool())
        << "the calendar was not drawn before the rest of the page was read";
    EXPECT_TRUE(found["placed"].toBool()) << "a calendar is not just before its own script";
    EXPECT_EQ(found["after"].toArray(), QJsonArray({next, next}));
    EXPECT_TRUE(found["focusKept"].toBool()) << "the redrawn arrow did not get the focus back";
    EXPECT_TRUE(found["list"].toBool()) << "a day of the sidebar did not lead to the list";
    EXPECT_LT(found["dateShare"].toDouble(), 0.2) << "the list's dates take the events' room";
    EXPECT_TRUE(
        found["dayLabel"].toString().contains(QRegularExpression("^\\w+day \\d+ \\w+ \\d{4}, \\d+ events?$")))
        << found["dayLabel"].toString().toStdString();
    EXPECT_EQ(found["backToGrid"].toArray(), QJsonArray({next, next}));
    EXPECT_EQ(found["back"].toArray(), QJsonArray({now, now}));
    const QString address = found["address"].toString();
    EXPECT_TRUE(address.contains(QString("twYear=%1&twMonth=%2&twView=monthCalendarView&twPage=%3")
                                     .arg(static_cast<int>(nextMonth.year()))
                                     .arg(next)
                                     .arg(QString::fromStdString(plistValue(created, "pageID")))))
        << address.toStdString();

    // The address as a bookmark, with the list view: both draw that month, the content as a list.
    const QString bookmark =
        QString::fromStdString(site.url()) + QString(address).replace("monthCalendarView", "monthListView");
    const QString dom = runChromium(bookmark, {"--virtual-time-budget=10000", "--dump-dom"});
    EXPECT_EQ(dom.count(QString("data-tw-month=\"%1\"").arg(next)), 2) << dom.left(3000).toStdString();
    EXPECT_TRUE(dom.contains("data-tw-view=\"monthListView\"")) << dom.left(3000).toStdString();
    EXPECT_TRUE(dom.contains("<table class=\"twList\" aria-label="));

    // A page that loads its calendar script on its own time (async) has it
    // drawn too, in the script's place.
    std::string page = pageHtml(service.base() + "/redirect", visit, true);
    const std::string tag = "<script language=\"javascript\" type=\"text/javascript\" src=\"" + visit;
    ASSERT_NE(page.find(tag), std::string::npos);
    page.replace(page.find(tag), tag.size(), "<script async src=\"" + visit);
    site.setPage(page);
    const QString later =
        runChromium(QString::fromStdString(site.url()), {"--virtual-time-budget=10000", "--dump-dom"});
    const qsizetype drawn = later.indexOf("data-tw-month=\""),
                    script = later.indexOf(QString::fromStdString(" src=\"" + visit));
    EXPECT_TRUE(drawn >= 0 && drawn < script) << later.left(3000).toStdString();
}

/// The next month's data is asked for as soon as the calendar is drawn, with no
/// pointer or focus on the arrow, and the click then draws it without asking again.
const char* const kNextMonthAtHandChecker = R"js(<script>
addEventListener('load', async function () {
  function wait(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
  async function until(test) { for (var i = 0; i < 100 && !test(); i++) await wait(50); return test(); }
  function asked() {
    return performance.getEntriesByType('resource').filter(function (e) { return /calendar\.json/.test(e.name); })
        .map(function (e) { return (/[?&]month=(\d+)/.exec(e.name) || [])[1]; });
  }
  var cal = document.querySelector('.tidewell'), first = +cal.getAttribute('data-tw-month');
  var next = first % 12 + 1, out = {first: first};
  await until(function () { return asked().length > 0; });
  await wait(200);
  out.before = asked();
  document.querySelector('.twMain .twNext').click();
  await until(function () { return +document.querySelector('.tidewell').getAttribute('data-tw-month') === next; });
  out.after = +document.querySelector('.tidewell').getAttribute('data-tw-month');
  out.asked = asked();
  fetch('/report?json=' + encodeURIComponent(JSON.stringify(out)));
});
</script>
)js";

TEST(Browser, TheNextMonthIsAtHandBeforeTheClick)
{
    if (!Browser::available())
        GTEST_SKIP() << "chromium is not installed";

    using namespace std::chrono;
    const year_month_day today{floor<days>(system_clock::now())};
    const year_month thisMonth = today.year() / today.month();
    const int next = static_cast<int>(static_cast<unsigned>((thisMonth + months{1}).month()));

    ServiceHarness service;
    ASSERT_NO_FATAL_FAILURE(startWithWork(service, clubCalendar(thisMonth)));
    const std::string created = createUtcPage(service);
    ASSERT_FALSE(created.empty());
    const std::string visit = plistValue(created, "visitURL");

    SiteServer site;
    site.setPage(pageHtml(service.base() + "/redirect", visit, true, "#eeb54d", kNextMonthAtHandChecker));
    Browser browser;
    ASSERT_TRUE(browser.open(site.url(), 1280, 900));
    SiteServer::Report report;
    ASSERT_TRUE(site.waitForReport(0, &report, std::chrono::seconds(60))) << "the page reported nothing";
    browser.close();
    const QJsonObject found = QJsonDocument::fromJson(QByteArray::fromStdString(report["json"])).object();
    const QJsonArray once({QString::number(next)});
    EXPECT_EQ(found["before"].toArray(), once) << "the next month was not asked for before the click";
    EXPECT_EQ(found["after"].toInt(), next);
    EXPECT_EQ(found["asked"].toArray(), once) << "the click asked for the month again";
}

/// A month with a show past midnight, a three-day workshop and a dated talk,
/// checked in the grid, the opened day and the list, with axe-core run in each
/// state, the focus order, and the visitor's switch to their own zone.
const char* const kVisitorChecker = R"js(<script>
addEventListener('load', async function () {
  var out = {errors: [], axe: [], states: []};
  function wait(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
  async function until(test) { for (var i = 0; i < 100 && !test(); i++) await wait(50); return test(); }
  // An element's text without the controls that take events away.
  function text(e) {
    if (!e) return '';
    var copy = e.cloneNode(true);
    copy.querySelectorAll('.twAdd').forEach(function (c) { c.remove(); });
    return copy.textContent.replace(/\s+/g, ' ').trim();
  }
  function main() { return document.querySelector('.tidewell:not(.tidewellSidebar)'); }
  function cell(d) { return main().querySelector('table.twMonth td[data-day="' + d + '"]'); }
  async function audit(state) {
    out.states.push(state);
    var result = await axe.run(document, {resultTypes: ['violations']});
    result.violations.forEach(function (v) {
      if (v.impact === 'serious' || v.impact === 'critical')
        out.axe.push(state + ': ' + v.id + ' ' + v.nodes.slice(0, 3).map(function (n) { return n.target.join(' '); }).join(', '));
    });
  }
  try {
    await until(function () { return main() && cell(21); });
    // Focus order: no positive tabindex, and the first stop of the page's
    // calendar is the main calendar's, not the mini calendar's.
    var stops = [].filter.call(document.querySelectorAll('a[href], button, [tabindex]'), function (e) {
      return e.tabIndex >= 0 && !e.disabled && e.getClientRects().length;
    });
    if ([].some.call(document.querySelectorAll('[tabindex]'), function (e) { return e.tabIndex > 0; }))
      out.errors.push('a positive tabindex');
    var firstStop = stops.filter(function (e) { return e.closest('.tidewell'); })[0];
    out.firstStop = firstStop ? (firstStop.closest('.twMain') ? 'main' : firstStop.closest('.twMiniBox') ? 'mini' : 'other') : '';
    out.cells = {};
    [5, 20, 21, 24, 25, 26].forEach(function (d) {
      out.cells[d] = text(cell(d).querySelector('.twEvents'));
      // The name a screen reader computes from the cell's content.
      out['name' + d] = cell(d).getAttribute('aria-label') || text(cell(d).querySelector('.twSr')) + ' ' +
        text(cell(d).querySelector('.twEvents'));
    });
    out.zone = text(main().querySelector('.twZoneName'));
    await audit('month');
    cell(21).click();
    await until(function () { return main().querySelector('.twDayPanel'); });
    out.panel21 = text(main().querySelector('.twDayPanel .twEvents'));
    await audit('day panel');
    cell(26).click();
    await until(function () { return /Workshop/.test(text(main().querySelector('.twDayPanel'))); });
    out.panel26 = text(main().querySelector('.twDayPanel .twEvents'));
    main().querySelector('.twView[data-view="monthListView"]').click();
    await until(function () { return main().querySelector('table.twList'); });
    out.list = [].map.call(main().querySelectorAll('table.twList tr'), function (tr) {
      return text(tr.querySelector('th')) + ' | ' + text(tr.querySelector('td'));
    });
    out.linkNames = [].map.call(main().querySelectorAll('table.twList a.twEventTitle'), function (a) { return a.getAttribute('aria-label'); });
    await audit('list');
    // The visitor's zone.
    var zoneSwitch = main().querySelector('.twZoneSwitch');
    out.switchLabel = text(zoneSwitch);
    if (zoneSwitch) {
      zoneSwitch.click();
      await until(function () { return /New_York/.test(text(main().querySelector('.twZoneName'))); });
      out.zoneAfter = text(main().querySelector('.twZoneName'));
      out.listAfter = [].map.call(main().querySelectorAll('table.twList tr'), function (tr) {
        return text(tr.querySelector('th')) + ' | ' + text(tr.querySelector('td'));
      });
      out.address = location.search;
      out.switchBack = text(main().querySelector('.twZoneSwitch'));
    }
  } catch (e) {
    out.errors.push(String(e));
  }
  fetch('/report?json=' + encodeURIComponent(JSON.stringify(out)));
});
</script>
)js";

TEST(Browser, TimedEventsPastMidnightZonesFocusOrderAndAxe)
{
    if (!Browser::available())
        GTEST_SKIP() << "chromium is not installed";
    QFile axeFile(QStringLiteral(TW_JS_DIR "/node_modules/axe-core/axe.min.js"));
    ASSERT_TRUE(axeFile.open(QIODevice::ReadOnly)) << "axe-core is not installed in " TW_JS_DIR;
    const std::string axe = "<script>" + axeFile.readAll().toStdString() + "</script>\n";

    // The calendar names its zone: the page shows Paris time whatever the
    // exporting machine's zone was.
    const std::string ics =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tidewell//Tests//EN\r\nX-WR-TIMEZONE:Europe/Paris\r\n"
        "BEGIN:VEVENT\r\nUID:late\r\nDTSTART;TZID=Europe/Paris:20260320T230000\r\n"
        "DTEND;TZID=Europe/Paris:20260321T003000\r\nSUMMARY:Late show\r\nURL:https://club.test/late\r\n"
        "END:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:workshop\r\nDTSTART;TZID=Europe/Paris:20260324T090000\r\n"
        "DTEND;TZID=Europe/Paris:20260326T150000\r\nSUMMARY:Workshop\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:talk\r\nDTSTART;TZID=Europe/Paris:20260305T180000\r\n"
        "DTEND;TZID=Europe/Paris:20260305T190000\r\nSUMMARY:Talk\u0007 \u000bnight\r\nEND:VEVENT\r\n"
        "END:VCALENDAR\r\n";
    ServiceHarness service;
    ASSERT_NO_FATAL_FAILURE(startWithWork(service, ics));
    const std::string created = createUtcPage(service, {{"showWeekNumbers", "0"}});
    ASSERT_FALSE(created.empty());
    const std::string visit = plistValue(created, "visitURL");
    const std::string pageId = plistValue(created, "pageID");
    const std::string sidebar = sidebarScript(visit, "aside");

    // The visitor's browser runs in New York.
    const QByteArray savedZone = qgetenv("TZ");
    qputenv("TZ", "America/New_York");
    struct Restore
    {
        QByteArray zone;
        ~Restore()
        {
            if (zone.isEmpty())
                qunsetenv("TZ");
            else
                qputenv("TZ", zone);
        }
    } restore{savedZone};

    SiteServer site;
    site.setPage(
        pageHtml(service.base() + "/redirect", visit, false, "#eeb54d", axe + sidebar + kVisitorChecker));
    const std::string address =
        site.url() + "?twYear=2026&twMonth=3&twView=monthCalendarView&twPage=" + pageId;
    int reports = 0;
    for (const int width : {1280, 390}) {
        SCOPED_TRACE("width " + std::to_string(width));
        Browser browser;
        ASSERT_TRUE(browser.open(address, width, 900));
        SiteServer::Report report;
        ASSERT_TRUE(site.waitForReport(reports++, &report, std::chrono::seconds(90)))
            << "the page reported nothing";
        browser.close();
        const QJsonObject found = QJsonDocument::fromJson(QByteArray::fromStdString(report["json"])).object();
        const std::string all = QJsonDocument(found).toJson().toStdString();
        auto texts = [](const QJsonValue& v) {
            QStringList out;
            for (const auto& e : v.toArray())
                out << e.toString();
            return out.join("\n").toStdString();
        };
        EXPECT_EQ(texts(found["errors"]), "") << all;
        EXPECT_EQ(texts(found["axe"]), "") << "axe-core's serious and critical findings";
        EXPECT_EQ(texts(found["states"]), "month\nday panel\nlist");
        EXPECT_EQ(found["firstStop"].toString().toStdString(), "main") << all;
        EXPECT_EQ(found["zone"].toString().toStdString(), "Times in Europe/Paris");

        const QJsonObject cells = found["cells"].toObject();
        if (width >= 600) {
            EXPECT_EQ(cells["5"].toString().toStdString(), "18:00 Talk night");
            EXPECT_EQ(cells["20"].toString().toStdString(), "from 23:00 Late show");
            EXPECT_EQ(cells["21"].toString().toStdString(), "until 00:30 Late show");
            EXPECT_EQ(cells["24"].toString().toStdString(), "from 09:00 Workshop");
            EXPECT_EQ(cells["25"].toString().toStdString(), "continued Workshop");
            EXPECT_EQ(cells["26"].toString().toStdString(), "until 15:00 Workshop");
            // A busy cell's name holds the texts it shows.
            EXPECT_EQ(found["name21"].toString().toStdString(),
                      "Saturday 21 March 2026, 1 event, until 00:30 Late show");
        }
        EXPECT_EQ(found["panel21"].toString().toStdString(), "until 00:30 Late show");
        EXPECT_EQ(found["panel26"].toString().toStdString(), "until 15:00 Workshop");
        EXPECT_EQ(texts(found["list"]), "Thu 5 | 18:00\u201319:00 Talk night\n"
                                        "Fri 20 | from 23:00 Late show\n"
                                        "Sat 21 | until 00:30 Late show\n"
                                        "Tue 24 | from 09:00 Workshop\n"
                                        "Wed 25 | continued Workshop\n"
                                        "Thu 26 | until 15:00 Workshop");
        EXPECT_EQ(texts(found["linkNames"]), "Late show, Friday 20 March 2026, from 23:00\n"
                                             "Late show, Saturday 21 March 2026, until 00:30");
        // In New York's time the show is one evening's.
        EXPECT_EQ(found["switchLabel"].toString().toStdString(), "Show in my time zone");
        EXPECT_EQ(found["zoneAfter"].toString().toStdString(), "Times in America/New_York");
        EXPECT_EQ(texts(found["listAfter"]), "Thu 5 | 12:00\u201313:00 Talk night\n"
                                             "Fri 20 | 18:00\u201319:30 Late show\n"
                                             "Tue 24 | from 04:00 Workshop\n"
                                             "Wed 25 | continued Workshop\n"
                                             "Thu 26 | until 10:00 Workshop");
        EXPECT_TRUE(found["address"].toString().contains("twZone=local")) << all;
        EXPECT_EQ(found["switchBack"].toString().toStdString(), "Show in the calendar's time zone");
    }

    // The month as a visitor in New York first sees it, and in their own zone.
    QDir().mkpath(QStringLiteral(TW_BINARY_DIR "/screenshots"));
    site.setPage(pageHtml(service.base() + "/redirect", visit, false, "#eeb54d", sidebar));
    for (const auto& [name, query] :
         {std::pair{"calendar-zones", ""}, std::pair{"calendar-zones-local", "&twZone=local"}}) {
        const QString shot = QString(TW_BINARY_DIR "/screenshots/%1.png").arg(name);
        QFile::remove(shot);
        runChromium(QString::fromStdString(address + query),
                    {"--screenshot=" + shot, "--window-size=1280,900", "--hide-scrollbars",
                     "--virtual-time-budget=5000"});
        EXPECT_GT(QFileInfo(shot).size(), 1000) << shot.toStdString();
    }
}

/// Where the focus goes with real Tab presses (sent through chromium's
/// debugging protocol); empty when the browser could not be driven.
QStringList tabStops(const std::string& url, int width, int height, int presses)
{
    Browser browser;
    if (!browser.open(url, width, height, {"--remote-debugging-port=0"}))
        return {};
    // The browser writes the port it chose into its profile.
    QString port;
    for (int i = 0; i < 200 && port.isEmpty(); ++i) {
        QFile file(browser.profile() + "/DevToolsActivePort");
        if (file.open(QIODevice::ReadOnly))
            port = QString::fromLatin1(file.readLine()).trimmed();
        if (port.isEmpty())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (port.isEmpty())
        return {};
    QProcess node;
    node.start(QStringLiteral("node"),
               {"--experimental-websocket", "--no-warnings", QStringLiteral(TW_JS_DIR "/tab-order.mjs"), port,
                QString::number(presses)});
    if (!node.waitForFinished(60000) || node.exitCode() != 0) {
        ADD_FAILURE() << node.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(node.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

TEST(Browser, TabStartsAtTheMainCalendar)
{
    if (!Browser::available())
        GTEST_SKIP() << "chromium is not installed";
    using namespace std::chrono;
    const year_month_day today{floor<days>(system_clock::now())};
    ServiceHarness service;
    ASSERT_NO_FATAL_FAILURE(startWithWork(service, clubCalendar(today.year() / today.month())));
    const std::string created = createUtcPage(service);
    ASSERT_FALSE(created.empty());
    const std::string visit = plistValue(created, "visitURL");
    const std::string sidebar = sidebarScript(visit, "aside");
    SiteServer site;
    site.setPage(pageHtml(service.base() + "/redirect", visit, true, "#eeb54d", sidebar));

    for (const auto& [width, height] : {std::pair{1280, 900}, std::pair{390, 844}}) {
        SCOPED_TRACE("width " + std::to_string(width));
        const QStringList stops = tabStops(site.url(), width, height, 40);
        ASSERT_FALSE(stops.isEmpty()) << "chromium could not be driven";
        EXPECT_EQ(stops.front().toStdString(), "main button.twPrev") << stops.join("\n").toStdString();
        // The main calendar's stops, then the mini calendar's, then the sidebar's: never back.
        QStringList parts;
        for (const QString& stop : stops)
            if (const QString part = stop.section(' ', 0, 0); parts.isEmpty() || parts.back() != part)
                parts << part;
        EXPECT_EQ(parts.mid(0, 3).join(" ").toStdString(), "main mini sidebar")
            << stops.join("\n").toStdString();
        EXPECT_TRUE(stops.contains("main td.twDay")) << "the month grid is no Tab stop";
    }
}

} // namespace
