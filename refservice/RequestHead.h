#pragma once

#include <string>
#include <string_view>

namespace tw::refservice {

/// What the connection layer learns from a request's head.
struct RequestHeadFacts
{
    /// "Connection: close" in any case or list position.
    bool closeAsked = false;
    bool http10 = false;
};

/// Checks a request head (request line, header lines, the empty line; every
/// line ending in CRLF) the way RFC 9112 asks a server to: a bare CR or LF,
/// white space before a header's colon, a folded line, a character a header
/// cannot hold, a malformed request line or an HTTP/1.1 request without
/// exactly one Host are faults. Empty lines before the request line are
/// skipped. On success `forwarded` is the head as the HTTP library must be
/// given it: its header values are kept byte for byte (the library decodes
/// percent escapes in them, so "%" is handed over escaped). Empty when
/// acceptable, the reason otherwise.
std::string checkRequestHead(std::string_view head, std::string* forwarded, RequestHeadFacts* facts);

} // namespace tw::refservice
