/*
 * Builds the page's HTML by plain concatenation, with a carriage return after each element. The
 * calendar content and the sidebar script both pass the service's script address through the same
 * attribute escaping and then append their own query parameters. The functions keep no state, so
 * the same arguments give the same text.
 */
#include "plugin/publish/PageHTML.h"

#include "plugin/publish/TWStrings.h"

namespace tw {

QString attributeSafeURL(const QString& address)
{
    QString safe;
    safe.reserve(address.size());
    for (const QChar c : address) {
        const char16_t u = c.unicode();
        // Two padded hex digits follow the percent sign: a double quote becomes "%22", "<" becomes
        // "%3C" and a tab "%09". An ampersand or an existing "%" is not touched, so a query and
        // earlier escapes survive.
        if (u == u'"' || u == u'<' || u == u'>' || u < 0x20 || u == 0x7f)
            safe += QStringLiteral("%%1").arg(static_cast<int>(u), 2, 16, QLatin1Char('0')).toUpper();
        else
            safe += c;
    }
    return safe;
}

QString rssLinkWithTitle(const std::optional<QString>& title, const QString& rssURL)
{
    // The reduced title holds only letters and digits and needs no escaping. A title with none of
    // them gives an empty text, not "RSS".
    const QString linkTitle = title ? TWStrings::normalizeString(*title) : QStringLiteral("RSS");
    return QStringLiteral("<link title=\"") + linkTitle +
           QStringLiteral("\" rel=\"alternate\" type=\"application/rss+xml\" href=\"") +
           attributeSafeURL(rssURL) + QStringLiteral("\" />\r");
}

QString calendarContentHTML(const CalendarMarkup& m)
{
    QString html;
    html += QStringLiteral("<div class=\"tidewellWrapper\">\r");
    if (m.rssActive)
        html += rssLinkWithTitle(m.pageTitle, m.rssURL);
    html += QStringLiteral("<form name=\"tidewellInfo\" action=\"") + m.redirectURL +
            QStringLiteral("\" method=\"post\">\r");
    html += QStringLiteral("<input name=\"lang\" type=\"hidden\" value=\"") + m.defaultLanguage +
            QStringLiteral("\"/>\r");
    // These fields start without a value; timeTravel fills them and submits the form. The script
    // finds them by name, so the form and field names must match in both places.
    html += QStringLiteral("<input name=\"url\" type=\"hidden\"/>\r"
                           "<input name=\"year\" type=\"hidden\"/>\r"
                           "<input name=\"month\" type=\"hidden\"/>\r"
                           "<input name=\"view\" type=\"hidden\"/>\r"
                           "<input name=\"page\" type=\"hidden\"/>\r"
                           "</form>\r"
                           "<script language=\"javascript\" type=\"text/javascript\">"
                           "function timeTravel(year,month,view,page){\r"
                           "document.tidewellInfo.url.value=document.URL;\r"
                           "document.tidewellInfo.month.value=month;\r"
                           "document.tidewellInfo.year.value=year;\r"
                           "document.tidewellInfo.view.value=view;\r"
                           "document.tidewellInfo.page.value=page;\r"
                           "document.tidewellInfo.submit();\r"
                           "}\r"
                           "</script>\r");
    // The parameters are joined on with "&", so visitURL must already carry a query.
    html += QStringLiteral("<script language=\"javascript\" type=\"text/javascript\" src=\"") +
            attributeSafeURL(m.visitURL) + QStringLiteral("&lang=") + m.defaultLanguage +
            (m.miniToSidebar ? QStringLiteral("&main=7&mini=0") : QStringLiteral("&main=3&mini=13")) +
            QStringLiteral("&preview=") + (m.preview ? QStringLiteral("1") : QStringLiteral("0")) +
            QStringLiteral("\"></script>\r");
    if (!m.preview)
        html += QStringLiteral("<!-- ") + m.stamp + QStringLiteral(" -->\r");
    html += QStringLiteral("</div>\r");
    return html;
}

QString sidebarScriptHTML(const QString& visitURL, const QString& defaultLanguage, bool preview)
{
    return QStringLiteral("<script language=\"javascript\" type=\"text/javascript\" src=\"") +
           attributeSafeURL(visitURL) + QStringLiteral("&lang=") + defaultLanguage +
           QStringLiteral("&main=0&mini=41") + QStringLiteral("&preview=") +
           (preview ? QStringLiteral("1") : QStringLiteral("0")) + QStringLiteral("\"></script>\r");
}

} // namespace tw
