/*
 * Installs a log sink that stores each line under a mutex, so a test can search the lines while
 * other threads still log, and puts the earlier sink back at the end.
 */
#include "LogCapture.h"

namespace tw::test {

LogCapture::LogCapture()
{
    m_previous = setLogSink([this](const QString& line) {
        std::lock_guard lock(m_mutex);
        m_lines.append(line);
    });
}

LogCapture::~LogCapture()
{
    setLogSink(std::move(m_previous));
}

QStringList LogCapture::lines() const
{
    std::lock_guard lock(m_mutex);
    // The copy stays unchanged when more lines arrive.
    return m_lines;
}

bool LogCapture::contains(const QString& fragment) const
{
    std::lock_guard lock(m_mutex);
    for (const QString& line : m_lines) {
        if (line.contains(fragment))
            return true;
    }
    return false;
}

void LogCapture::clear()
{
    std::lock_guard lock(m_mutex);
    m_lines.clear();
}

} // namespace tw::test
