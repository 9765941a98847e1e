/*
 * Answers the HTTP requests of the calendar service: the plug-in's forms, an owner's uploads and
 * account page, and what visitors' browsers fetch. Service::routes binds path patterns to
 * handlers. Plug-in forms pass through begin, and account pages and publications through
 * checkOwner, both ending in authenticate. Visitor handlers run loadPage first, because the page
 * and calendar revisions it reads form the key of a kept answer, and call loadCalendar once no
 * kept answer is found. CalendarShelf shares parsed calendars between requests under one mutex,
 * and a publication hands its own parse to it after the database has stored the text.
 */
#include "refservice/Service.h"

#include "protocol/UploadParameters.h"
#include "refservice/Calendar.h"
#include "refservice/Crypto.h"
#include "refservice/Feed.h"
#include "refservice/HttpServer.h"
#include "refservice/Languages.h"
#include "refservice/Protocol.h"
#include "refservice/Routes.h"

#include <httplib.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>

namespace tw::refservice {

namespace {

const char* const kXml = "application/xml";

// The HTTP status is 200 even for a refused request, because the outcome travels inside the
// property list as a result code. The answers depend on credentials, so caches are told not to
// store them.
void sendPlist(httplib::Response& response, const PlistAnswer& answer)
{
    response.status = 200;
    response.set_header("Cache-Control", "no-store");
    response.set_content(answer.toXml(), kXml);
}

// Sets the status and a plain text body and no caching header. A caller whose message must not be
// stored sets Cache-Control itself, before or after this call.
void sendText(httplib::Response& response, int status, const std::string& message)
{
    response.status = status;
    response.set_content(message + "\n", "text/plain; charset=utf-8");
}

/// 429 for a caller whose credentials failed too often: nothing was checked.
void sendTooManyFailures(httplib::Response& response, std::chrono::seconds wait)
{
    response.set_header("Retry-After", std::to_string(wait.count()));
    response.set_header("Cache-Control", "no-store");
    sendText(response, 429, "Too many failed sign-ins: try again in " + std::to_string(wait.count()) + " s.");
}

// 256 KiB, used both as the limit declared for a form route and as the limit given to readBody
// inside its handler. The two have to agree, since the plug-in's form routes answer an oversized
// body themselves.
constexpr std::size_t kMaxFormBytes = 256 * 1024;

/// Sends `body`, gzip-compressed when the browser accepts it and it pays.
void sendCompressible(const httplib::Request& request, httplib::Response& response, const std::string& body,
                      const char* type)
{
    // Set before the choice is made, so the uncompressed answer carries it too. Without it a
    // shared cache could hand a gzip body to a browser that did not ask for one.
    response.set_header("Vary", "Accept-Encoding");
    // The HTTP library compresses text/* answers itself.
    const bool libraryCompresses = std::string_view(type).starts_with("text/");
    if (!libraryCompresses && body.size() > 512 && acceptsGzip(request.get_header_value("Accept-Encoding"))) {
        std::string packed = gzipBytes(body);
        // An empty result counts as a failed compression. Control then falls through to the plain
        // body, and Content-Encoding has not been set yet, so the headers still describe what is
        // sent.
        if (!packed.empty()) {
            response.set_header("Content-Encoding", "gzip");
            response.set_content(packed, type);
            return;
        }
    }
    response.set_content(body, type);
}

const char* const kPageStyle =
    "<style>body{font-family:sans-serif;max-width:46em;margin:1em auto;padding:0 1em;line-height:1.45;"
    "color:#222}code,pre{background:#f3f3f3;padding:0 .2em}pre{padding:.5em;overflow-x:auto}"
    "table{border-collapse:collapse}td,th{border:1px solid #ccc;padding:.2em .5em;text-align:left}"
    "a{color:#0b5cad}</style>";

// Escapes the title but inserts the body as it stands. Whoever builds the body must pass each
// value that comes from a user or the database through htmlEscape first, as handleAccountPage
// does.
std::string htmlPage(const std::string& title, const std::string& body)
{
    return "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>" +
           htmlEscape(title) + "</title>" + kPageStyle + "</head><body>" + body + "</body></html>\n";
}

// Finished markup, handed to htmlPage unescaped: a literal angle bracket or ampersand added to the
// text must be written as an entity. The addresses and commands it quotes are plain text, so a
// changed route has to be changed here by hand.
const char* const kHelp =
    "<h1>Calendar pages: help</h1>"
    "<p>A calendar page shows one of your calendars on your site. The page's settings are kept by this "
    "service; each time you preview or export the page, the plug-in uploads them, and the calendar is drawn "
    "in the visitor's browser by a script of this service.</p>"
    "<h2>Account</h2>"
    "<p>Enter your account name and password in the page's account settings and validate the account. The "
    "validation shows your publishing address; your own account page is at that address too, behind your "
    "account's password, and lists your calendars and calendar pages.</p>"
    "<h2>Publishing a calendar</h2>"
    "<p>Send the calendar's iCalendar file to your publishing address with an HTTP <code>PUT</code>, for "
    "example <code>curl -u NAME -T Work.ics http://this-service/publish/NAME/</code>, or ask the "
    "administrator to run <code>tidewell-service publish NAME Work.ics</code>. The file's name without "
    "<code>.ics</code> is the calendar's name in the page's calendar menu. Publish again to update it: "
    "visitors see the change at their next visit.</p>"
    "<h2>What visitors see</h2>"
    "<p>The month calendar and the month list, as the page allows; arrows move between months without "
    "leaving the page, and the address follows, so that the browser's Back button, reloading and bookmarks "
    "keep the month. On a phone the calendar keeps its seven columns with compact days: tap a day to see "
    "its events. The times are those of the calendar's own time zone (the one its file names, otherwise the "
    "zone of the computer the page was exported on), which the calendar names; visitors elsewhere can show "
    "them in their own zone, and the address keeps that choice. The keyboard moves through the days with the "
    "arrow keys, Home and End, and "
    "between months with Page Up and Page Down; Enter opens a day's events and Escape closes them. Colours "
    "drawn on or in the page's accent colour are chosen for legible contrast whatever "
    "the accent.</p>"
    "<h2>Feeds</h2>"
    "<p>When the page has an RSS feed or a webcal subscription, their links appear under the calendar.</p>"
    "<p>To change how the calendar looks with your own style rules, see "
    "<a href=\"/help/css\">the calendar's style classes</a>.</p>";

// Page authors write their style rules against the class and variable names listed here, so a name
// changed where the calendar is drawn has to change in this table too.
const char* const kHelpCss =
    "<h1>Styling the calendar</h1>"
    "<p>The page's own style rules (the stylesheet field of the page's settings) are added after the "
    "calendar's stylesheet, so they take precedence. Write <code>%spotColor%</code> for the page's accent "
    "colour. The calendar is drawn inside <code>.tidewell</code>; these classes name its parts:</p>"
    "<table><tr><th>Class</th><th>Part</th></tr>"
    "<tr><td><code>.twHeader</code></td><td>month title, arrows and view buttons</td></tr>"
    "<tr><td><code>.twTitle</code></td><td>the month's heading</td></tr>"
    "<tr><td><code>.twPrev</code>, <code>.twNext</code></td><td>previous and next month</td></tr>"
    "<tr><td><code>.twView</code>, <code>.twCurrent</code></td><td>view buttons, the current one</td></tr>"
    "<tr><td><code>table.twMonth</code></td><td>the month grid</td></tr>"
    "<tr><td><code>td.twDay</code>, <code>.twToday</code>, <code>.twBusy</code>, <code>.twOutside</code></td>"
    "<td>a day, today, a day with events, a cell outside the month</td></tr>"
    "<tr><td><code>.twDayNumber</code>, <code>.twCount</code></td><td>a day's number, its event count on "
    "phones</td></tr>"
    "<tr><td><code>.twWeekNumber</code></td><td>week numbers</td></tr>"
    "<tr><td><code>li.twEvent</code>, <code>.twTime</code>, <code>.twEventTitle</code></td><td>an event, its "
    "time, its title</td></tr>"
    "<tr><td><code>.twDayPanel</code></td><td>a day's events opened from the grid</td></tr>"
    "<tr><td><code>table.twList</code>, <code>.twListDate</code></td><td>the month list and its "
    "dates</td></tr>"
    "<tr><td><code>.twMiniBox</code>, <code>table.twMini</code>, <code>.twMiniDay</code></td><td>the mini "
    "calendar and its days</td></tr>"
    "<tr><td><code>.twZone</code>, <code>.twZoneSwitch</code></td><td>the zone the times are in, the "
    "visitor's switch to their own</td></tr>"
    "<tr><td><code>.twLinks</code>, <code>.twRss</code>, <code>.twWebcal</code></td><td>feed and "
    "subscription links</td></tr></table>"
    "<p>The calendar sets <code>--tw-spot</code> (the accent), <code>--tw-spot-text</code> (the accent "
    "darkened or lightened for text on the page), <code>--tw-spot-control</code> (likewise, for the "
    "outlines of buttons), <code>--tw-on-spot</code> (text on the accent) and <code>--tw-muted</code> "
    "(secondary text) on <code>.tidewell</code>.</p><p><a href=\"/help\">Back to the help</a></p>";

// Accepts 1 to 64 lower-case hexadecimal digits: "3fa9" passes, while "3FA9" and the empty string
// do not. Callers use it to turn away malformed identifiers before asking the database.
bool isPageId(const std::string& id)
{
    if (id.empty() || id.size() > 64)
        return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// Accepts 1 to 64 lower-case ASCII letters and digits, so "ann2" passes and "Ann" does not. A name
// of this form can stand in an address or a path without encoding, which the Location header of
// handleAccountForm relies on.
bool isAccountName(const std::string& name)
{
    if (name.empty() || name.size() > 64)
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

/// Decodes the "user:password" of an HTTP Basic authorization header.
bool basicCredentials(const httplib::Request& request, std::string* user, std::string* password)
{
    std::string header = request.get_header_value("Authorization");
    // "basic " is six characters, so seven is the least that leaves something to decode. The
    // scheme name is compared in any case, as HTTP defines it.
    if (header.size() < 7 || lowerAscii(header.substr(0, 6)) != "basic ")
        return false;
    std::string encoded = header.substr(6);
    while (!encoded.empty() && encoded.front() == ' ')
        encoded.erase(encoded.begin());
    // Base64 comes in groups of four characters, and a length that is no multiple of four is
    // refused before decoding. The cap of 1024 bounds the buffer below and keeps the cast to int
    // exact.
    if (encoded.empty() || encoded.size() > 1024 || encoded.size() % 4 != 0)
        return false;
    // Four characters decode to three bytes, which is the room EVP_DecodeBlock needs: "dTpw" takes
    // a buffer of 3 and gives "u:p".
    std::string decoded(encoded.size() / 4 * 3, '\0');
    int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                                 reinterpret_cast<const unsigned char*>(encoded.data()),
                                 static_cast<int>(encoded.size()));
    if (length < 0)
        return false;
    // EVP_DecodeBlock counts padding as decoded zero bytes, so its length is a multiple of three.
    // "dTo=" yields 3 bytes, and taking off one for the "=" leaves "u:". Without this step a NUL
    // would stay at the end of the password.
    std::size_t padding = 0;
    if (encoded.ends_with("=="))
        padding = 2;
    else if (encoded.ends_with("="))
        padding = 1;
    decoded.resize(static_cast<std::size_t>(length) - padding);
    // The first colon divides the two, so a password may hold colons itself: "ann:a:b" gives the
    // user "ann" and the password "a:b". The output strings are written after the last check, so a
    // refused header leaves them as they were.
    auto colon = decoded.find(':');
    if (colon == std::string::npos)
        return false;
    *user = decoded.substr(0, colon);
    *password = decoded.substr(colon + 1);
    return true;
}

// Gives the same empty result for a missing parameter and for one that parseInteger refuses with
// these bounds. Callers choose the fallback with value_or, so a malformed number in an address
// acts as if it had not been given.
std::optional<int> queryNumber(const httplib::Request& request, const char* name, int min, int max)
{
    if (!request.has_param(name))
        return std::nullopt;
    auto value = parseInteger(request.get_param_value(name), min, max);
    if (!value)
        return std::nullopt;
    return static_cast<int>(*value);
}

} // namespace

// Turns an uploaded file's name into the calendar's name, or returns an empty string when the name
// is refused. "Work.ics" and "Work.ICS" both give "Work"; ".ics" alone is too short and
// ".notes.ics" is refused for its leading dot. The limit of 128 counts bytes of UTF-8, not
// characters. calendarList appends the ".ics" again for the plug-in.
std::string calendarNameOfFile(const std::string& fileName)
{
    if (fileName.size() < 5 || lowerAscii(fileName.substr(fileName.size() - 4)) != ".ics")
        return {};
    std::string name = fileName.substr(0, fileName.size() - 4);
    if (name.empty() || name.size() > 128 || !isValidUtf8(name) || name.front() == '.')
        return {};
    // U+FFFE and U+FFFF are no characters: no answer or feed could carry the name.
    if (name.find("\xef\xbf\xbe") != std::string::npos || name.find("\xef\xbf\xbf") != std::string::npos)
        return {};
    if (holdsControlOrOverride(name) || name.find_first_of("/\\") != std::string::npos)
        return {};
    return name;
}

bool isOnSite(const std::string& url, const std::string& site)
{
    // scheme://authority/path: the same scheme and authority (any case), and
    // a path inside the folder of the site's address.
    auto split = [](const std::string& address, std::string* origin, std::string* path) {
        const std::size_t scheme = address.find("://");
        if (scheme == std::string::npos || !hasSafeScheme(address, false))
            return false;
        const std::size_t slash = address.find_first_of("/?#", scheme + 3);
        *origin = lowerAscii(address.substr(0, slash));
        *path = slash == std::string::npos || address[slash] != '/' ? "/" : address.substr(slash);
        // Cuts the query and fragment off the path, so a slash or a folder name inside a query
        // cannot take part in the comparison. When neither mark occurs, find_first_of returns npos
        // and the smaller value, the path's own size, changes nothing.
        path->resize(std::min(path->size(), path->find_first_of("?#")));
        return scheme + 3 < origin->size();
    };
    std::string urlOrigin, urlPath, siteOrigin, sitePath;
    if (!split(url, &urlOrigin, &urlPath) || !split(site, &siteOrigin, &sitePath) || urlOrigin != siteOrigin)
        return false;
    // Keeps the site's folder with its closing slash: "/home/index.html" becomes "/home/", and the
    // last segment counts as a file name, so "/home" becomes "/". The closing slash matters, for
    // without it "/homepage/a.html" would count as lying inside "/home".
    sitePath.resize(sitePath.rfind('/') + 1);
    // A browser resolves ".." segments after this comparison, so "/home/../other/a.html" would
    // begin with the right folder and still end up outside it.
    return urlPath.starts_with(sitePath) && urlPath.find("/../") == std::string::npos;
}

std::string redirectTarget(const std::string& url, int year, int month, const std::string& view,
                           const std::string& page)
{
    if (!hasSafeScheme(url, false) || url.size() > 8192)
        return {};
    std::string base = url.substr(0, url.find('#'));
    std::string query;
    if (auto q = base.find('?'); q != std::string::npos) {
        query = base.substr(q + 1);
        base.resize(q);
    }
    // Keep the page's own query, dropping a previous navigation state.
    std::string kept;
    std::size_t start = 0;
    // Walks the pairs between ampersands. The start may equal the query's size after a trailing
    // "&": for "a=1&" the second round finds an empty pair at 4, skips it and leaves by the break.
    // The second condition keeps an empty query out altogether.
    while (start <= query.size() && !query.empty()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos)
            end = query.size();
        std::string pair = query.substr(start, end - start);
        std::string name = pair.substr(0, pair.find('='));
        // Compares the whole name before "=", so "twYear" without a value is dropped too while
        // "twYears=1" stays. Without this filter each navigation would append another set of state
        // parameters to the address.
        if (!pair.empty() && name != "twYear" && name != "twMonth" && name != "twView" && name != "twPage")
            kept += (kept.empty() ? "" : "&") + pair;
        start = end + 1;
        if (end == query.size())
            break;
    }
    std::string state = "twYear=" + std::to_string(year) + "&twMonth=" + std::to_string(month) +
                        "&twView=" + percentEncode(view);
    if (!page.empty())
        state += "&twPage=" + percentEncode(page);
    return base + "?" + (kept.empty() ? "" : kept + "&") + state;
}

// Returns the parsed calendar for the revision the database holds now, trying three ways in turn:
// the kept entry, a parse already under way in another thread, and a parse of its own. A null
// result is explained by *found. A text that cannot be parsed is kept as an entry with a null
// calendar, so it is not parsed again until a new revision is published.
std::shared_ptr<const Calendar> CalendarShelf::get(Database& database, std::int64_t accountId,
                                                   const std::string& name, Found* found, std::string* error)
{
    // The revision is asked for on each call, because it is what tells whether the kept calendar
    // is still the published one. It spares fetching the text when the entry is current.
    std::int64_t revision = 0;
    Database::Outcome stored = database.calendarRevision(accountId, name, &revision, error);
    if (stored != Database::Outcome::Ok) {
        *found = stored == Database::Outcome::NotFound ? Found::NotPublished : Found::Failed;
        return nullptr;
    }
    const auto key = std::make_pair(accountId, name);
    {
        // The mutex is held for the lookup alone and released before the database or the parser is
        // used, so a large calendar being parsed does not hold up visitors of others.
        std::lock_guard lock(m_mutex);
        auto it = m_entries.find(key);
        if (it != m_entries.end() && it->second.revision == revision) {
            // m_uses is a counter that serves as a clock: the entry with the smallest lastUse is
            // the one that has gone unused the longest, which is how place picks what to drop.
            it->second.lastUse = ++m_uses;
            *found = it->second.calendar ? Found::Ok : Found::Unreadable;
            return it->second.calendar;
        }
    }
    // One parse per revision, however many visitors arrive at once.
    const auto parseKey = std::make_tuple(accountId, name, revision);
    // Exactly one of the two is put to use. A thread that finds the parse in m_parsing takes a
    // share of its future; the first one registers the future of its own promise there and has to
    // fulfil it.
    std::shared_future<Parse> pending;
    std::promise<Parse> mine;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_parsing.find(parseKey);
        if (it != m_parsing.end())
            pending = it->second;
        else
            m_parsing.emplace(parseKey, mine.get_future().share());
    }
    // Valid when another thread is parsing this revision. get() then blocks until that thread's
    // Finish object sets the value, and the reference it returns stays good as long as pending
    // exists. The mutex is not held here, since the other thread needs it to finish.
    if (pending.valid()) {
        const Parse& parsed = pending.get();
        *error = parsed.error;
        *found = parsed.calendar ? Found::Ok : Found::Unreadable;
        return parsed.calendar;
    }
    // Its destructor runs on each way out of the function, an exception included, so waiting
    // threads are released whatever happens; without it they could block for good. If nothing was
    // assigned to parse, they receive a null calendar.
    struct Finish
    {
        CalendarShelf& shelf;
        std::promise<Parse>& promise;
        const std::tuple<std::int64_t, std::string, std::int64_t>& key;
        Parse parse;
        ~Finish()
        {
            // The value is set before the key is removed. A thread arriving between the two steps
            // finds a future that is ready; in the opposite order it would find nothing in
            // m_parsing and could start a second parse.
            promise.set_value(parse);
            std::lock_guard lock(shelf.m_mutex);
            shelf.m_parsing.erase(key);
        }
    } finish{*this, mine, parseKey, {}};
    std::string text;
    // Text and revision are read by one call, so they belong together even if a publication came
    // in since the first look. The revision may therefore be newer than the one in parseKey, which
    // holds a copy of the earlier value and still matches the entry in m_parsing.
    stored = database.calendarTextAndRevision(accountId, name, &text, &revision, error);
    if (stored != Database::Outcome::Ok) {
        *found = stored == Database::Outcome::NotFound ? Found::NotPublished : Found::Failed;
        finish.parse.error = *error;
        return nullptr;
    }
    std::shared_ptr<const Calendar> calendar = Calendar::parse(text, error);
    *found = calendar ? Found::Ok : Found::Unreadable;
    finish.parse = {calendar, *error};
    // Declared before the lock, so it is destroyed after the mutex is released: freeing a large
    // calendar then does not keep other threads waiting.
    std::vector<std::shared_ptr<const Calendar>> dropped;
    // Must come after finish in the function. Locals are destroyed in reverse order, so this lock
    // is released before the destructor of finish takes the same mutex; the other way round the
    // thread would wait for itself.
    std::lock_guard lock(m_mutex);
    place(key, revision, calendar, &dropped);
    return calendar;
}

// Swaps in a newly published calendar for one that is already kept. It adds no entry, so
// publishing a calendar that nobody has asked for does not take up memory. Of two publications
// finishing out of order, the one with the higher revision stays.
void CalendarShelf::replace(std::int64_t accountId, const std::string& name, std::int64_t revision,
                            std::shared_ptr<const Calendar> calendar)
{
    std::vector<std::shared_ptr<const Calendar>> dropped;
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(std::make_pair(accountId, name));
    if (it != m_entries.end() && it->second.revision < revision)
        place(it->first, revision, std::move(calendar), &dropped);
}

// The caller holds m_mutex. Calendars pushed out of the shelf go into *dropped instead of being
// released here, so that the caller can let go of them after unlocking.
void CalendarShelf::place(const Key& key, std::int64_t revision, std::shared_ptr<const Calendar> calendar,
                          std::vector<std::shared_ptr<const Calendar>>* dropped)
{
    Entry& entry = m_entries[key];
    // A slow parse of an older revision can arrive after a newer one was placed: with 7 kept, a
    // late 6 changes nothing but the time of last use. An equal revision is put in again.
    if (entry.revision <= revision) {
        dropped->push_back(std::move(entry.calendar));
        entry.revision = revision;
        entry.calendar = std::move(calendar);
    }
    // Has to be set before the loop below, because it makes this entry the most recently used, and
    // the search for the smallest lastUse then passes over it while others remain.
    entry.lastUse = ++m_uses;
    // The least recently used go first; the one just placed stays. Sizes are
    // asked for again each time: a kept calendar grows with its visitors.
    std::size_t held = heldBytesLocked();
    // Drops entries until both the count and the bytes are within bounds. With a capacity of 2 and
    // entries last used at 4, 9 and 10, the one at 4 goes. The first condition lets a single
    // calendar stay even if it alone exceeds m_bytes.
    while (m_entries.size() > 1 && (m_entries.size() > m_capacity || held > m_bytes)) {
        auto oldest = std::min_element(m_entries.begin(), m_entries.end(), [](const auto& a, const auto& b) {
            return a.second.lastUse < b.second.lastUse;
        });
        // A calendar in use can grow between the sum above and this line, so its size may exceed
        // what is left of held. Subtracting no more than held keeps the unsigned number from
        // wrapping to a huge value, which would empty the shelf down to one entry.
        if (const auto& calendar = oldest->second.calendar)
            held -= std::min(held, calendar->heldBytes());
        dropped->push_back(std::move(oldest->second.calendar));
        m_entries.erase(oldest);
    }
}

// The caller holds m_mutex, which is why place uses this one and not heldBytes, which would lock
// it again. Entries for unreadable calendars have a null pointer and count as 0 bytes.
std::size_t CalendarShelf::heldBytesLocked() const
{
    std::size_t held = 0;
    for (const auto& [key, entry] : m_entries)
        held += entry.calendar ? entry.calendar->heldBytes() : 0;
    return held;
}

std::size_t CalendarShelf::heldBytes()
{
    std::lock_guard lock(m_mutex);
    return heldBytesLocked();
}

std::size_t CalendarShelf::size()
{
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

// An entry that names gzip decides at once, whatever "*" says: "*, gzip;q=0" gives false. "br,
// *;q=0.5" gives true through the star, and an empty header gives false.
bool acceptsGzip(const std::string& acceptEncoding)
{
    // "gzip", "x-gzip" or "*", unless given a zero quality.
    std::size_t start = 0;
    bool star = false;
    while (start < acceptEncoding.size()) {
        std::size_t end = acceptEncoding.find(',', start);
        if (end == std::string::npos)
            end = acceptEncoding.size();
        std::string item = lowerAscii(acceptEncoding.substr(start, end - start));
        start = end + 1;
        std::string coding = item.substr(0, item.find(';'));
        // Trims blanks around the name, as in "br, gzip ;q=1". If nothing but blanks is there, the
        // first erase clears the string and the second, given npos + 1, which is 0, has nothing
        // left to remove.
        coding.erase(0, coding.find_first_not_of(" \t"));
        coding.erase(coding.find_last_not_of(" \t") + 1);
        bool refused = false;
        if (auto q = item.find("q="); q != std::string::npos) {
            std::string value = item.substr(q + 2);
            // The weight is zero when it holds nothing but zeros, dots and blanks: "0" and "0.000"
            // refuse the coding, "0.5" does not. This saves parsing a decimal number.
            refused = value.find_first_not_of("0. \t") == std::string::npos;
        }
        if (coding == "gzip" || coding == "x-gzip")
            return !refused;
        if (coding == "*")
            star = !refused;
    }
    return star;
}

// The drawing code is the same for each page, so its answer is made once here and m_code serves it
// to every request that handleCode accepts.
Service::Service(Database& database, PublicAddresses addresses, CredentialThrottle::Rules throttle)
    : m_database(database), m_credentials(database, throttle), m_addresses(std::move(addresses)),
      m_code(KeptAnswer::make(std::string(calendarCode().bytes), "application/javascript; charset=utf-8"))
{
}

// Translates the result of the credential check into the service's own terms. The caller may be
// null; the check then gets an empty address and the waiting time has nowhere to go. *account is
// meant to be used after Ok alone.
Service::Auth Service::authenticate(const std::string& name, const std::string& digest, Account* account,
                                    Caller* caller)
{
    switch (m_credentials.check(name, digest, caller ? caller->address : std::string(), account,
                                caller ? &caller->retryAfter : nullptr)) {
    case CredentialCheck::Result::Ok:
        return Auth::Ok;
    case CredentialCheck::Result::Refused:
        return Auth::Unknown;
    case CredentialCheck::Result::Throttled:
        return Auth::Throttled;
    case CredentialCheck::Result::Failed:
        break;
    }
    return Auth::Failed;
}

// The common entry of the plug-in's requests. It returns true once the form is parsed and the
// account authenticated, and leaves *answer alone in that case, so the caller's own "ok" answer
// stands; on false, *answer holds the refusal to send. The credentials are checked last, so a
// malformed form or a wrong build number does not cost a check or count as a failed sign-in.
bool Service::begin(const std::string& body, Params* params, Account* account, PlistAnswer* answer,
                    Caller* caller)
{
    std::string error;
    if (!parseForm(body, false, protocolFormLimits(), params, &error)) {
        *answer = PlistAnswer(result::invalidParameters);
        return false;
    }
    auto build = params->find(protocol::field::pluginBuildNumber);
    auto login = params->find(protocol::field::login);
    auto password = params->find(protocol::field::password);
    if (build == params->end() || login == params->end() || password == params->end()) {
        *answer = PlistAnswer(result::invalidParameters);
        return false;
    }
    if (build->second != protocol::pluginBuildNumberText()) {
        *answer = PlistAnswer(result::badBuildNumber);
        return false;
    }
    switch (authenticate(login->second, password->second, account, caller)) {
    case Auth::Ok:
        return true;
    // Both are reported as an invalid login. A throttled caller can still be told apart by the
    // waiting time in its Caller, which the form wrapper in routes turns into a Retry-After
    // header.
    case Auth::Unknown:
    case Auth::Throttled:
        *answer = PlistAnswer(result::invalidLogin);
        return false;
    case Auth::Failed:
        break;
    }
    *answer = PlistAnswer(result::serviceError);
    return false;
}

// Lists the account's calendars as file names, one dictionary with a single entry for each. The
// ".ics" added here is what calendarNameOfFile takes off when a calendar is published.
PlistAnswer Service::calendarList(const std::string& body, Caller* caller)
{
    Params params;
    Account account;
    PlistAnswer answer(result::ok);
    if (!begin(body, &params, &account, &answer, caller))
        return answer;
    std::vector<std::string> names;
    std::string error;
    if (m_database.calendarNames(account.id, &names, &error) != Database::Outcome::Ok) {
        std::fprintf(stderr, "tidewell-service: %s\n", error.c_str());
        return PlistAnswer(result::serviceError);
    }
    std::vector<std::vector<std::pair<std::string, std::string>>> items;
    for (const auto& name : names)
        items.push_back({{protocol::answer::filename, name + ".ics"}});
    answer.setArray(protocol::answer::calendars, std::move(items));
    return answer;
}

// Answers the account validation of the plug-in: it confirms the credentials and gives back the
// publishing address and the public identifier. Another action is refused after the sign-in has
// succeeded, so it is not taken for a wrong password.
PlistAnswer Service::account(const std::string& body, Caller* caller)
{
    Params params;
    Account account;
    PlistAnswer answer(result::ok);
    if (!begin(body, &params, &account, &answer, caller))
        return answer;
    if (text(params, protocol::field::action) != protocol::action::validate)
        return PlistAnswer(result::invalidParameters);
    answer.set(protocol::answer::publishURL, m_addresses.publish(account.name));
    answer.set(protocol::answer::accountID, account.publicId);
    return answer;
}

// Stores the settings of a page on creation or update and answers with its addresses. What is
// stored is the set that validatePageSettings writes to settings, not the raw form, which also
// holds the login and password.
PlistAnswer Service::calendar(const std::string& body, Caller* caller)
{
    Params params;
    Account account;
    PlistAnswer answer(result::ok);
    if (!begin(body, &params, &account, &answer, caller))
        return answer;
    std::string action = text(params, protocol::field::action);
    if (action != protocol::action::create && action != protocol::action::update)
        return PlistAnswer(result::invalidParameters);
    Params settings;
    std::string error;
    // The page identifier must be present in the form for a creation too, although its value is
    // examined for an update alone. A creation passes pageId to createPage by pointer, and the
    // answer is built from what it holds afterwards.
    if (!params.contains(protocol::field::pageID) || !validatePageSettings(params, &settings, &error))
        return PlistAnswer(result::invalidParameters);

    std::string pageId = text(params, protocol::field::pageID);
    Database::Outcome stored;
    if (action == protocol::action::create) {
        stored = m_database.createPage(account.id, settings, &pageId, &error);
    } else {
        if (!isPageId(pageId))
            return PlistAnswer(result::invalidParameters);
        // The account's id goes along with the page's, and a page that is not found under them is
        // answered as an invalid parameter, like a malformed identifier, and not as a service
        // error.
        stored = m_database.updatePage(account.id, pageId, settings, &error);
        if (stored == Database::Outcome::NotFound)
            return PlistAnswer(result::invalidParameters);
    }
    if (stored != Database::Outcome::Ok) {
        std::fprintf(stderr, "tidewell-service: %s\n", error.c_str());
        return PlistAnswer(result::serviceError);
    }
    answer.set(protocol::answer::accountID, account.publicId);
    answer.set(protocol::answer::pageID, pageId);
    answer.set(protocol::answer::visitURL, m_addresses.visit(pageId));
    // Reads the validated settings, so the address of the feed is given out exactly when those
    // have the feed switched on, the same switch that handleRss tests before it serves one.
    if (isOn(settings, "rssActive"))
        answer.set(protocol::answer::rssURL, m_addresses.rss(pageId));
    return answer;
}

std::vector<Route> Service::routes()
{
    // A form's answer to an oversized body is the protocol's "invalid
    // parameters", so those routes read up to their limit and answer themselves.
    auto form = [](const std::function<PlistAnswer(const std::string&, Caller*)>& handle) {
        return [handle](const httplib::Request& request, httplib::Response& response,
                        const httplib::ContentReader& reader) {
            std::string body;
            // Stands in for a body that was too large or broke off. Filled with NULs, it holds
            // none of the fields that begin requires, so the handler answers "invalid parameters"
            // without a special case of its own.
            if (readBody(reader, kMaxFormBytes, &body) != BodyRead::Complete)
                body.assign(kMaxFormBytes + 1, '\0');
            Caller caller{request.remote_addr};
            PlistAnswer answer = handle(body, &caller);
            // A caller refused without a check gets the protocol's "invalid
            // login", which the plug-in shows, and how long to wait.
            if (caller.retryAfter.count() > 0)
                response.set_header("Retry-After", std::to_string(caller.retryAfter.count()));
            sendPlist(response, answer);
        };
    };
    // The groups are the account and the file name, which handlePublish reads as matches 1 and 2.
    // The second needs at least one character, so a path ending after the account's slash falls to
    // the account page pattern below instead.
    const std::string publishPattern = std::string(path::publish) + R"(([^/]+)/([^/]+))";
    const std::string accountPagePattern = std::string(path::publish) + R"(([^/]+)/?)";
    // In the event file pattern, the second group is the event and the optional third the
    // occurrence. A path ending in "abc/20240501T090000Z.ics" gives "abc" and "20240501T090000Z",
    // while "abc.ics" leaves the third group empty. The second group is lazy so that a date at the
    // end goes to the third, and it may itself contain slashes.
    return {
        {.method = "POST",
         .pattern = path::calendarList,
         .bodyLimit = kMaxFormBytes,
         .oversize = Oversize::RouteAnswers,
         .bodyHandler =
             form([this](const std::string& body, Caller* caller) { return calendarList(body, caller); })},
        {.method = "POST",
         .pattern = path::account,
         .bodyLimit = kMaxFormBytes,
         .oversize = Oversize::RouteAnswers,
         .bodyHandler =
             form([this](const std::string& body, Caller* caller) { return account(body, caller); })},
        {.method = "POST",
         .pattern = path::calendar,
         .bodyLimit = kMaxFormBytes,
         .oversize = Oversize::RouteAnswers,
         .bodyHandler =
             form([this](const std::string& body, Caller* caller) { return calendar(body, caller); })},
        {.method = "PUT",
         .pattern = publishPattern,
         .bodyLimit = kMaxCalendarBytes,
         .bodyHandler =
             [this](const httplib::Request& request, httplib::Response& response,
                    const httplib::ContentReader& reader) { handlePublish(request, response, &reader); }},
        // Every GET route's pattern is tried in turn for each request: the
        // visitors' answers, by far the most asked for, come first.
        {.method = "GET",
         .pattern = path::script,
         .handler = [this](const httplib::Request& request,
                           httplib::Response& response) { handleScript(request, response); }},
        {.method = "GET",
         .pattern = std::string(path::code) + R"(([0-9a-f]+)\.js)",
         .handler = [this](const httplib::Request& request,
                           httplib::Response& response) { handleCode(request, response); }},
        {.method = "GET",
         .pattern = path::monthData,
         .handler = [this](const httplib::Request& request,
                           httplib::Response& response) { handleMonthData(request, response); }},
        {.method = "GET",
         .pattern = path::rss,
         .handler = [this](const httplib::Request& request,
                           httplib::Response& response) { handleRss(request, response); }},
        {.method = "GET",
         .pattern = std::string(path::webcal) + R"(([0-9a-f]+)\.ics)",
         .handler = [this](const httplib::Request& request,
                           httplib::Response& response) { handleWebcal(request, response); }},
        {.method = "GET",
         .pattern =
             std::string(path::eventFiles) + R"(([0-9a-f]+)/(.+?)(?:/([0-9]{8}(?:T[0-9]{6}Z?)?))?\.ics)",
         .handler = [this](const httplib::Request& request,
                           httplib::Response& response) { handleEventFile(request, response); }},
        {.method = "GET",
         .pattern = publishPattern,
         .handler = [this](const httplib::Request& request,
                           httplib::Response& response) { handlePublish(request, response, nullptr); }},
        {.method = "GET",
         .pattern = accountPagePattern,
         .handler = [this](const httplib::Request& request,
                           httplib::Response& response) { handleAccountPage(request, response); }},
        {.method = "POST",
         .pattern = accountPagePattern,
         .bodyLimit = kMaxFormBytes,
         .bodyHandler =
             [this](const httplib::Request& request, httplib::Response& response,
                    const httplib::ContentReader& reader) {
                 std::string body;
                 if (readBody(reader, kMaxFormBytes, &body) != BodyRead::Complete) {
                     sendText(response, 413, "Form too large.");
                     return;
                 }
                 handleAccountForm(request, body, response);
             }},
        {.method = "GET",
         .pattern = path::help,
         .handler =
             [](const httplib::Request& request, httplib::Response& response) {
                 sendCompressible(request, response, htmlPage("Calendar pages: help", kHelp),
                                  "text/html; charset=utf-8");
             }},
        {.method = "GET",
         .pattern = path::helpCss,
         .handler =
             [](const httplib::Request& request, httplib::Response& response) {
                 sendCompressible(request, response, htmlPage("Styling the calendar", kHelpCss),
                                  "text/html; charset=utf-8");
             }},
        {.method = "POST",
         .pattern = path::redirect,
         .bodyLimit = kMaxFormBytes,
         .bodyHandler =
             [this](const httplib::Request& request, httplib::Response& response,
                    const httplib::ContentReader& reader) {
                 std::string body;
                 if (readBody(reader, kMaxFormBytes, &body) != BodyRead::Complete) {
                     sendText(response, 413, "Navigation request too large.");
                     return;
                 }
                 handleRedirect(request, body, response);
             }},
        {.method = "GET",
         .pattern = path::lostPassword,
         .handler = [this](const httplib::Request& request,
                           httplib::Response& response) { handleLostPassword(request, response); }},
        {.method = "GET",
         .pattern = path::home,
         .handler =
             [](const httplib::Request&, httplib::Response& response) {
                 response.set_content(
                     "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Tidewell calendar service"
                     "</title></head><body><h1>Tidewell calendar service</h1><p>This service keeps "
                     "calendars and draws them on calendar pages.</p></body></html>\n",
                     "text/html; charset=utf-8");
             }},
    };
}

// The handlers returned by routes capture this object by pointer, so the service has to outlive
// the server it is installed in.
void Service::install(HttpServer& server)
{
    installRoutes(server, routes());
}

namespace {

// The WWW-Authenticate header is what makes a browser ask for a name and password; a 401 without
// it would show just the text. The charset asks for the credentials in UTF-8, so names and
// passwords beyond ASCII arrive in one known encoding.
void refuseCredentials(httplib::Response& response)
{
    response.set_header("WWW-Authenticate", "Basic realm=\"Tidewell\", charset=\"UTF-8\"");
    response.set_header("Cache-Control", "no-store");
    sendText(response, 401, "Authentication required.");
}

} // namespace

// Lets a request through when its credentials are those of the account that the address names. On
// true, *account is filled in; on false, the refusal has already been written to the response and
// the caller has nothing to do but return.
bool Service::checkOwner(const httplib::Request& request, const std::string& owner, Account* account,
                         httplib::Response& response)
{
    std::string user, password;
    // A request without usable credentials is not passed to the credential check at all. A
    // browser's first visit, which comes without them, is thus answered with a 401 and does not
    // count as a failed attempt.
    const bool given = basicCredentials(request, &user, &password);
    // A name of the wrong form or for another folder is checked as an unknown
    // one, so that every check given credentials costs one key derivation.
    const bool addressed = given && user == owner && isAccountName(user);
    Caller caller{request.remote_addr};
    // The name counted is the one given, so that guesses at another folder
    // or at a name of the wrong form are slowed alike.
    const Auth checked = given ? authenticate(addressed ? user : std::string(),
                                              credentialDigest(user, password), account, &caller)
                               : Auth::Unknown;
    // Both conditions are needed: a check that succeeds must not open a folder other than the
    // caller's own. Whatever fails here, apart from throttling, gets the same 401, so the answer
    // does not tell a wrong name from a wrong password.
    if (checked == Auth::Ok && addressed)
        return true;
    if (checked == Auth::Throttled) {
        sendTooManyFailures(response, caller.retryAfter);
        return false;
    }
    refuseCredentials(response);
    return false;
}

// Derived from the account's stored secret, so no token has to be kept anywhere and checking one
// means computing it again. It is the same for each form of an account until the hash or salt
// changes; a form loaded before a password change then no longer matches. The fixed prefix ties
// the value to this one purpose.
std::string accountFormToken(const Account& account)
{
    return hmacHex(account.secret.hash + account.secret.salt, "account page form:" + account.name);
}

namespace {

// Formats seconds since 1970 to the minute: 86399 gives "1970-01-01 23:59". A time that gmtime_r
// cannot convert gives an empty string, because the buffer starts out empty.
std::string utcTime(std::int64_t seconds)
{
    char text[32] = "";
    std::time_t when = static_cast<std::time_t>(seconds);
    std::tm utc{};
    if (gmtime_r(&when, &utc))
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &utc);
    return text;
}

/// A button that posts one deletion to the account page.
std::string deleteButton(const std::string& action, const std::string& field, const std::string& value,
                         const std::string& token, const std::string& label)
{
    // The form has no action address, so the browser posts it to the page it stands on, which the
    // POST route for account pages picks up. The value, token and label are escaped, but action
    // and field are inserted as they are and have to be plain words fixed in the code.
    return "<form method=\"post\" class=\"delete\"><input type=\"hidden\" name=\"token\" value=\"" +
           htmlEscape(token) + "\"><input type=\"hidden\" name=\"action\" value=\"" + action +
           "\"><input type=\"hidden\" name=\"" + field + "\" value=\"" + htmlEscape(value) +
           "\"><button type=\"submit\" aria-label=\"" + htmlEscape(label) + "\">Delete</button></form>";
}

} // namespace

// Builds the owner's page from two lists, calendars and pages, which are both read before any
// markup is made, so a database failure gives a plain 500 and not half a page.
void Service::handleAccountPage(const httplib::Request& request, httplib::Response& response)
{
    Account account;
    if (!checkOwner(request, request.matches[1], &account, response))
        return;
    std::vector<Database::CalendarSummary> calendars;
    std::vector<Database::PageSummary> pages;
    std::string error;
    if (m_database.calendarSummaries(account.id, &calendars, &error) != Database::Outcome::Ok ||
        m_database.accountPages(account.id, &pages, &error) != Database::Outcome::Ok) {
        std::fprintf(stderr, "tidewell-service: %s\n", error.c_str());
        sendText(response, 500, "The account could not be read.");
        return;
    }
    const std::string token = accountFormToken(account);
    const std::string publish = m_addresses.publish(account.name);
    std::string body = "<h1>Account " + htmlEscape(account.name) + "</h1>";
    // Set by the redirect after a deletion. It is compared with two known words and not copied
    // into the page, so any other value shows nothing.
    const std::string done = request.get_param_value("done");
    if (done == "page")
        body += "<p role=\"status\">The page was deleted.</p>";
    else if (done == "calendar")
        body += "<p role=\"status\">The calendar was deleted.</p>";
    body += "<p>Account identifier: <code>" + htmlEscape(account.publicId) +
            "</code><br>Publishing address: <code>" + htmlEscape(publish) + "</code></p><h2>Calendars</h2>";
    if (calendars.empty()) {
        body += "<p>No calendar is published yet. Send one with <code>curl -u " + htmlEscape(account.name) +
                " -T Work.ics " + htmlEscape(publish) + "</code>.</p>";
    } else {
        body += "<table><tr><th>Calendar</th><th>Published (UTC)</th><th>Size</th><th></th></tr>";
        // The name is percent-encoded for the address first and then escaped for the attribute;
        // the order matters, as each guards another layer. Sizes are rounded up to whole KiB: 1
        // and 1024 bytes both show 1, and 1025 shows 2.
        for (const auto& calendar : calendars)
            body += "<tr><td><a href=\"" + htmlEscape(publish + percentEncode(calendar.name + ".ics")) +
                    "\">" + htmlEscape(calendar.name) + "</a></td><td>" + utcTime(calendar.updated) +
                    "</td><td>" + std::to_string((calendar.bytes + 1023) / 1024) + " KiB</td><td>" +
                    deleteButton("deleteCalendar", "calendar", calendar.name, token,
                                 "Delete the calendar " + calendar.name) +
                    "</td></tr>";
        body += "</table><p>A deleted calendar's pages show an empty month until it is published again.</p>";
    }
    body += "<h2>Calendar pages</h2>";
    if (pages.empty()) {
        body += "<p>No calendar page has been uploaded yet: preview or export one from the site builder.</p>";
    } else {
        body += "<table><tr><th>Page</th><th>Address</th><th>Calendar</th><th>Last upload (UTC)</th>"
                "<th>Identifier</th><th></th></tr>";
        for (const auto& page : pages) {
            const std::string title = page.title.empty() ? std::string("(untitled)") : page.title;
            body += "<tr><td>" + htmlEscape(title) + "</td><td>" + htmlEscape(page.pageURL) + "</td><td>" +
                    htmlEscape(page.calendarName) + "</td><td>" + utcTime(page.updated) + "</td><td><code>" +
                    htmlEscape(page.publicId) + "</code></td><td>" +
                    deleteButton("deletePage", "page", page.publicId, token, "Delete the page " + title) +
                    "</td></tr>";
        }
        body += "</table><p>A deleted page's feeds end; the page is made again, with new feed addresses, at "
                "its next export.</p>";
    }
    body += "<p><a href=\"/help\">Help</a></p>";
    response.set_header("Cache-Control", "no-store");
    sendCompressible(request, response, htmlPage("Account " + account.name, body),
                     "text/html; charset=utf-8");
}

// Carries out one deletion asked for from the account page. The checks run from the outside in:
// the owner's credentials, the form's syntax, the token, the action and its argument. Nothing is
// deleted before all of them have passed.
void Service::handleAccountForm(const httplib::Request& request, const std::string& body,
                                httplib::Response& response)
{
    Account account;
    if (!checkOwner(request, request.matches[1], &account, response))
        return;
    // Set ahead of the checks below, so it covers the error answers as well as the redirect.
    response.set_header("Cache-Control", "no-store");
    FormLimits limits;
    limits.maxBody = 16 * 1024;
    limits.maxValue = 4096;
    Params form;
    std::string error;
    if (!parseForm(body, true, limits, &form, &error)) {
        sendText(response, 400, "Malformed form: " + error + ".");
        return;
    }
    // The browser sends the credentials with any form posted here, from any
    // site: only the token of the account's own page proves it came from there.
    if (!sameText(text(form, "token"), accountFormToken(account))) {
        sendText(response, 403,
                 "The form has expired or did not come from the account page: reload the page.");
        return;
    }
    const std::string action = text(form, "action");
    Database::Outcome outcome;
    if (action == "deletePage") {
        const std::string page = text(form, "page");
        if (!isPageId(page)) {
            sendText(response, 400, "Missing or malformed page.");
            return;
        }
        // The deletion is given the account's id as well as the page's, and so is the one for
        // calendars. What does not exist under this account comes back as NotFound and ends in the
        // 404 below.
        outcome = m_database.deletePage(account.id, page, &error);
    } else if (action == "deleteCalendar") {
        const std::string calendar = text(form, "calendar");
        if (calendar.empty()) {
            sendText(response, 400, "Missing calendar.");
            return;
        }
        outcome = m_database.deleteCalendar(account.id, calendar, &error);
    } else {
        sendText(response, 400, "Unknown action.");
        return;
    }
    if (outcome == Database::Outcome::NotFound) {
        sendText(response, 404, "No such page or calendar in this account.");
        return;
    }
    if (outcome != Database::Outcome::Ok) {
        std::fprintf(stderr, "tidewell-service: %s\n", error.c_str());
        sendText(response, 500, "The deletion could not be stored.");
        return;
    }
    // Back to the page with a GET, so that reloading it posts nothing again.
    response.status = 303;
    // The word after "done=" is what handleAccountPage looks for when it shows its confirmation,
    // so the two have to be changed together. A 303 makes the browser fetch this address with GET.
    response.set_header("Location", path::publish + account.name +
                                        "/?done=" + (action == "deletePage" ? "page" : "calendar"));
    response.set_content("Deleted.\n", "text/plain; charset=utf-8");
}

// Serves both methods of a calendar's publishing address: a null reader means a GET, which returns
// the stored text, and a reader means a PUT, whose body is the new calendar. The owner and the
// file name are checked before the body is read, so a refused upload is not taken into memory.
void Service::handlePublish(const httplib::Request& request, httplib::Response& response,
                            const httplib::ContentReader* reader)
{
    const std::string owner = request.matches[1];
    const std::string file = request.matches[2];
    Account account;
    if (!checkOwner(request, owner, &account, response))
        return;
    std::string name = calendarNameOfFile(file);
    if (name.empty()) {
        sendText(response, 400, "The file name must be a calendar name followed by \".ics\".");
        return;
    }
    std::string error;
    std::string existing;
    std::int64_t revision = 0;
    // A publication only needs to know whether the calendar exists.
    const Database::Outcome found = reader ? m_database.calendarRevision(account.id, name, &revision, &error)
                                           : m_database.calendarText(account.id, name, &existing, &error);
    if (found == Database::Outcome::Failed) {
        sendText(response, 500, "The calendar could not be read.");
        return;
    }
    if (!reader) {
        if (found == Database::Outcome::NotFound) {
            sendText(response, 404, "No such calendar.");
            return;
        }
        response.set_header("Cache-Control", "no-store");
        response.set_content(existing, "text/calendar; charset=utf-8");
        return;
    }
    std::string ics;
    // A body that broke off is told apart from one that is too large, and neither goes further:
    // storing part of a calendar would replace a whole one.
    switch (readBody(*reader, kMaxCalendarBytes, &ics)) {
    case BodyRead::Complete:
        break;
    case BodyRead::TooLarge:
        sendText(response, 413, "The calendar is too large.");
        return;
    case BodyRead::Broken:
        sendText(response, 400, "The calendar did not arrive whole.");
        return;
    }
    if (!isValidUtf8(ics)) {
        sendText(response, 400, "Malformed calendar: the text is not UTF-8.");
        return;
    }
    // The check's parse is the one visitors are served from: a second parse
    // by the next visitor would hold a second copy beside the kept one.
    std::shared_ptr<const Calendar> parsed = Calendar::parse(ics, &error);
    if (!parsed) {
        sendText(response, 400, "Malformed calendar: " + error);
        return;
    }
    // Passes revision by pointer, so that afterwards it belongs to the text just stored and no
    // longer to the one looked up above. The shelf needs this number to tell the new calendar from
    // the kept one.
    const Database::Outcome stored = m_database.putCalendar(account.id, name, ics, &error, &revision);
    if (stored == Database::Outcome::NotFound) {
        // The account was deleted while its calendar arrived: its
        // credentials are refused now.
        refuseCredentials(response);
        return;
    }
    if (stored != Database::Outcome::Ok) {
        std::fprintf(stderr, "tidewell-service: %s\n", error.c_str());
        sendText(response, 500, "The calendar could not be stored.");
        return;
    }
    // Done after the database has accepted the text, so visitors are not shown a calendar that was
    // not stored. If the shelf holds no older revision of it, the parse is simply released.
    m_calendars.replace(account.id, name, revision, std::move(parsed));
    // 201 tells the sender that the name was new and 204 that an existing calendar was replaced.
    // It goes by the lookup made before the upload was read.
    response.status = found == Database::Outcome::NotFound ? 201 : 204;
}

// Reads the page and the revision of its calendar without the calendar's text, which is all a kept
// answer needs to be found. On false the error has been written to the response, and the caller
// returns at once.
bool Service::loadPage(const std::string& pageId, Page* page, std::int64_t* calendarRevision,
                       httplib::Response& response)
{
    std::string error;
    if (!isPageId(pageId)) {
        sendText(response, 400, "Missing or malformed page.");
        return false;
    }
    Database::Outcome found = m_database.findPage(pageId, page, &error);
    if (found == Database::Outcome::NotFound) {
        sendText(response, 404, "No such page.");
        return false;
    }
    if (found == Database::Outcome::Ok) {
        found = m_database.calendarRevision(page->accountId, text(*page->settings, "calendarName"),
                                            calendarRevision, &error);
        // A page whose calendar is not published is no error: it succeeds with revision 0. The
        // revision is part of the answer's key, so an answer made with 0 is left behind when the
        // calendar is published under another number.
        if (found == Database::Outcome::NotFound) {
            *calendarRevision = 0;
            return true;
        }
    }
    if (found != Database::Outcome::Ok) {
        std::fprintf(stderr, "tidewell-service: %s\n", error.c_str());
        sendText(response, 500, "The page could not be read.");
        return false;
    }
    return true;
}

// Returns true with a null calendar when none is published or the stored text cannot be parsed, so
// each caller has to decide what null means: the month and the feed are made without one, while
// handleWebcal and handleEventFile answer 404. False means that the database failed and a 500 was
// written.
bool Service::loadCalendar(const Page& page, std::shared_ptr<const Calendar>* calendar,
                           httplib::Response& response)
{
    std::string error;
    CalendarShelf::Found shelved = CalendarShelf::Found::Ok;
    *calendar =
        m_calendars.get(m_database, page.accountId, text(*page.settings, "calendarName"), &shelved, &error);
    if (shelved == CalendarShelf::Found::Failed) {
        std::fprintf(stderr, "tidewell-service: %s\n", error.c_str());
        sendText(response, 500, "The calendar could not be read.");
        return false;
    }
    // When the shelf already holds the unreadable revision it leaves error empty. The message is
    // therefore logged when a parse was made or waited for, and not again at each visit.
    if (shelved == CalendarShelf::Found::Unreadable && !error.empty())
        std::fprintf(stderr, "tidewell-service: stored calendar cannot be expanded: %s\n", error.c_str());
    return true;
}

namespace {

/// A zone name as browsers give them ("America/Argentina/Buenos_Aires",
/// "Etc/GMT+5"): names a zone, never a path out of the zone data.
bool isZoneName(const std::string& name)
{
    if (name.empty() || name.size() >= 64 || name.front() == '/' || name.find("..") != std::string::npos)
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
               c == '_' || c == '-' || c == '+';
    });
}

// Reads the optional parameters and replaces whatever is malformed by a default, so that a bad
// value does not cost the visitor the calendar. A year or month outside its range becomes 0, "not
// chosen", and an unknown view or zone becomes empty. Without "mini" in the address the value is
// 0, not the 13 a new ScriptRequest starts with.
ScriptRequest scriptRequestOf(const httplib::Request& request)
{
    ScriptRequest wanted;
    wanted.main = queryNumber(request, "main", 0, 255).value_or(3);
    wanted.mini = queryNumber(request, "mini", 0, 255).value_or(0);
    wanted.year = queryNumber(request, "year", 1, 9999).value_or(0);
    wanted.month = queryNumber(request, "month", 1, 12).value_or(0);
    std::string view = request.get_param_value("view");
    if (view == "monthCalendarView" || view == "monthListView")
        wanted.view = view;
    // Cut to 16 bytes since, unlike the view, it is taken over as given, and it becomes part of
    // the key under which the answer is kept.
    wanted.lang = request.get_param_value("lang").substr(0, 16);
    wanted.preview = request.get_param_value("preview") == "1";
    if (const std::string zone = request.get_param_value("tz"); isZoneName(zone))
        wanted.zone = zone;
    return wanted;
}

} // namespace

namespace {

/// The key of a kept visitor answer: what it is made from.
std::string answerKey(const char* route, const Page& page, std::int64_t calendarRevision,
                      const std::string& detail)
{
    // Both revisions are part of the key, so uploading the page or publishing the calendar leads
    // to a new key, and no kept answer has to be searched for and removed. The detail, which may
    // hold text from the request, comes last, so a "|" inside it cannot be mistaken for a boundary
    // between the earlier parts.
    return std::string(route) + "|" + page.publicId + "|" + std::to_string(page.revision) + "|" +
           std::to_string(calendarRevision) + "|" + detail;
}

/// Answers that show "today" or a window around now are kept for the minute
/// they were made in.
std::string minuteKey(std::time_t now)
{
    // Whole division groups the seconds by minute: 119 gives "@1" and 120 gives "@2", so an answer
    // kept under the first is not found a second later.
    return "@" + std::to_string(now / 60);
}

} // namespace

// Returns false without touching the response when there is no kept answer or it has outlived its
// time; the caller then makes a new one and passes it to keepAndSend under the same key.
bool Service::sendKeptAnswer(const httplib::Request& request, httplib::Response& response,
                             const std::string& key, std::time_t now)
{
    std::shared_ptr<const KeptAnswer> answer = m_answers.find(key);
    if (!answer || answer->outlived(now))
        return false;
    // Anyone may keep it, but must ask again before using it: the calendar
    // changes when its owner publishes.
    response.set_header("Cache-Control", "no-cache");
    sendKept(request, response, answer);
    return true;
}

// Keeps the new answer and sends the object that the store returns, so both the first and later
// visitors go through sendKept. The header repeats the one in sendKeptAnswer, so that a browser
// treats a new answer and a kept one alike.
void Service::keepAndSend(const httplib::Request& request, httplib::Response& response,
                          const std::string& key, std::string body, const char* type, std::time_t goodUntil)
{
    response.set_header("Cache-Control", "no-cache");
    sendKept(request, response, m_answers.keep(key, KeptAnswer::make(std::move(body), type, goodUntil)));
}

void Service::handleScript(const httplib::Request& request, httplib::Response& response)
{
    Page page;
    std::int64_t revision = 0;
    if (!loadPage(request.get_param_value("page"), &page, &revision, response))
        return;
    const ScriptRequest wanted = scriptRequestOf(request);
    const std::time_t now = std::time(nullptr);
    // Kept until the date it shows is past, not per minute: every page's
    // answer would otherwise go at each minute's turn, all at once.
    const std::string key = answerKey(path::script, page, revision, wanted.key());
    std::shared_ptr<const Calendar> calendar;
    // The order saves work: a kept answer ends the request before the calendar is looked up, and
    // loadCalendar runs only without one. If it fails, it has already written the error.
    if (sendKeptAnswer(request, response, key, now) || !loadCalendar(page, &calendar, response))
        return;
    // The same now goes into the text and into its time limit. Reading the clock twice could give
    // an answer that shows one day and is kept as though it were made on the next. The local
    // shared pointer keeps the calendar alive during this call even if the shelf drops it.
    keepAndSend(request, response, key, calendarScript(page, calendar.get(), wanted, m_addresses, now),
                "application/javascript; charset=utf-8",
                calendarDataGoodUntil(page, calendar.get(), wanted, now));
}

void Service::handleCode(const httplib::Request& request, httplib::Response& response)
{
    // Only this build's code has an address: another's would be kept for
    // good under a name that does not describe it.
    if (path::code + std::string(request.matches[1]) + ".js" != calendarCode().path) {
        sendText(response, 404, "No such script.");
        return;
    }
    // 31536000 seconds are 365 days. This can be allowed because the address contains a hash of
    // the bytes: changed code gets another address, so a stored copy under this one does not go
    // stale.
    response.set_header("Cache-Control", "public, max-age=31536000, immutable");
    sendKept(request, response, m_code);
}

void Service::handleMonthData(const httplib::Request& request, httplib::Response& response)
{
    // Read by the script from the visitor's page, on another origin; the data
    // is what the page's script shows anyway, and no credentials are involved.
    response.set_header("Access-Control-Allow-Origin", "*");
    Page page;
    std::int64_t revision = 0;
    if (!loadPage(request.get_param_value("page"), &page, &revision, response))
        return;
    ScriptRequest wanted = scriptRequestOf(request);
    // Here the month has to be named, unlike in handleScript, where 0 stands for none chosen. A
    // value outside 1 to 9999 or 1 to 12 has become 0 in scriptRequestOf and is refused here as
    // well.
    if (!wanted.year || !wanted.month) {
        sendText(response, 400, "Missing or malformed year or month.");
        return;
    }
    const std::time_t now = std::time(nullptr);
    const std::string key = answerKey(path::monthData, page, revision, wanted.key());
    std::shared_ptr<const Calendar> calendar;
    if (sendKeptAnswer(request, response, key, now) || !loadCalendar(page, &calendar, response))
        return;
    keepAndSend(request, response, key, calendarData(page, calendar.get(), wanted, m_addresses, now),
                "application/json; charset=utf-8", calendarDataGoodUntil(page, calendar.get(), wanted, now));
}

void Service::handleRss(const httplib::Request& request, httplib::Response& response)
{
    Page page;
    std::int64_t revision = 0;
    if (!loadPage(request.get_param_value("page"), &page, &revision, response))
        return;
    // Tested on each request before the kept answers are looked at. An owner who switches the feed
    // off thereby ends it for readers who already have the address.
    if (!isOn(*page.settings, "rssActive")) {
        sendText(response, 404, "This page has no feed.");
        return;
    }
    const std::time_t now = std::time(nullptr);
    // With the minute in the key, a feed is made at most about once a minute while it is kept, and
    // a reader's next request in a later minute brings one made from the new time.
    const std::string key = answerKey(path::rss, page, revision, minuteKey(now));
    std::shared_ptr<const Calendar> calendar;
    if (sendKeptAnswer(request, response, key) || !loadCalendar(page, &calendar, response))
        return;
    keepAndSend(request, response, key, rssFeed(page, calendar.get(), m_addresses, now),
                "application/rss+xml; charset=utf-8");
}

void Service::handleWebcal(const httplib::Request& request, httplib::Response& response)
{
    Page page;
    std::int64_t revision = 0;
    if (!loadPage(request.matches[1], &page, &revision, response))
        return;
    if (!isOn(*page.settings, "webcalActive")) {
        sendText(response, 404, "This page has no subscription.");
        return;
    }
    // Neither the time nor anything from the request enters this key, so one subscription text
    // serves all subscribers until the page's or the calendar's revision changes.
    const std::string key = answerKey("/webcal", page, revision, std::string());
    std::shared_ptr<const Calendar> calendar;
    if (sendKeptAnswer(request, response, key) || !loadCalendar(page, &calendar, response))
        return;
    // An empty month can be drawn without a calendar, but an empty subscription could make a
    // calendar program remove the events it already holds, so a missing calendar is reported as an
    // error. The answer is not kept.
    if (!calendar) {
        sendText(response, 404, "The page's calendar is not published.");
        return;
    }
    // Written out again rather than sent as stored, so that only text that
    // iCalendar readers (and XML-based ones) can carry reaches subscribers.
    const std::string title = text(*page.settings, "defaultEventTitle");
    SubscriptionBudget budget;
    budget.notShown = languageTexts(text(*page.settings, "calendarLanguage")).notShown;
    std::string ics = calendar->subscriptionText(isOn(*page.settings, "hideEventTitle"), title, budget);
    // An empty text counts as a failure to write the calendar. It is sent as a 500 and not kept,
    // so the next request tries again.
    if (ics.empty()) {
        sendText(response, 500, "The calendar could not be written.");
        return;
    }
    keepAndSend(request, response, key, std::move(ics), "text/calendar; charset=utf-8");
}

void Service::handleEventFile(const httplib::Request& request, httplib::Response& response)
{
    Page page;
    std::int64_t revision = 0;
    if (!loadPage(request.matches[1], &page, &revision, response))
        return;
    // The event and the occurrence both enter the key, as they select the content. The occurrence
    // comes last and is made of digits, "T" and "Z" or is empty, so the final "|" separates the
    // two even if the event's part contains one.
    const std::string key = answerKey(
        "/event", page, revision, std::string(request.matches[2]) + "|" + std::string(request.matches[3]));
    const char* const disposition = "attachment; filename=\"event.ics\"";
    // The header that makes browsers save the file is set on the two successful paths and left off
    // the errors, so a refusal is shown as text. It may follow the call that fills the response,
    // because the headers go out after the handler returns.
    if (sendKeptAnswer(request, response, key)) {
        response.set_header("Content-Disposition", disposition);
        return;
    }
    std::shared_ptr<const Calendar> calendar;
    if (!loadCalendar(page, &calendar, response))
        return;
    // A page that hides its titles offers no event to take away, and neither
    // does a private one: their details are not the visitor's.
    Calendar::EventFile found = Calendar::EventFile::NotFound;
    std::string ics;
    if (calendar && !isOn(*page.settings, "hideEventTitle"))
        ics = calendar->eventText(request.matches[2], request.matches[3],
                                  pageZoneOf(*page.settings, calendar.get()), &found);
    // found begins as NotFound and stays so when there is no calendar or the page hides its
    // titles. These cases and an unknown event all get the same 404, so the visitor does not learn
    // that a hidden event exists.
    if (found != Calendar::EventFile::Ok) {
        sendText(response, 404, "No such event on this page.");
        return;
    }
    // Tested before the answer is kept, so an oversized file does not take up room among the kept
    // answers.
    if (ics.size() > kMaxEventFileBytes) {
        sendText(response, 413, "This event is too large to be sent as a file.");
        return;
    }
    keepAndSend(request, response, key, std::move(ics), "text/calendar; charset=utf-8");
    response.set_header("Content-Disposition", disposition);
}

// Takes the month navigation posted as a form and sends the browser back to its page with the
// chosen month in the address. The target is built first and then compared with the addresses in
// the page's stored settings, because the form itself can name any address.
void Service::handleRedirect(const httplib::Request&, const std::string& body, httplib::Response& response)
{
    FormLimits limits;
    limits.maxBody = 32 * 1024;
    // The same 8192 that redirectTarget allows for an address, so the longest address it accepts
    // still gets through the form parser.
    limits.maxValue = 8192;
    Params form;
    std::string error;
    if (!parseForm(body, true, limits, &form, &error)) {
        sendText(response, 400, "Malformed navigation request: " + error + ".");
        return;
    }
    auto year = parseInteger(text(form, "year"), 1, 9999);
    auto month = parseInteger(text(form, "month"), 1, 12);
    std::string view = text(form, "view");
    std::string page = text(form, "page");
    // An empty page passes this test of form and is turned away further down, where no page counts
    // as not found and the request is answered as not coming from a calendar page.
    if (!year || !month || (view != "monthCalendarView" && view != "monthListView") ||
        (!page.empty() && !isPageId(page))) {
        sendText(response, 400, "Malformed navigation request.");
        return;
    }
    std::string target =
        redirectTarget(text(form, "url"), static_cast<int>(*year), static_cast<int>(*month), view, page);
    if (target.empty()) {
        sendText(response, 400, "The page address must be an http or https address.");
        return;
    }
    // The browser goes back only to the page's own site, as its author
    // published it: never anywhere a forged form names.
    Page stored;
    const Database::Outcome found =
        page.empty() ? Database::Outcome::NotFound : m_database.findPage(page, &stored, &error);
    if (found == Database::Outcome::Failed) {
        std::fprintf(stderr, "tidewell-service: %s\n", error.c_str());
        sendText(response, 500, "The page could not be read.");
        return;
    }
    // The outcome has to be tested first, since the settings are dereferenced only after a page
    // was found. Either address is enough: the target may lie in the folder of the site or in that
    // of the page.
    if (found != Database::Outcome::Ok || !(isOnSite(target, text(*stored.settings, "baseURL")) ||
                                            isOnSite(target, text(*stored.settings, "pageURL")))) {
        sendText(response, 400, "The navigation request does not come from one of the calendar's pages.");
        return;
    }
    // A 303 has the browser follow with a GET, so the form is not posted to the calendar page and
    // reloading that page does not repeat it. The body repeats the target as a link for clients
    // that do not follow.
    response.status = 303;
    response.set_header("Location", target);
    response.set_header("Cache-Control", "no-store");
    response.set_content(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Calendar</title></head><body>"
        "<p><a href=\"" +
            htmlEscape(target) + "\">Back to the calendar</a></p></body></html>\n",
        "text/html; charset=utf-8");
}

// Explains how a password is replaced and repeats the identifier from the address, cut to 64 bytes
// and escaped. It does not look the identifier up, so the page reads the same whether or not such
// an account exists.
void Service::handleLostPassword(const httplib::Request& request, httplib::Response& response)
{
    std::string id = request.get_param_value("id").substr(0, 64);
    std::string lang = request.get_param_value("lang").substr(0, 8);
    std::string page = "<!DOCTYPE html><html lang=\"" + htmlEscape(lang.empty() ? "en" : lang) +
                       "\"><head><meta charset=\"utf-8\"><title>Lost password</title></head><body>"
                       "<h1>Lost password</h1>"
                       "<p>This service never stores your password, so it cannot send it to you.</p>"
                       "<p>Ask the administrator of this service to set a new one with "
                       "<code>tidewell-service passwd NAME</code>, then enter it in the calendar page's "
                       "account settings and validate the account again.</p>";
    if (!id.empty())
        page += "<p>Your account identifier: <code>" + htmlEscape(id) + "</code></p>";
    page += "</body></html>\n";
    response.set_content(page, "text/html; charset=utf-8");
}

} // namespace tw::refservice
