#pragma once

#include <QDateTime>
#include <QTimeZone>

namespace tw {

// The clock and the time zone of the moment, swappable for tests.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const;      // current time
    virtual QTimeZone timeZone() const; // the process's time zone
};

// The process-wide clock; never null. Returns the previous one.
Clock* setClock(Clock* clock);
const Clock& clock();

} // namespace tw
