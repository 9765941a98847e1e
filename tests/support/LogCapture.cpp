/*
 * Diverts system log lines through a sink, and Qt messages through a message handler, into the
 * innermost living capture. Qt's handler is a plain function, so handleMessage() finds its object
 * through current(), guarded by currentMutex(); each object's m_mutex guards its own lists. Nested
 * captures must end in reverse order, since each destructor puts back what its constructor found.
 * Where both mutexes are held, currentMutex() is taken first.
 */
#include "LogCapture.h"

#include <utility>

namespace tw::test {

namespace {

// The capture that takes the diagnostics now: the innermost one alive.
std::mutex& currentMutex()
{
    static std::mutex mutex;
    return mutex;
}

LogCapture*& current()
{
    static LogCapture* capture = nullptr;
    return capture;
}

} // namespace

LogCapture::LogCapture()
{
    m_previous = setLogSink([this](const QString& line) {
        std::lock_guard lock(m_mutex);
        m_lines.append(line);
    });
    std::lock_guard lock(currentMutex());
    m_outer = std::exchange(current(), this);
    m_previousHandler = qInstallMessageHandler(&LogCapture::handleMessage);
    // Inside another capture, Qt's own messages go where the outermost one
    // sends them.
    m_passOn = m_outer ? m_outer->m_passOn : m_previousHandler;
}

LogCapture::~LogCapture()
{
    {
        std::lock_guard lock(currentMutex());
        qInstallMessageHandler(m_previousHandler);
        current() = m_outer;
    }
    setLogSink(std::move(m_previous));
}

void LogCapture::handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    QtMessageHandler passOn = nullptr;
    {
        std::lock_guard lock(currentMutex());
        LogCapture* capture = current();
        if (!capture)
            return;
        if (context.category && QByteArrayView(context.category).startsWith("tw.")) {
            // currentMutex() is still held, so the destructor cannot unlink this capture before
            // the message is stored.
            std::lock_guard captureLock(capture->m_mutex);
            capture->m_diagnostics.append({QString::fromLatin1(context.category), message});
            return;
        }
        // The previous handler of a nested capture is this same function; calling it would find
        // the same current() and recurse without end, hence m_passOn. It is called with the mutex
        // released, so a handler that logs can come back in.
        passOn = capture->m_passOn;
    }
    // Qt's own messages go where they went before.
    if (passOn)
        passOn(type, context, message);
}

QStringList LogCapture::lines() const
{
    std::lock_guard lock(m_mutex);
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
    m_diagnostics.clear();
}

QStringList LogCapture::categoryLines(const char* category) const
{
    std::lock_guard lock(m_mutex);
    QStringList lines;
    for (const auto& [name, message] : m_diagnostics) {
        if (name == QLatin1String(category))
            lines.append(message);
    }
    return lines;
}

bool LogCapture::categoryContains(const char* category, const QString& fragment) const
{
    // categoryLines() locks m_mutex itself and returns a copy; locking here as well would
    // deadlock.
    for (const QString& line : categoryLines(category)) {
        if (line.contains(fragment))
            return true;
    }
    return false;
}

} // namespace tw::test
