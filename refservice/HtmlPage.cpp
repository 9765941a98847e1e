/*
 * Wraps a body in a complete HTML document with an inline style, so the page needs no separate
 * stylesheet request.
 */
#include "refservice/HtmlPage.h"

#include "refservice/Text.h"

namespace tw::refservice {

namespace {

const char* const kPageStyle =
    "<style>body{font-family:sans-serif;max-width:46em;margin:1em auto;padding:0 1em;line-height:1.45;"
    "color:#222}code,pre{background:#f3f3f3;padding:0 .2em}pre{padding:.5em;overflow-x:auto}"
    "table{border-collapse:collapse}td,th{border:1px solid #ccc;padding:.2em .5em;text-align:left}"
    "a{color:#0b5cad}</style>";

} // namespace

// Only the title is escaped. The body goes in as markup, so callers must escape any outside text
// they put in it.
std::string htmlPage(const std::string& title, const std::string& body)
{
    return "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>" +
           htmlEscape(title) + "</title>" + kPageStyle + "</head><body>" + body + "</body></html>\n";
}

} // namespace tw::refservice
