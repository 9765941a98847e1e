#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tw::refservice {

/// Form parameters by name; every name appears once.
using Params = std::map<std::string, std::string>;

/// Limits on what a form body may hold.
struct FormLimits
{
    std::size_t maxBody = 256 * 1024;
    std::size_t maxValue = 16 * 1024;
    std::size_t maxParams = 128;
    /// Larger limits for named values (the page description).
    std::map<std::string, std::size_t, std::less<>> valueLimits;
};

/// Parses a form body "name=value&name=value". Values are percent-decoded once;
/// `plusIsSpace` decodes "+" as a space (what browsers send) rather than keeping
/// it (what the plug-in sends). Fails on bad escapes, invalid UTF-8, control
/// characters other than tab and line breaks, repeated or non-word names and
/// any limit exceeded.
bool parseForm(std::string_view body, bool plusIsSpace, const FormLimits& limits, Params* out,
               std::string* error);

/// The value of a hexadecimal digit of either case; -1 for any other character.
int hexValue(char c);

/// Decodes %XX escapes; nullopt on a malformed escape.
std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace);

/// Escapes everything but unreserved characters, for a query value.
std::string percentEncode(std::string_view text);

bool isValidUtf8(std::string_view text);

/// True when UTF-8 text holds a control character (C0 with tab and line
/// breaks, DEL, C1) or a bidirectional embedding, override or isolate: what
/// must not be in a name that is printed, where it would split a line or
/// turn the text around it.
bool holdsControlOrOverride(std::string_view text);

/// The text without what XML 1.0 and iCalendar text cannot carry: control
/// characters but tab and line feed, U+FFFE and U+FFFF, and bytes that are not
/// UTF-8. A carriage return becomes a line feed.
std::string carriableText(std::string_view text);

/// Text safe inside XML character data and attribute values; what XML 1.0
/// cannot carry is dropped (see carriableText).
std::string xmlEscape(std::string_view raw);

/// Text safe in HTML element content and quoted attribute values.
std::string htmlEscape(std::string_view text);

/// Whole-text decimal integer within [min, max].
std::optional<long long> parseInteger(std::string_view text, long long min, long long max);

/// ASCII lower case.
std::string lowerAscii(std::string_view text);

/// True when a URL begins with one of the given schemes ("http:", ...), case-insensitively,
/// and holds no white space or control characters.
bool hasSafeScheme(std::string_view url, bool allowMailto);

} // namespace tw::refservice
