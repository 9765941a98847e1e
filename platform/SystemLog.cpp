#include "platform/SystemLog.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cstdio>
#include <mutex>
#include <unistd.h>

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

} // namespace

void systemLog(const QString& line)
{
    std::lock_guard<std::recursive_mutex> lock(logMutex());
    if (const LogSink& sink = currentSink()) {
        sink(line);
        return;
    }
    const QByteArray text =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")).toUtf8() +
        " Tidewell[" + QByteArray::number(qint64(::getpid())) + "] " + line.toUtf8() + "\n";
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fflush(stderr);
}

LogSink setLogSink(LogSink sink)
{
    std::lock_guard<std::recursive_mutex> lock(logMutex());
    LogSink previous = std::move(currentSink());
    currentSink() = std::move(sink);
    return previous;
}

} // namespace tw
