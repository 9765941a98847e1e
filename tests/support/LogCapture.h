#pragma once

#include "platform/SystemLog.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <mutex>

namespace tw::test {

// Collects the system log's lines (without the date and process prefix)
// while it lives, from any thread; the previous sink comes back afterwards.
// The diagnostics of the logging categories that are switched on are kept
// apart, each with its category, instead of going to standard error.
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

    // The diagnostics written in `category` ("tw.exchange", ...).
    QStringList categoryLines(const char* category) const;
    // True when some diagnostic of `category` holds `fragment`.
    bool categoryContains(const char* category, const QString& fragment) const;

private:
    static void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message);

    mutable std::mutex m_mutex;
    QStringList m_lines;
    QList<QPair<QString, QString>> m_diagnostics; // category, message
    LogSink m_previous;
    QtMessageHandler m_previousHandler = nullptr; // put back at the end
    QtMessageHandler m_passOn = nullptr;          // where Qt's own messages go
    LogCapture* m_outer = nullptr;
};

} // namespace tw::test
