#pragma once

#include "support/ProgramRun.h"

#include <QString>
#include <QTemporaryDir>

namespace tw::test {

// A folder whose disk can be made full. Where the process may mount (it runs
// in a mount namespace of its own, TW_PRIVATE_MOUNTS=1), the folder is a
// small tmpfs that fill() fills up to the last byte, so writes fail with
// ENOSPC as on a real full disk. Elsewhere the folder is plain and the disk
// is "full" through RLIMIT_FSIZE: while filled, every write past a few bytes
// into any file fails (EFBIG), in this process and in programs run through
// run().
class FullDisk
{
public:
    FullDisk();
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    bool isValid() const { return m_valid; }
    bool isTmpfs() const { return m_tmpfs; }
    QString path() const { return m_dir.path() + QStringLiteral("/disk"); }
    QString filePath(const QString& relative) const { return path() + u'/' + relative; }

    // Makes the disk full, until empty() (or the object's end).
    void fill();
    void empty();

    // What the programs are expected to say of a failed write.
    QString reason() const;

    // Runs a program on the disk as it is now.
    ProgramRun run(const QString& program, const QStringList& args, const QByteArray& input = {}) const;

private:
    QTemporaryDir m_dir;
    bool m_valid = false;
    bool m_tmpfs = false;
    bool m_filled = false;
    unsigned long long m_oldSoftLimit = 0;
};

} // namespace tw::test
