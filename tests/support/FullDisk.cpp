/*
 * Makes a temporary folder refuse writes and restores the normal state afterwards. The constructor
 * tries a 2 MB tmpfs and notes in m_tmpfs whether the mount worked; fill(), empty() and reason()
 * all branch on that flag. On the tmpfs a filler file takes up the space; otherwise the process's
 * own file size limit drops, which affects its writes in other folders too.
 */
#include "support/FullDisk.h"

#include <QByteArray>
#include <QDir>
#include <csignal>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace tw::test {
namespace {

// In bytes: a 20-byte write to a new file stores 16, and the next write fails.
constexpr rlim_t kLimitWhileFull = 16;

} // namespace

FullDisk::FullDisk()
{
    if (!m_dir.isValid() || !QDir().mkpath(path()))
        return;
    // A write past the limit then fails with EFBIG instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    if (qEnvironmentVariable("TW_PRIVATE_MOUNTS") == QStringLiteral("1"))
        m_tmpfs = ::mount("tidewell-test", QFile::encodeName(path()).constData(), "tmpfs", 0, "size=2m") == 0;
    // A failed mount still counts as valid: m_tmpfs stays false and fill() uses the file size
    // limit.
    m_valid = true;
}

FullDisk::~FullDisk()
{
    empty();
    // Runs before m_dir is destroyed, so the mount is detached when the temporary folder deletes
    // itself.
    if (m_tmpfs)
        ::umount2(QFile::encodeName(path()).constData(), MNT_DETACH);
}

void FullDisk::fill()
{
    if (m_filled)
        return;
    m_filled = true;
    if (m_tmpfs) {
        const int fd = ::open(QFile::encodeName(filePath(QStringLiteral(".filler"))).constData(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        static const QByteArray block(4096, 'x');
        // Large blocks first, then single bytes, to the last free byte.
        while (::write(fd, block.constData(), size_t(block.size())) > 0) {
        }
        while (::write(fd, "x", 1) > 0) {
        }
        ::close(fd);
        return;
    }
    struct rlimit limit;
    ::getrlimit(RLIMIT_FSIZE, &limit);
    m_oldSoftLimit = limit.rlim_cur;
    // Only the soft limit drops; with the hard one untouched, empty() can raise it again without
    // privileges.
    limit.rlim_cur = kLimitWhileFull;
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

void FullDisk::empty()
{
    if (!m_filled)
        return;
    m_filled = false;
    if (m_tmpfs) {
        QFile::remove(filePath(QStringLiteral(".filler")));
        return;
    }
    struct rlimit limit;
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = m_oldSoftLimit;
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

QString FullDisk::reason() const
{
    return m_tmpfs ? QStringLiteral("the disk is full")
                   : QStringLiteral("the file would be larger than allowed");
}

ProgramRun FullDisk::run(const QString& program, const QStringList& args, const QByteArray& input) const
{
    // The child inherits the file size limit and the ignored SIGXFSZ.
    return runProgram(program, args, input, 60000);
}

} // namespace tw::test
