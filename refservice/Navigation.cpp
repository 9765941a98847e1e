#include "refservice/Navigation.h"

#include "refservice/FailureLog.h"
#include "refservice/Identifiers.h"
#include "refservice/Protocol.h"
#include "refservice/Text.h"
#include "refservice/TextAnswer.h"

#include <httplib.h>

#include <algorithm>

namespace tw::refservice {

void handleRedirect(Database& database, const std::string& body, httplib::Response& response)
{
    FormLimits limits;
    limits.maxBody = 32 * 1024;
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
    const Result<Page> stored =
        page.empty() ? Result<Page>(ErrorCode::NotFound, "no page named") : database.findPage(page);
    if (stored.code() == ErrorCode::StoreFailed) {
        logFailure(stored.error());
        sendText(response, 500, "The page could not be read.");
        return;
    }
    if (!stored || !(isOnSite(target, text(*stored->settings, "baseURL")) ||
                     isOnSite(target, text(*stored->settings, "pageURL")))) {
        sendText(response, 400, "The navigation request does not come from one of the calendar's pages.");
        return;
    }
    response.status = 303;
    response.set_header("Location", target);
    response.set_header("Cache-Control", "no-store");
    response.set_content(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Calendar</title></head><body>"
        "<p><a href=\"" +
            htmlEscape(target) + "\">Back to the calendar</a></p></body></html>\n",
        "text/html; charset=utf-8");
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
        path->resize(std::min(path->size(), path->find_first_of("?#")));
        return scheme + 3 < origin->size();
    };
    std::string urlOrigin, urlPath, siteOrigin, sitePath;
    if (!split(url, &urlOrigin, &urlPath) || !split(site, &siteOrigin, &sitePath) || urlOrigin != siteOrigin)
        return false;
    sitePath.resize(sitePath.rfind('/') + 1);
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
    while (start <= query.size() && !query.empty()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos)
            end = query.size();
        std::string pair = query.substr(start, end - start);
        std::string name = pair.substr(0, pair.find('='));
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

} // namespace tw::refservice
