#include "platform/PropertyList.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Any bytes: parsing gives a value or our own description, never a crash;
// whatever was read can be stored and read back.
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
    // The stored form (XML, or binary where XML cannot carry the value) and
    // the binary form both take it, and read back.
    QString error;
    const QByteArray stored = tw::storedPropertyList(result.value, &error);
    if (stored.isEmpty()) {
        std::fprintf(stderr, "a value that was read could not be stored: %s\n", qPrintable(error));
        std::abort();
    }
    const tw::PropertyListResult again = tw::parsePropertyList(stored);
    if (!again) {
        std::fprintf(stderr, "our own stored form could not be read back: %s\n",
                     qPrintable(again.errorDescription));
        std::abort();
    }
    const QByteArray binary = tw::binaryPropertyList(result.value, &error);
    if (binary.isEmpty() || !tw::parsePropertyList(binary)) {
        std::fprintf(stderr, "a value that was read did not round-trip in binary: %s\n", qPrintable(error));
        std::abort();
    }
    return 0;
}
