#pragma once

#include "protocol/Result.h"

#include <gtest/gtest.h>

namespace tw::test {

/// Success, or a failure that carries the store's reason:
/// ASSERT_TRUE(isOk(database->addAccount(...))).
template <class T>::testing::AssertionResult isOk(const tw::Result<T>& result)
{
    if (result)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << result.error().message;
}

} // namespace tw::test
