/*
 * Looks up one numeric field in the Linux proc status text of a process.
 */
#include "support/ProcessStatus.h"

#include <QByteArray>
#include <QFile>
#include <QString>

namespace tw::test {

long statusKilobytes(const char* field, qint64 pid)
{
    QFile status(pid ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // With the colon, the whole field name must match; "VmRSS:   1234 kB" then gives 1234.
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

} // namespace tw::test
