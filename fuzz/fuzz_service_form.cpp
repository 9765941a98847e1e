#include "fuzz/Failure.h"
#include "refservice/Protocol.h"
#include "refservice/Text.h"

#include <cstdint>
#include <string_view>

// Any bytes as a posted form, the plug-in's way and the browser's: parsed
// within its limits or refused, and what is parsed is text that survives
// being escaped and parsed again unchanged; the page-settings check then
// takes whatever was parsed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tw::refservice;
    using tw::fuzz::fail;
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const FormLimits limits = protocolFormLimits();
    for (bool plusIsSpace : {false, true}) {
        Params params;
        std::string error;
        if (!parseForm(body, plusIsSpace, limits, &params, &error)) {
            if (error.empty())
                fail("a refused form without a reason");
            continue;
        }
        if (params.size() > limits.maxParams)
            fail("more parameters than the limit");
        std::string again;
        for (const auto& [name, value] : params) {
            if (!isValidUtf8(value))
                fail("a value that is not UTF-8");
            again += (again.empty() ? "" : "&") + name + "=" + percentEncode(value);
        }
        Params reparsed;
        if (!parseForm(again, plusIsSpace, limits, &reparsed, &error) || reparsed != params)
            fail("a parsed form does not survive escaping and parsing again");
        Params settings;
        if (validatePageSettings(params, &settings, &error) && settings.size() > params.size())
            fail("page settings out of nothing");
    }
    return 0;
}
