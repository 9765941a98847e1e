#pragma once

#include <QString>
#include <functional>

namespace tw {

// Writes one fixed English line to standard error as
//   "2008-03-05 09:07:03.123 Tidewell[4242] <line>"
// Never pass a password, a digest or an account name.
void systemLog(const QString& line);

// Tests capture lines with a sink; the previous sink is returned. Thread-safe.
using LogSink = std::function<void(const QString& line)>;
LogSink setLogSink(LogSink sink);

} // namespace tw
