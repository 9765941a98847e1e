/*
 * Holds the process-wide clock in one atomic pointer, which starts at a built-in system clock;
 * setClock() swaps it, null brings the system clock back, and clock() reads it.
 */
#include "platform/Clock.h"

#include <atomic>

namespace tw {
namespace {

Clock& systemClock()
{
    static Clock instance;
    return instance;
}

std::atomic<Clock*>& currentClock()
{
    static std::atomic<Clock*> current{&systemClock()};
    return current;
}

} // namespace

QDateTime Clock::now() const
{
    return QDateTime::currentDateTime();
}

QTimeZone Clock::timeZone() const
{
    return QTimeZone::systemTimeZone();
}

Clock* setClock(Clock* clock)
{
    return currentClock().exchange(clock ? clock : &systemClock());
}

const Clock& clock()
{
    return *currentClock().load();
}

} // namespace tw
