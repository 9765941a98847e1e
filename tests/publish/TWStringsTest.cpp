/*
 * Checks the string helpers for names, addresses, dates and colours with tables of inputs and
 * exact outputs. Most tests walk such a table and name the failing row through SCOPED_TRACE. The
 * date tests also depend on the process-wide clock, so they install a clock with a fixed moment
 * and zone and put the former one back afterwards. The three normalizations are tested apart and
 * then together, since they treat characters without an ASCII form differently.
 */
#include "plugin/publish/TWStrings.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tw {
namespace {

// One row for the helpers that turn a single string into another one.
struct TextCase
{
    const char* name;
    QString input;
    QString expected;
};

TEST(TWStringsTest, NormalizeString)
{
    // Letters end up in lower case, and everything but ASCII letters and digits goes. Accented and
    // compatibility characters are split first: the ligature becomes "f" and "i", and the raised 2
    // a plain 2. The sharp s has no such split form, so "Straße" loses it and gives "strae".
    const TextCase cases[] = {
        {"worked example", "My Calendar #1", "mycalendar1"},
        {"empty", "", ""},
        {"punctuation and spaces only", " .,;:!?-_#()[]{}'\" ", ""},
        {"dash and underscore removed", "ABC-def_9", "abcdef9"},
        {"control characters removed", "a\tb\nc\rd", "abcd"},
        {"accents reduced", QString::fromUtf8("Éléonore Müller"), "eleonoremuller"},
        {"no ascii form dropped", QString::fromUtf8("日本 Cal 2"), "cal2"},
        {"compatibility forms", QString::fromUtf8("ﬁｎ²"), "fin2"},
        {"sharp s has no ascii form", QString::fromUtf8("Straße"), "strae"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TWStrings::normalizeString(c.input), c.expected);
    }
}

TEST(TWStringsTest, NormalizeStringLax)
{
    // Unlike the strict form, this keeps case, dots, dashes and underscores, so a file name keeps
    // its extension. A name made up of characters without an ASCII form can shrink to the
    // extension alone, as in ".png".
    const TextCase cases[] = {
        {"worked example", "Summer photo (2).JPG", "Summerphoto2.JPG"},
        {"empty", "", ""},
        {"kept unchanged", "ABC-def_9", "ABC-def_9"},
        {"punctuation only", " ,;:!?#()'\"", ""},
        {"accents reduced, case kept", QString::fromUtf8("Café Été.PNG"), "CafeEte.PNG"},
        {"no ascii form dropped", QString::fromUtf8("ß€.png"), ".png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TWStrings::normalizeStringLax(c.input), c.expected);
    }
}

TEST(TWStringsTest, NormalizeStringURLParams)
{
    // Spaces are removed but tabs and line breaks stay, and so do the signs that separate
    // parameters. A character without an ASCII form becomes a question mark here, where the other
    // two normalizations drop it.
    const TextCase cases[] = {
        {"worked example", "Cat=Sport & Year=2008", "cat=sport&year=2008"},
        {"keeps ? & =", "A=1&B=Two Words", "a=1&b=twowords"},
        {"empty", "", ""},
        {"spaces only", "   ", ""},
        {"tabs and line breaks stay", "a\tB\nC d", "a\tb\ncd"},
        {"accents reduced", QString::fromUtf8("Q=Ça Va?"), "q=cava?"},
        {"no ascii form becomes question mark", QString::fromUtf8("日=X"), "?=x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TWStrings::normalizeStringURLParams(c.input), c.expected);
    }
}

TEST(TWStringsTest, NormalizationsGiveASCII)
{
    // Mixes the awkward kinds of input: a letter from another script, a fraction, a styled letter
    // and an emoji outside the basic plane, and an accent with no letter before it.
    const QString input = QString::fromUtf8("Ωmega ½ 𝔘nicode 😀 ñ \u0301 x");
    for (const QString& out : {TWStrings::normalizeString(input), TWStrings::normalizeStringLax(input),
                               TWStrings::normalizeStringURLParams(input)}) {
        SCOPED_TRACE(out.toStdString());
        for (const QChar c : out)
            EXPECT_LT(c.unicode(), 0x80);
    }
    // A character outside the basic plane is one character, not two.
    EXPECT_EQ(TWStrings::normalizeStringURLParams(QString::fromUtf8("a😀b")), "a?b");
}

TEST(TWStringsTest, AddPercentEscapeInString)
{
    // Characters outside ASCII are escaped byte by byte in UTF-8 with upper-case digits, so "é"
    // gives %C3%A9. Reserved signs such as / ? & stay, which lets a full address pass with just
    // its space changed. The hash and square brackets are escaped.
    const TextCase cases[] = {
        {"empty", "", ""},
        {"space", "my page.html", "my%20page.html"},
        {"percent escaped again", "%20", "%2520"},
        {"unsafe ascii", "\"<>{}|\\^`", "%22%3C%3E%7B%7D%7C%5C%5E%60"},
        {"letters, digits, marks and reserved stay", "azAZ09-_.!~*'();/?:@&=+$,",
         "azAZ09-_.!~*'();/?:@&=+$,"},
        {"hash and brackets escaped", "a#b[c]", "a%23b%5Bc%5D"},
        {"control characters", "\t\n\x7f", "%09%0A%7F"},
        {"two-byte utf-8", QString::fromUtf8("é"), "%C3%A9"},
        {"three-byte utf-8", QString::fromUtf8("€"), "%E2%82%AC"},
        {"four-byte utf-8", QString::fromUtf8("😀"), "%F0%9F%98%80"},
        {"full address", "http://example.com/my site/a&b.html?x=1",
         "http://example.com/my%20site/a&b.html?x=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString escaped = TWStrings::addPercentEscapeInString(c.input);
        EXPECT_EQ(escaped, c.expected);
        // Comparing QStrings treats null and empty as equal, so the difference needs its own
        // check: empty input gives an empty string that is not null, and null input stays null.
        EXPECT_FALSE(escaped.isNull());
    }
    // Escaping is not repeatable without change. "a b" becomes "a%20b", and the second pass
    // escapes the percent sign again to give "a%2520b". Callers should escape a string once.
    EXPECT_EQ(TWStrings::addPercentEscapeInString(TWStrings::addPercentEscapeInString("a b")), "a%2520b");
    EXPECT_TRUE(TWStrings::addPercentEscapeInString(QString()).isNull());
}

TEST(TWStringsTest, PageURL)
{
    struct Case
    {
        const char* name;
        QVariantMap params;
        QString expected;
    };
    // One leading slash is dropped from location and name, and a slash is added after base and
    // location where it is missing. "/events/" thus joins "docs" as "docs/events/". Of "//x" one
    // slash remains, which gives "docs//x/". A location of "/" becomes empty and then gets no
    // slash, so a page without a base stays relative. A key that is missing counts as empty.
    const Case cases[] = {
        {"slashes dropped",
         {{"base", "docs"}, {"location", "/events/"}, {"name", "/page.html"}},
         "docs/events/page.html"},
        {"slashes added, name escaped",
         {{"base", "docs/"}, {"location", "events"}, {"name", "my page.html"}},
         "docs/events/my%20page.html"},
        {"only name", {{"name", "page.html"}}, "page.html"},
        {"none of the three keys", {{"title", "Events"}, {"mode", "export"}}, ""},
        {"all three empty", {{"base", ""}, {"location", ""}, {"name", ""}}, ""},
        {"double slash in location keeps one",
         {{"base", "docs/"}, {"location", "//x"}, {"name", "p.html"}},
         "docs//x/p.html"},
        {"no doubled slash between base and location",
         {{"base", "http://example.com/site/"}, {"location", "/events"}, {"name", "p.html"}},
         "http://example.com/site/events/p.html"},
        {"base only gets a slash", {{"base", "docs"}}, "docs/"},
        {"location only", {{"location", "events"}}, "events/"},
        {"root location without base stays relative",
         {{"location", "/"}, {"name", "page.html"}},
         "page.html"},
        {"root location with base",
         {{"base", "docs"}, {"location", "/"}, {"name", "page.html"}},
         "docs/page.html"},
        {"no slash after the name", {{"base", "docs"}, {"name", "dir/"}}, "docs/dir/"},
        {"hash in page name is not a fragment", {{"base", "docs"}, {"name", "a#1.html"}}, "docs/a%231.html"},
        {"non-ascii location",
         {{"base", "docs"}, {"location", QString::fromUtf8("été")}, {"name", "p.html"}},
         "docs/%C3%A9t%C3%A9/p.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TWStrings::pageURL(c.params), c.expected);
    }
}

// A clock stopped at a given moment, in a given zone.
class FixedClock : public Clock
{
public:
    // The moment and the zone are independent. now may be given in UTC while zone is another one,
    // and whoever reads the clock has to convert between them.
    FixedClock(QDateTime now, const QTimeZone& zone) : m_now(std::move(now)), m_zone(zone) {}
    QDateTime now() const override { return m_now; }
    QTimeZone timeZone() const override { return m_zone; }

private:
    QDateTime m_now;
    QTimeZone m_zone;
};

// Installs a clock for one scope and puts the previous one back.
class ClockScope
{
public:
    // setClock returns the clock it replaces, so installing the new one and remembering the old
    // one is a single step.
    explicit ClockScope(Clock* clock) : m_previous(setClock(clock)) {}
    ~ClockScope() { setClock(m_previous); }
    // A copy would put the old clock back a second time when destroyed, possibly over a clock
    // installed in between.
    ClockScope(const ClockScope&) = delete;
    ClockScope& operator=(const ClockScope&) = delete;

private:
    // Not owned; it is merely handed back to setClock and must outlive this scope.
    Clock* m_previous;
};

TEST(TWStringsTest, MyDateString)
{
    const QTimeZone utc = QTimeZone::utc();
    struct Case
    {
        const char* name;
        QDateTime nowUtc;
        QTimeZone zone;
        QString expected;
    };
    // The fields are joined as plain numbers without padding or separators: 2008, 3, 5, 9, 7 and 3
    // give "200835973". The length varies, so the text cannot be split back into its fields
    // reliably. In the zone rows, 23:00 UTC on 31 December is midnight of 1 January one hour
    // further east, and 14:07:03 UTC is 09:07:03 five hours west.
    const Case cases[] = {
        {"single digits without leading zeros", QDateTime({2008, 3, 5}, {9, 7, 3}, utc), utc, "200835973"},
        {"two-digit fields", QDateTime({2008, 12, 25}, {18, 45, 30}, utc), utc, "20081225184530"},
        {"new year midnight", QDateTime({2009, 1, 1}, {0, 0, 0}, utc), utc, "200911000"},
        {"converted to the clock's zone", QDateTime({2008, 12, 31}, {23, 0, 0}, utc), QTimeZone(3600),
         "200911000"},
        {"zone west of utc", QDateTime({2008, 3, 5}, {14, 7, 3}, utc), QTimeZone(-5 * 3600), "200835973"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixedClock fixed(c.nowUtc, c.zone);
        // Declared after fixed and therefore destroyed first, so the former clock is back before
        // fixed goes away.
        ClockScope scope(&fixed);
        EXPECT_EQ(TWStrings::myDateString(), c.expected);
    }
}

TEST(TWStringsTest, DefaultClockIsTheSystemClock)
{
    FixedClock fixed(QDateTime({2009, 1, 1}, {0, 0, 0}, QTimeZone::utc()), QTimeZone::utc());
    // Calls setClock directly instead of using ClockScope, because the values it returns are part
    // of the test. The last line of the test puts the former clock back.
    Clock* previous = setClock(&fixed);
    EXPECT_EQ(&clock(), &fixed);
    EXPECT_EQ(setClock(nullptr), &fixed); // null puts the system clock back
    EXPECT_NE(&clock(), &fixed);
    EXPECT_EQ(clock().timeZone(), QTimeZone::systemTimeZone());
    // The clock's reading is held between two readings of the system time. The comparisons allow
    // equality because all three can fall in the same millisecond.
    const QDateTime before = QDateTime::currentDateTime();
    const QDateTime now = clock().now();
    EXPECT_LE(before, now);
    EXPECT_LE(now, QDateTime::currentDateTime());
    setClock(previous);
}

TEST(TWStringsTest, GetCSSFromColor)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* name;
        TWColor color;
        QString expected;
    };
    // The components scale by 256 and are cut off, not rounded: 0.1 gives 25.6 and so 19 in
    // hexadecimal, and 0.5 gives 128, which is 80. A full 1.0 would give 256 and is held at 255.
    // The last two rows go beyond the range of int, where converting a float is undefined in C++,
    // so values have to be limited before the conversion. Not a number counts as zero.
    const Case cases[] = {
        {"missing background default", {1.0f, 0.96f, 0.914f, 1.0f}, "#fff5e9"},
        {"first-run spot colour", {0.933f, 0.71f, 0.302f, 1.0f}, "#eeb54d"},
        {"truncated, not rounded", {0.1f, 0.5f, 1.0f, 1.0f}, "#1980ff"},
        {"three quarters", {0.75f, 0.75f, 0.75f, 1.0f}, "#c0c0c0"},
        {"just below one, a sixteenth, zero", {0.999f, 0.0625f, 0.0f, 1.0f}, "#ff1000"},
        {"alpha ignored", {0.0f, 0.0f, 0.0f, 0.0f}, "#000000"},
        {"out of range held", {-0.5f, 2.0f, 1.0e30f, 1.0f}, "#00ffff"},
        {"not a number and infinities", {nan, inf, -inf, 1.0f}, "#00ff00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TWStrings::getCSSFromColor(c.color), c.expected);
    }
}

TEST(TWStringsTest, Int2hex)
{
    struct Case
    {
        int n;
        QString expected;
    };
    // The result is two lower-case digits, padded with a zero: 171 is 10 times 16 plus 11, hence
    // "ab". Values outside 0 to 255 are held at the nearer end, so the width stays at two even for
    // the smallest and largest int.
    const Case cases[] = {{0, "00"},
                          {9, "09"},
                          {10, "0a"},
                          {15, "0f"},
                          {16, "10"},
                          {171, "ab"},
                          {255, "ff"},
                          {256, "ff"},
                          {300, "ff"},
                          {-1, "00"},
                          {std::numeric_limits<int>::min(), "00"},
                          {std::numeric_limits<int>::max(), "ff"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(TWStrings::int2hex(c.n), c.expected);
    }
}

} // namespace
} // namespace tw
