#include "fuzz/Failure.h"
#include "refservice/RequestHead.h"

#include <cstdint>
#include <string>

using namespace tw::refservice;
using tw::fuzz::fail;

// Any request head: refused with a reason, or handed on in a form that every
// reader frames alike: lines ending in CR LF only, no folds, no white space
// before a colon, every "%" of a header value escaped for the library's
// decoding, one Host on HTTP/1.1, and the empty line at the end.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string head(reinterpret_cast<const char*>(data), size);
    std::string forwarded;
    RequestHeadFacts facts;
    const std::string reason = checkRequestHead(head, &forwarded, &facts);
    if (!reason.empty()) {
        if (!forwarded.empty() && forwarded.size() > head.size() * 3 + 4)
            fail("a refused head left a long result");
        return 0;
    }
    if (forwarded.size() < 4 || forwarded.compare(forwarded.size() - 4, 4, "\r\n\r\n") != 0)
        fail("the forwarded head does not end with an empty line");
    std::size_t hosts = 0;
    bool first = true;
    for (std::size_t at = 0; at + 2 < forwarded.size();) {
        const std::size_t end = forwarded.find("\r\n", at);
        if (end == std::string::npos)
            fail("a forwarded line without CR LF");
        const std::string line = forwarded.substr(at, end - at);
        at = end + 2;
        if (line.find_first_of("\r\n") != std::string::npos)
            fail("a bare CR or LF in a forwarded line");
        if (line.empty())
            fail("an empty line before the end");
        if (first) {
            first = false;
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0 || line[0] == ' ' || line[0] == '\t' ||
            line[colon - 1] == ' ' || line[colon - 1] == '\t')
            fail("a forwarded header line is malformed");
        for (std::size_t i = colon; i < line.size(); ++i)
            if (line[i] == '%' && line.compare(i, 3, "%25") != 0)
                fail("a percent sign the library would decode");
        std::string name = line.substr(0, colon);
        for (char& c : name)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        hosts += name == "host";
    }
    if (!facts.http10 && hosts != 1)
        fail("an HTTP/1.1 head without exactly one Host was accepted");
    return 0;
}
