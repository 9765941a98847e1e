#pragma once

#include <QString>
#include <functional>

namespace tw {

// Writes one fixed English line to standard error as
//   "2008-03-05 09:07:03.123 Tidewell[4242] <line>"
// Never pass a password, a digest or an account name.
void systemLog(const QString& line);

// The same line at the debug level of the system's own log (syslog, where
// journald keeps it), never on the terminal: for what nobody has to act on,
// such as deleting a password entry that was not there.
void systemLogDebug(const QString& line);

enum class LogLevel { Default, Debug };

// Writes `line` where the log goes when no sink is set: standard error for a
// default line, the system log's debug level for a debug line.
void systemLogWrite(LogLevel level, const QString& line);

// The level of the line a sink is being handed (only meaningful inside it).
LogLevel currentLogLevel();

// Tests capture lines with a sink; the previous sink is returned. Thread-safe.
using LogSink = std::function<void(const QString& line)>;
LogSink setLogSink(LogSink sink);

} // namespace tw
