// The calendar in a real browser: a page built the way the plug-in builds it,
// served on loopback, opened in headless chromium, its DOM checked.

#include "ServiceHarness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace tw::test;

namespace {

const char* const kChromium = "/usr/bin/chromium";

/// Runs headless chromium on `url` with extra flags; the dumped DOM or the
/// screenshot's run. Empty text when it failed.
QString runChromium(const QString& url, const QStringList& extra)
{
    QTemporaryDir profile;
    QStringList arguments = {"--headless",
                             "--disable-gpu",
                             "--disable-quic",
                             "--no-first-run",
                             "--disable-background-networking",
                             "--disable-component-update",
                             "--disable-sync",
                             "--user-data-dir=" + profile.path()};
    if (geteuid() == 0)
        arguments << "--no-sandbox";
    arguments << extra << url;
    QProcess chromium;
    chromium.start(kChromium, arguments);
    if (!chromium.waitForStarted(10000))
        return {};
    if (!chromium.waitForFinished(90000)) {
        chromium.kill();
        chromium.waitForFinished(5000);
        return {};
    }
    return QString::fromUtf8(chromium.readAllStandardOutput());
}

/// The stylesheet template filled in as the plug-in fills it.
QString stylesheet(bool weekNumbers)
{
    QFile file(QStringLiteral(TW_SOURCE_DIR "/plugin/resources/tidewell.css"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString css = QString::fromUtf8(file.readAll());
    css.replace("%weekHeight%", "70px");
    css.replace("%showWeekNumber%", weekNumbers ? "" : "display: none;");
    css.replace("%spotColor%", "#eeb54d");
    return "<style type=\"text/css\" media=\"all\"><!--\r" + css + "\r--></style>\r";
}

/// The content HTML the plug-in emits for an exported page, plus a test hook
/// that presses the calendar's "next month" button once when the address ends
/// in "#next" (as a visitor would).
std::string pageHtml(const std::string& redirectUrl, const std::string& visitUrl, bool weekNumbers)
{
    std::string content = stylesheet(weekNumbers).toStdString();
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
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Club Events</title></head><body>\n" +
           content +
           "<script>if (location.hash === '#next') addEventListener('load', function () {"
           " location.hash = ''; document.querySelector('.twMain .twNext').click(); });</script>\n"
           "</body></html>\n";
}

/// The text of the first element that opens with `opening`, up to its closing tag.
QString element(const QString& dom, const QString& opening, const QString& closing)
{
    int start = dom.indexOf(opening);
    if (start < 0)
        return {};
    int end = dom.indexOf(closing, start);
    return end < 0 ? QString() : dom.mid(start, end - start + closing.size());
}

/// The cell of a day in the month grid.
QString dayCell(const QString& grid, int day)
{
    auto match =
        QRegularExpression("<td class=\"twDay[^\"]*\" data-day=\"" + QString::number(day) + "\">.*?</td>")
            .match(grid);
    return match.hasMatch() ? match.captured(0) : QString();
}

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
    unsigned firstWeekday = (std::chrono::weekday{sys_days{first}}.iso_encoding() + 6) % 7;
    return {static_cast<int>(ym.year()), static_cast<unsigned>(ym.month()), static_cast<unsigned>(last.day()),
            firstWeekday};
}

/// Checks the month grid: its days, the weekly event on every Tuesday, the
/// week numbers and, in the month that has them, the demo event on the 15th
/// and an event whose title looks like markup on the 20th.
void checkMonth(const QString& dom, const Month& m, bool weekNumbers, bool oneOffs, const char* what)
{
    SCOPED_TRACE(what);
    ASSERT_TRUE(dom.contains("data-tw-year=\"" + QString::number(m.year) + "\" data-tw-month=\"" +
                             QString::number(m.month) + "\""))
        << dom.left(2000).toStdString();
    QString grid = element(dom, "<table class=\"twMonth\">", "</table>");
    ASSERT_FALSE(grid.isEmpty()) << dom.toStdString();
    EXPECT_EQ(grid.count("data-day=\""), static_cast<int>(m.length));
    QString firstRow = element(grid, "<tr class=\"twWeek\">", "</tr>");
    EXPECT_EQ(firstRow.count("twOutside"), static_cast<int>(m.firstWeekdayMondayBased));
    EXPECT_TRUE(element(grid, "<thead>", "</thead>").contains("<th class=\"twWeekday\">Mon</th>"));

    for (unsigned day = 1; day <= m.length; ++day) {
        QString cell = dayCell(grid, static_cast<int>(day));
        ASSERT_FALSE(cell.isEmpty()) << "day " << day;
        unsigned weekday = (m.firstWeekdayMondayBased + day - 1) % 7;
        EXPECT_EQ(cell.contains("Weekly practice"), weekday == 1) << "day " << day;
        EXPECT_EQ(cell.contains("Demo event"), oneOffs && day == 15) << "day " << day;
        EXPECT_EQ(cell.contains("&lt;img src=x onerror=alert(1)&gt;"), oneOffs && day == 20) << "day " << day;
    }
    EXPECT_FALSE(grid.contains("<img")) << "an event's title became markup";

    using namespace std::chrono;
    const int rows = static_cast<int>((m.firstWeekdayMondayBased + m.length + 6) / 7);
    if (!weekNumbers) {
        EXPECT_FALSE(grid.contains("twWeekNumber"));
        return;
    }
    EXPECT_TRUE(grid.contains("<th class=\"twWeekNumber\">Sem.</th>"));
    auto numbers = QRegularExpression("<td class=\"twWeekNumber\">(\\d+)</td>").globalMatch(grid);
    sys_days monday = sys_days{year{m.year} / month{m.month} / 1} - days{m.firstWeekdayMondayBased};
    int row = 0;
    while (numbers.hasNext()) {
        // ISO week: the week of the row's Thursday, counted from that year's first Thursday.
        sys_days thursday = monday + days{7 * row + 3};
        year_month_day t{thursday};
        sys_days jan1 = sys_days{t.year() / January / 1};
        int expected = static_cast<int>((thursday - jan1).count() / 7 + 1);
        EXPECT_EQ(numbers.next().captured(1).toInt(), expected) << "row " << row;
        ++row;
    }
    EXPECT_EQ(row, rows);
}

TEST(Browser, MonthGridEventsWeekNumbersAndNavigation)
{
    if (!QFileInfo::exists(kChromium))
        GTEST_SKIP() << "chromium is not installed at " << kChromium;

    using namespace std::chrono;
    const year_month_day today{floor<days>(system_clock::now())};
    const year_month thisMonth = today.year() / today.month();
    const year_month nextMonth = thisMonth + months{1};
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
    const std::string ics =
        std::string("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tidewell//Tests//EN\r\n") +
        "BEGIN:VEVENT\r\nUID:demo\r\nDTSTART:" + demo + "T120000Z\r\nDTEND:" + demo +
        "T130000Z\r\nSUMMARY:Demo event\r\nEND:VEVENT\r\n" +
        "BEGIN:VEVENT\r\nUID:weekly\r\nDTSTART:" + start +
        "T180000Z\r\nRRULE:FREQ=WEEKLY;BYDAY=TU\r\nSUMMARY:Weekly practice\r\nEND:VEVENT\r\n" +
        "BEGIN:VEVENT\r\nUID:risky\r\nDTSTART;VALUE=DATE:" + risky +
        "\r\nSUMMARY:<img src=x onerror=alert(1)>\r\nEND:VEVENT\r\n" + "END:VCALENDAR\r\n";

    ServiceHarness service;
    QString error;
    ASSERT_TRUE(service.addAccount("demo", "secret1", &error)) << error.toStdString();
    ASSERT_TRUE(service.publishFile("demo", "Work.ics", QByteArray::fromStdString(ics), &error))
        << error.toStdString();
    ASSERT_TRUE(service.start(&error)) << error.toStdString();

    auto params = pageUploadParams();
    params["timeZoneName"] = "UTC";
    params["timeZoneSecondsFromGMT"] = "0";
    params["showWeekNumbers"] = "1";
    params["tooltipInfo"] = "0";
    auto client = service.client();
    auto created =
        client.Post("/service/calendar", pluginFormBody(params), "application/x-www-form-urlencoded");
    ASSERT_TRUE(created);
    ASSERT_EQ(plistValue(created->body, "result"), "ok") << created->body;
    const std::string visit = plistValue(created->body, "visitURL");

    SiteServer site;
    site.setPage(pageHtml(service.base() + "/redirect", visit, true));

    QString dom = runChromium(QString::fromStdString(site.url()), {"--dump-dom"});
    ASSERT_FALSE(dom.isEmpty()) << "chromium gave no DOM";
    checkMonth(dom, monthOf(thisMonth), true, true, "this month");

    // The "next month" button posts the page's form to the service, which sends
    // the browser back to the page with the state in the address.
    dom = runChromium(QString::fromStdString(site.url() + "#next"),
                      {"--virtual-time-budget=10000", "--dump-dom"});
    checkMonth(dom, monthOf(nextMonth), true, false, "next month after navigation");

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

} // namespace
