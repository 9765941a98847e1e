#include "platform/PropertyList.h"
#include "plugin/service/ServiceExchange.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Any bytes as the body of a service answer: the classification ends in one
// of its outcomes, a readable answer is a dictionary, and the result text is
// taken without a crash; a body beyond the limit is never parsed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // A small limit lets the fuzzer reach the cut-off as well.
    const qint64 limit = size > 0 && data[0] == 'L' ? 64 : tw::kMaxAnswerBytes;
    const tw::ExchangeResult result = tw::classifyExchange(bytes, std::nullopt, limit);
    switch (result.outcome) {
    case tw::ExchangeOutcome::ReadableAnswer:
        if (bytes.size() > limit) {
            std::fprintf(stderr, "a body beyond the limit was read\n");
            std::abort();
        }
        (void)result.result();
        break;
    case tw::ExchangeOutcome::UnreadableAnswer:
        if (!result.answer.isEmpty()) {
            std::fprintf(stderr, "an unreadable answer with a dictionary\n");
            std::abort();
        }
        break;
    case tw::ExchangeOutcome::EmptyAnswer:
        if (!bytes.isEmpty()) {
            std::fprintf(stderr, "bytes classified as an empty answer\n");
            std::abort();
        }
        break;
    default:
        std::fprintf(stderr, "bytes without an error classified as %s\n", tw::outcomeName(result.outcome));
        std::abort();
    }
    return 0;
}
