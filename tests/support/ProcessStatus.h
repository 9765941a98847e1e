#pragma once

#include <QtGlobal>

namespace tw::test {

/// A field of /proc/PID/status in kB ("VmRSS", "VmHWM"); pid 0 reads this
/// process. -1 when the file or the field cannot be read.
long statusKilobytes(const char* field, qint64 pid = 0);

} // namespace tw::test
