#pragma once

#include <functional>

namespace tw {

bool isMainThread();

// Runs `work` on the application's main thread and returns when it has run.
// On the main thread it runs directly. Needs a running QCoreApplication event
// loop on the main thread when called from elsewhere.
void performOnMainThreadAndWait(const std::function<void()>& work);

} // namespace tw
