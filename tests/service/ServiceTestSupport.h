#pragma once

#include "support/LogCapture.h"

#include <optional>
#include <ostream>
#include <thread>
#include <type_traits>

namespace tw::test {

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
