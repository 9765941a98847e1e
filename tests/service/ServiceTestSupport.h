#pragma once

#include "support/LogCapture.h"

#include <optional>
#include <ostream>
#include <string_view>
#include <thread>
#include <type_traits>

namespace tw::test {

// The exchange's outcomes by the names that outcomeName gives them.
namespace outcome {
inline constexpr const char* kReadableAnswer = "readable answer";
inline constexpr const char* kUnreadableAnswer = "unreadable answer";
inline constexpr const char* kTransportError = "transport error";
inline constexpr const char* kNoAnswer = "no answer";
inline constexpr const char* kEmptyAnswer = "empty answer";
} // namespace outcome

enum class ThreadKind { Main, Worker };

inline const char* threadKindName(ThreadKind kind)
{
    return kind == ThreadKind::Main ? "MainThread" : "WorkerThread";
}

// Test parameters read by name in the test list, not as raw bytes.
inline void PrintTo(ThreadKind kind, std::ostream* out)
{
    *out << threadKindName(kind);
}

// Runs `work` on the main thread, or on a plain std::thread that Qt did not
// start, and returns its result.
template <typename Work> auto runOn(ThreadKind kind, Work work) -> std::invoke_result_t<Work>
{
    if (kind == ThreadKind::Main)
        return work();
    std::optional<std::invoke_result_t<Work>> result;
    std::thread worker([&] { result.emplace(work()); });
    worker.join();
    return std::move(*result);
}

} // namespace tw::test
