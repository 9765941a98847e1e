#include "platform/PropertyList.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// The same bytes with a comment after a leading byte-order mark and XML
// declaration, which only the streaming XML reader takes: the reader of the
// writer's plain form must answer as it does.
QByteArray withComment(const QByteArray& bytes)
{
    qsizetype at = bytes.startsWith("\xef\xbb\xbf") ? 3 : 0;
    if (bytes.mid(at).startsWith("<?xml")) {
        const qsizetype end = bytes.indexOf("?>", at);
        at = end < 0 ? bytes.size() : end + 2;
    }
    return bytes.left(at) + "<!-- -->" + bytes.mid(at);
}

} // namespace

// Any bytes: parsing gives a value or our own description, never a crash;
// whatever was read can be stored and read back.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const tw::PropertyListResult result = tw::parsePropertyList(bytes);
    const bool utf16 =
        bytes.left(4).contains('\0') || bytes.startsWith("\xff\xfe") || bytes.startsWith("\xfe\xff");
    if (result && !bytes.startsWith("bplist00") && !utf16) {
        const tw::PropertyListResult streamed = tw::parsePropertyList(withComment(bytes));
        if (!streamed || tw::binaryPropertyList(streamed.value) != tw::binaryPropertyList(result.value)) {
            std::fprintf(stderr, "the plain reader and the streaming reader disagree\n");
            std::abort();
        }
    }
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
