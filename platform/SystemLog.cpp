#include "platform/SystemLog.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cstdio>
#include <mutex>
#include <syslog.h>
#include <unistd.h>
#include <utility>

namespace tw {

namespace {

// Recursive, so that a sink may itself log without deadlocking. The sink runs
// under the lock, so that a test that removes its sink knows no other thread
// is still inside it.
std::recursive_mutex& logMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

LogSink& currentSink()
{
    static LogSink sink;
    return sink;
}

LogLevel& levelHeard()
{
    static LogLevel level = LogLevel::Default;
    return level;
}

void logLine(LogLevel level, const QString& line)
{
    std::lock_guard<std::recursive_mutex> lock(logMutex());
    if (const LogSink& sink = currentSink()) {
        const LogLevel outer = std::exchange(levelHeard(), level);
        sink(line);
        levelHeard() = outer;
        return;
    }
    systemLogWrite(level, line);
}

} // namespace

void systemLogWrite(LogLevel level, const QString& line)
{
    std::lock_guard<std::recursive_mutex> lock(logMutex());
    if (level == LogLevel::Debug) {
        // LOG_NDELAY is left out: no connection is made until a line is written.
        static const bool opened = [] {
            ::openlog("Tidewell", LOG_PID, LOG_USER);
            return true;
        }();
        (void)opened;
        ::syslog(LOG_DEBUG, "%s", line.toUtf8().constData());
        return;
    }
    const QByteArray text =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")).toUtf8() +
        " Tidewell[" + QByteArray::number(qint64(::getpid())) + "] " + line.toUtf8() + "\n";
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fflush(stderr);
}

LogLevel currentLogLevel()
{
    std::lock_guard<std::recursive_mutex> lock(logMutex());
    return levelHeard();
}

void systemLog(const QString& line)
{
    logLine(LogLevel::Default, line);
}

void systemLogDebug(const QString& line)
{
    logLine(LogLevel::Debug, line);
}

LogSink setLogSink(LogSink sink)
{
    std::lock_guard<std::recursive_mutex> lock(logMutex());
    LogSink previous = std::move(currentSink());
    currentSink() = std::move(sink);
    return previous;
}

} // namespace tw
