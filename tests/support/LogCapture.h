#pragma once

#include "platform/SystemLog.h"

#include <QString>
#include <QStringList>
#include <mutex>

namespace tw::test {

// Collects the system log's lines (without the date and process prefix)
// while it lives, from any thread; the previous sink comes back afterwards.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const;
    // True when some line holds `fragment`.
    bool contains(const QString& fragment) const;
    void clear();

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
    LogSink m_previous;
};

} // namespace tw::test
