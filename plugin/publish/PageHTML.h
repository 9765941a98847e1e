#pragma once

#include <QString>
#include <optional>

namespace tw {

// The pieces of HTML a calendar page gives the host after a successful
// upload. Lines end with a carriage return only.

// What the calendar part of the content needs.
struct CalendarMarkup
{
    QString visitURL;        // the script address the upload stored
    QString rssURL;          // the feed address the upload stored
    QString redirectURL;     // TWRedirectURL
    QString defaultLanguage; // the plug-in's own language code
    bool preview = false;
    bool rssActive = false;
    bool miniToSidebar = false;
    std::optional<QString> pageTitle; // the host's title, absent when not given
    QString stamp;                    // the export stamp; unused in a preview
};

// The wrapper, the optional RSS link, the hidden navigation form with its
// script, the calendar script element and, for an export, the stamp.
QString calendarContentHTML(const CalendarMarkup& markup);

// The sidebar's mini calendar script element.
QString sidebarScriptHTML(const QString& visitURL, const QString& defaultLanguage, bool preview);

// The feed's link element; the title is "RSS" when absent, otherwise the
// title reduced to lower-case ASCII letters and digits.
QString rssLinkWithTitle(const std::optional<QString>& title, const QString& rssURL);

// An address from the service as it may stand inside a double-quoted
// attribute: a double quote, "<", ">" or a control character is
// percent-encoded, everything else stays as given.
QString attributeSafeURL(const QString& address);

} // namespace tw
