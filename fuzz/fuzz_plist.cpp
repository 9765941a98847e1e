#include "platform/PropertyList.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Any bytes: parsing gives a value or our own description, never a crash;
// whatever was read can be written as XML and read back.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const tw::PropertyListResult result = tw::parsePropertyList(bytes);
    if (!result) {
        if (result.errorDescription.isEmpty()) {
            std::fprintf(stderr, "a failed parse without a description\n");
            std::abort();
        }
        return 0;
    }
    QString error;
    const QByteArray xml = tw::xmlPropertyList(result.value, &error);
    if (xml.isEmpty()) {
        std::fprintf(stderr, "a value that was read could not be written: %s\n", qPrintable(error));
        std::abort();
    }
    const tw::PropertyListResult again = tw::parsePropertyList(xml);
    if (!again) {
        std::fprintf(stderr, "our own XML could not be read back: %s\n", qPrintable(again.errorDescription));
        std::abort();
    }
    tw::binaryPropertyList(result.value, &error);
    return 0;
}
