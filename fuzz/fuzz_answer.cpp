#include "platform/PropertyList.h"
#include "plugin/service/ServiceExchange.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Any bytes as the body of a service answer: the reply is an answer (a
// dictionary) or none, only an empty body is an empty answer, and the result
// text is taken without a crash; a body beyond the limit is never parsed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // A small limit lets the fuzzer reach the cut-off as well.
    const qint64 limit = size > 0 && data[0] == 'L' ? 64 : tw::kMaxAnswerBytes;
    const tw::ServiceReply reply = tw::ServiceReply::read(bytes, limit);
    if (reply.answer()) {
        if (bytes.size() > limit) {
            std::fprintf(stderr, "a body beyond the limit was read\n");
            std::abort();
        }
        (void)reply.result();
    } else if (reply.isEmpty() != bytes.isEmpty()) {
        std::fprintf(stderr, "an empty answer that is not an empty body\n");
        std::abort();
    } else if (!reply.result().isEmpty()) {
        std::fprintf(stderr, "a result text without an answer\n");
        std::abort();
    }
    return 0;
}
