// A calendar full of hostile text: its page's feed and subscription file,
// served by the real binary, read by strict XML and iCalendar readers.

#include "ServiceHarness.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <string>

using namespace tw::test;

namespace {

// The event mixes characters XML 1.0 forbids, such as U+FFFE and control bytes, with markup, the
// CDATA end mark and iCalendar escapes. SUMMARY, DESCRIPTION and LOCATION are mirrored by hand in
// expectedTexts(), so a change to one of them here needs the same change there.
std::string hostileCalendar()
{
    // One hundred two-byte characters put 200 octets on the DESCRIPTION line, well past the 75 at
    // which iCalendar lines are to be folded, so a fold that cut a character in half would show as
    // broken UTF-8.
    const std::string accents = [] {
        std::string s;
        for (int i = 0; i < 100; ++i)
            s += "\xC3\xA9";
        return s;
    }();
    // Doubled backslashes leave real iCalendar escapes in the file: in SUMMARY they stand for a
    // semicolon, a comma and one backslash, and in DESCRIPTION the backslash and n stand for a
    // line break.
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tidewell//Tests//EN\r\n"
           "BEGIN:VEVENT\r\nUID:hostile\r\nDTSTART:20200315T100000Z\r\nRRULE:FREQ=YEARLY\r\n"
           "SUMMARY:Tea \xEF\xBF\xBE and \xEF\xBF\xBF & <b>bold</b> \x01\x02\x1b[31m \x7f ]]> \\; \\, \\\\ "
           "end\r\n"
           "DESCRIPTION:One\\nTwo <script>alert(1)</script> &amp; \x0b\x0c " +
           accents +
           " \xF0\x9F\x8E\x89\r\n"
           "LOCATION:Hall \"A\" 'B' <i>\r\n"
           "X-HOSTILE:v\x04w\r\n"
           "ATTENDEE;CN=\"Bad\x03Name\":mailto:a@b.test\r\n"
           "URL:https://a.test/?q=<x>\r\n"
           "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

// What readers must show: the texts without what XML and iCalendar cannot carry.
std::string expectedTexts()
{
    // The accents and the emoji are spelled as JSON escapes, which keeps the expected file plain
    // ASCII; the emoji U+1F389 needs the surrogate pair d83c, df89.
    std::string accents;
    for (int i = 0; i < 100; ++i)
        accents += "\\u00e9";
    // The object is left open on purpose: the test appends the channelIsText member and the
    // closing brace. Spaces around a dropped character stay, hence the double spaces.
    return "{\"summary\": \"Tea  and  & <b>bold</b> [31m  ]]> ; , \\\\ end\","
           " \"description\": \"One\\nTwo <script>alert(1)</script> &amp;  " +
           accents + " \\ud83c\\udf89\", \"location\": \"Hall \\\"A\\\" 'B' <i>\"";
}

TEST(HostileText, FeedAndSubscriptionSurviveStrictReaders)
{
    ServiceHarness service;
    QString error;
    ASSERT_TRUE(service.addAccount("demo", "secret1", &error) && service.start(&error))
        << error.toStdString();
    auto client = service.client();
    client.set_basic_auth("demo", "secret1");
    // The calendar goes in over HTTP as a publishing client would send it, so the service's own
    // parsing of the hostile bytes is under test too; 201 says the file is new.
    auto put = client.Put("/publish/demo/Work.ics", hostileCalendar(), "text/calendar");
    ASSERT_TRUE(put);
    ASSERT_EQ(put->status, 201) << put->body;

    struct Variant
    {
        const char* name;
        const char* descriptionIsHTML;
    };
    for (const Variant& v : {Variant{"plain page description", "0"}, Variant{"HTML page description", "1"}}) {
        auto params = pageUploadParams();
        params["descriptionIsHTML"] = v.descriptionIsHTML;
        params["description"] = "<em>Club</em> & friends";
        auto created =
            client.Post("/service/calendar", pluginFormBody(params), "application/x-www-form-urlencoded");
        ASSERT_TRUE(created);
        const std::string page = plistValue(created->body, "pageID");
        ASSERT_FALSE(page.empty()) << created->body;
        auto feed = client.Get("/rss?page=" + page);
        auto ics = client.Get("/webcal/" + page + ".ics");
        ASSERT_TRUE(feed && ics);
        ASSERT_EQ(feed->status, 200);
        ASSERT_EQ(ics->status, 200);

        QTemporaryDir dir;
        // QFile is local to the lambda, so it is flushed and closed on return, before the reader
        // process opens the path.
        auto write = [&](const char* name, const std::string& bytes) {
            QFile file(dir.filePath(name));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes.data(), static_cast<qint64>(bytes.size()));
            return file.fileName();
        };
        QProcess python;
        // The system interpreter, where the Debian packages of the readers live.
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(TW_SOURCE_DIR "/tests/refservice/feed_check.py"),
                      write("feed.xml", feed->body), write("calendar.ics", ics->body),
                      write("expected.json", expectedTexts() + ", \"channelIsText\": " +
                                                 (v.descriptionIsHTML[0] == '0' ? "true}" : "false}"))});
        // This is false both on a timeout of 60 seconds and when the interpreter could not be
        // started; the exit code is read only after it.
        ASSERT_TRUE(python.waitForFinished(60000));
        EXPECT_EQ(python.exitCode(), 0) << v.name << "\n"
                                        << python.readAllStandardOutput().toStdString()
                                        << python.readAllStandardError().toStdString() << "\n"
                                        << feed->body;

        // Only what the author marked as HTML is carried as HTML.
        const bool html = std::string(v.descriptionIsHTML) == "1";
        // Comparing the search result with the flag checks both ways at once: HTML must appear
        // escaped once for XML, and must not appear so for the plain page.
        EXPECT_EQ(feed->body.find("<description>&lt;em&gt;Club&lt;/em&gt; &amp; friends</description>") !=
                      std::string::npos,
                  html)
            << feed->body;
        // Plain text is escaped twice, once to become HTML and once for XML: the opening bracket
        // of the em tag turns into &lt; and then into &amp;lt;.
        EXPECT_EQ(feed->body.find("&amp;lt;em&amp;gt;Club&amp;lt;/em&amp;gt; &amp;amp; friends") !=
                      std::string::npos,
                  !html)
            << feed->body;
    }
}

} // namespace
