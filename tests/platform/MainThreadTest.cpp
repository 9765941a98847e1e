/*
 * Checks the hand-off that runs work on the main thread while the caller waits. Called on the main
 * thread, the work runs in place, even when nested; called from a worker, it needs the main thread
 * to keep processing events until the worker reports that the call returned.
 */
#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(MainThread, OnTheMainThreadWorkRunsDirectly)
{
    ASSERT_TRUE(tw::isMainThread());
    bool ran = false;
    bool onMain = false;
    tw::performOnMainThreadAndWait([&] {
        ran = true;
        onMain = tw::isMainThread();
        // Nested hand-off from inside the work: still direct, no deadlock.
        tw::performOnMainThreadAndWait([&] { onMain = onMain && tw::isMainThread(); });
    });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(onMain);
}

TEST(MainThread, FromAnotherThreadTheCallerWaitsForTheMainThread)
{
    for (const char* kind : {"std::thread", "QThread"}) {
        SCOPED_TRACE(kind);
        // Each flag starts at the value that fails its check, so a body that did not run cannot
        // pass.
        std::atomic<bool> callerWasMain{true};
        std::atomic<bool> workOnMain{false};
        std::atomic<bool> returned{false};
        std::atomic<int> valueSeenAfterReturn{0};
        // A plain int will do only if the waiting call orders the main thread's write before the
        // worker's read.
        int value = 0;
        auto body = [&] {
            callerWasMain = tw::isMainThread();
            tw::performOnMainThreadAndWait([&] {
                workOnMain = tw::isMainThread();
                value = 42;
            });
            // The work has finished by the time the call returns.
            valueSeenAfterReturn = value;
            returned = true;
        };
        std::unique_ptr<std::thread> plain;
        std::unique_ptr<QThread> qt;
        if (std::string(kind) == "std::thread") {
            plain = std::make_unique<std::thread>(body);
        } else {
            qt.reset(QThread::create(body));
            qt->start();
        }
        // The main thread keeps its event loop turning while it waits.
        EXPECT_TRUE(QTest::qWaitFor([&] { return returned.load(); }, 10000));
        // The body holds this iteration's locals by reference, so the thread must end before they
        // go out of scope.
        if (plain)
            plain->join();
        if (qt)
            qt->wait();
        EXPECT_FALSE(callerWasMain);
        EXPECT_TRUE(workOnMain);
        EXPECT_EQ(valueSeenAfterReturn, 42);
    }
}

} // namespace
