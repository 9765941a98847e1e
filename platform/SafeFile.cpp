/*
 * Replaces files by writing a temporary file beside the target and renaming it into place. Both
 * folder openers give an open folder descriptor and a bare file name, and writeFileSafely() does
 * its later work relative to that descriptor, so the check, the creation and the rename all act on
 * the same folder. Failures travel as errno values, which must be read before another system call
 * can change them, and end up as words from describeFileError(). Writes that put off their sync
 * leave their path in a SyncBatch, whose syncAll() spreads the work over several threads.
 */
#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tw {
namespace {

void setReason(QString* reason, const QString& text)
{
    if (reason)
        *reason = text;
}

// A descriptor closed when it goes out of scope.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    // Nothing is closed when the object is still empty, so errno from an open call passed as the
    // argument survives a first reset().
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    // Closes now and says whether the close succeeded (a late write error
    // of some file systems shows only here).
    bool close()
    {
        // The number is forgotten before closing, even if the close fails. A second close from the
        // destructor could hit a descriptor that another thread has just been given.
        const int fd = m_fd;
        m_fd = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int m_fd;
};

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

QString symlinkRefusal(const QString& path)
{
    return QStringLiteral("%1 is a symbolic link, which is not followed").arg(QDir::toNativeSeparators(path));
}

// Opens the folder that will hold `name`, walking from `root` one folder at a
// time without following a link and creating what is missing.
bool openConfinedFolder(const QString& root, const QString& path, Descriptor* folder, QByteArray* name,
                        QString* reason)
{
    const QString cleanRoot = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    const QString cleanPath = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString relative = QDir(cleanRoot).relativeFilePath(cleanPath);
    // Both paths are already absolute and cleaned, so dots are resolved by text alone. With root
    // /data/out, the path /data/out/a/../b/c.png gives b/c.png and passes, while /data/out/../x
    // gives ../x and is refused. An empty result or a single dot is the root itself, which can't
    // be a target file.
    if (relative.isEmpty() || relative == QStringLiteral(".") || relative == QStringLiteral("..") ||
        relative.startsWith(QStringLiteral("../")) || QDir::isAbsolutePath(relative)) {
        setReason(reason, QStringLiteral("%1 is outside the folder %2").arg(cleanPath, cleanRoot));
        return false;
    }
    // There is no O_NOFOLLOW here, as the root itself may be a link; the folders below it are
    // opened with that flag.
    folder->reset(::open(encoded(cleanRoot).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder->get() < 0) {
        setReason(reason, QStringLiteral("%1: %2").arg(cleanRoot, describeFileError(errno)));
        return false;
    }
    const QStringList parts = relative.split(u'/', Qt::SkipEmptyParts);
    QString walked = cleanRoot;
    // The last part is left out because it names the target: for b/c/d.png the loop opens b, then
    // c, and d.png becomes the name.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const QByteArray part = encoded(parts[i]);
        walked += u'/' + parts[i];
        // Each folder is opened relative to the one already held, so renaming a folder higher up
        // during the walk can't redirect it.
        int next = ::openat(folder->get(), part.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT) {
            // EEXIST means that someone else created the folder in the meantime, which is just as
            // good. The second open below still refuses it if it is a link or no folder.
            if (::mkdirat(folder->get(), part.constData(), 0755) != 0 && errno != EEXIST) {
                setReason(
                    reason,
                    QStringLiteral("%1 could not be created: %2").arg(walked, describeFileError(errno)));
                return false;
            }
            next = ::openat(folder->get(), part.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0) {
            // Saved first, since fstatat() may overwrite errno. The extra look is needed because a
            // link opened with O_DIRECTORY and O_NOFOLLOW can be reported as ENOTDIR, like a plain
            // file.
            const int error = errno;
            struct stat st;
            if (::fstatat(folder->get(), part.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(st.st_mode))
                setReason(reason, symlinkRefusal(walked));
            else if (error == ENOTDIR)
                setReason(reason, QStringLiteral("%1 is not a folder").arg(walked));
            else
                setReason(reason, QStringLiteral("%1: %2").arg(walked, describeFileError(error)));
            return false;
        }
        // Closes the parent and keeps the child as the base for the next part.
        folder->reset(next);
    }
    *name = encoded(parts.last());
    return true;
}

// Used when no confining folder is set, so links among the parent folders are followed. A link at
// the target whose file doesn't exist is not resolved here; writeFileSafely() then finds the link
// itself and refuses it.
bool openPlainFolder(const QString& path, Descriptor* folder, QByteArray* name, QString* reason)
{
    QFileInfo info(path);
    // A link at the target (a preferences file kept elsewhere) is written
    // through, as editors do: the link stays and its file gets the bytes.
    if (info.isSymLink() && QFileInfo(info.symLinkTarget()).isFile())
        info = QFileInfo(info.symLinkTarget());
    const QString parent = info.absolutePath();
    if (!QDir().mkpath(parent)) {
        setReason(reason, QStringLiteral("its folder %1 could not be created").arg(parent));
        return false;
    }
    folder->reset(::open(encoded(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder->get() < 0) {
        setReason(reason, QStringLiteral("%1: %2").arg(parent, describeFileError(errno)));
        return false;
    }
    *name = encoded(info.fileName());
    return true;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* at = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // A write may take only part of the bytes: if 4096 of 10000 are taken, the pointer moves
        // on by 4096 and 5904 remain for the next round.
        const ssize_t n = ::write(fd, at, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A zero result sets no errno, yet the caller reports errno, so it is given a meaning
            // here.
            if (n == 0)
                errno = EIO;
            return false;
        }
        at += n;
        left -= n;
    }
    return true;
}

// Syncs each of `paths` (opened with `openFlags`) with `sync`, from several
// threads at once: a sync waits mostly for the disk to empty its cache, and
// syncs in flight together share those flushes where one after the other
// would each wait for its own. On failure `reason` names the first path, in
// list order, that failed.
bool syncConcurrently(const QStringList& paths, int openFlags, int (*sync)(int), QString* reason)
{
    constexpr qsizetype kMaxThreads = 16;
    // A shared counter hands each index to exactly one thread.
    std::atomic<qsizetype> next{0};
    std::mutex failureMutex;
    // One past the last index stands for no failure.
    qsizetype failedAt = paths.size();
    int failedError = 0;
    auto syncSome = [&] {
        for (qsizetype i = next++; i < paths.size(); i = next++) {
            Descriptor fd(::open(encoded(paths[i]).constData(), openFlags));
            if (fd.get() >= 0 && sync(fd.get()) == 0)
                continue;
            const int error = errno;
            std::lock_guard lock(failureMutex);
            // Threads finish in no fixed order, so the lowest failing index wins. A failure
            // doesn't stop the other paths from being synced.
            if (i < failedAt) {
                failedAt = i;
                failedError = error;
            }
        }
    };
    std::vector<std::thread> helpers;
    // Counting starts at 1 because the calling thread works too: 5 paths start 4 helpers, 40 paths
    // start 15, and an empty list starts none and succeeds.
    for (qsizetype t = 1; t < std::min(paths.size(), kMaxThreads); ++t)
        helpers.emplace_back(syncSome);
    syncSome();
    // The helpers use this function's locals by reference, so they must end before it returns;
    // after the joins the failure fields can be read without the lock.
    for (std::thread& helper : helpers)
        helper.join();
    if (failedAt == paths.size())
        return true;
    setReason(reason, QStringLiteral("%1: %2").arg(paths[failedAt], describeFileError(failedError)));
    return false;
}

} // namespace

// The texts are fragments without a capital or full stop, because callers place them after a path
// and a colon or inside a longer sentence.
QString describeFileError(int error)
{
    switch (error) {
    case ENOSPC:
        return QStringLiteral("the disk is full");
    case EDQUOT:
        return QStringLiteral("the disk quota is used up");
    case EFBIG:
        return QStringLiteral("the file would be larger than allowed");
    case EACCES:
    case EPERM:
        return QStringLiteral("permission denied");
    case EROFS:
        return QStringLiteral("the disk is read-only");
    case EIO:
        return QStringLiteral("the disk could not be written (input/output error)");
    case ENOENT:
        return QStringLiteral("the folder does not exist");
    case ENOTDIR:
        return QStringLiteral("a part of the path is not a folder");
    case EISDIR:
        return QStringLiteral("it is a folder");
    case ELOOP:
        return QStringLiteral("it is a symbolic link, which is not followed");
    case ENAMETOOLONG:
        return QStringLiteral("the name is too long");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

// The order matters: create, set permissions, write, sync, close, and only then rename. Until the
// rename the target's name still leads to the old file, so each earlier step can give up by
// removing the temporary file.
bool writeFileSafely(const QString& path, const QByteArray& bytes, QString* reason,
                     const SafeWriteOptions& options)
{
    Descriptor folder;
    QByteArray name;
    if (options.confineTo.isEmpty() ? !openPlainFolder(path, &folder, &name, reason)
                                    : !openConfinedFolder(options.confineTo, path, &folder, &name, reason))
        return false;

    int mode = options.newFileMode;
    struct stat existing
    {
    };
    // Looks at the name itself, not through a link. If nothing is there, st_mode stays 0, which
    // later marks the file as new.
    if (::fstatat(folder.get(), name.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(existing.st_mode)) {
            setReason(reason, symlinkRefusal(path));
            return false;
        }
        if (S_ISDIR(existing.st_mode)) {
            setReason(reason, QStringLiteral("%1 is a folder").arg(path));
            return false;
        }
        mode = int(existing.st_mode & 07777);
    }

    // A new name beside the target, never an existing file or link.
    QByteArray temporary;
    Descriptor file;
    // Only a name that is already taken leads to another try with a new random number; any other
    // error ends the loop at once.
    for (int attempt = 0; attempt < 100 && file.get() < 0; ++attempt) {
        // The leading dot hides the file, and the number is written in base 36: for prefs.plist
        // and 35 the name is .prefs.plist.tmp-z.
        temporary = '.' + name + ".tmp-" + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        file.reset(::openat(folder.get(), temporary.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (file.get() < 0 && errno != EEXIST)
            break;
    }
    if (file.get() < 0) {
        setReason(reason, describeFileError(errno));
        return false;
    }
    // The error arrives by value, so closing and unlinking can't change what is reported.
    const auto abandon = [&](int error) {
        file.reset();
        ::unlinkat(folder.get(), temporary.constData(), 0);
        setReason(reason, describeFileError(error));
        return false;
    };
    // The process umask may have removed bits when the file was created: 0666 under umask 022
    // becomes 0644. An existing target's mode is therefore set again, while a new file keeps the
    // masked mode. EPERM is tolerated and the write goes on.
    if (existing.st_mode && ::fchmod(file.get(), mode_t(mode)) != 0 && errno != EPERM)
        return abandon(errno);
    if (!writeAll(file.get(), bytes))
        return abandon(errno);
    // Syncing before the rename keeps the name from pointing at data that a crash could still
    // lose.
    if (options.syncNow && ::fsync(file.get()) != 0)
        return abandon(errno);
    // Deferred: the disk starts writing now, while the caller goes on.
    if (!options.syncNow)
        ::sync_file_range(file.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    if (!file.close())
        return abandon(errno);
    // Both names are in the same folder, so the rename swaps the file in one step. A reader that
    // has the old file open keeps reading the old bytes.
    if (::renameat(folder.get(), temporary.constData(), folder.get(), name.constData()) != 0)
        return abandon(errno);
    // The rename itself lasts once the folder is synced.
    if (options.syncNow)
        ::fsync(folder.get());
    else if (options.batch)
        options.batch->add(path);
    return true;
}

// Loads the whole source into memory before the target is touched. The source's permissions are
// not carried over; writeFileSafely() picks the mode.
bool copyFileSafely(const QString& source, const QString& path, QString* reason,
                    const SafeWriteOptions& options)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        setReason(reason, QStringLiteral("%1 could not be read: %2").arg(source, in.errorString()));
        return false;
    }
    const QByteArray bytes = in.readAll();
    // readAll() can return the bytes read before an error, so without this test a cut-off copy
    // would replace the target.
    if (in.error() != QFileDevice::NoError) {
        setReason(reason, QStringLiteral("%1 could not be read: %2").arg(source, in.errorString()));
        return false;
    }
    return writeFileSafely(path, bytes, reason, options);
}

void SyncBatch::add(const QString& path)
{
    std::lock_guard lock(m_mutex);
    m_files.append(path);
}

bool SyncBatch::syncAll(QString* reason)
{
    QStringList files;
    {
        std::lock_guard lock(m_mutex);
        // Taking the list leaves the lock free during the slow syncs; paths added meanwhile wait
        // for the next call. Paths taken here are not put back after a failure.
        files.swap(m_files);
    }
    QStringList folders;
    for (const QString& path : files) {
        const QString folder = QFileInfo(path).absolutePath();
        // Many files often share a folder, which needs one sync only: a/1, a/2 and b/3 give the
        // folders a and b.
        if (!folders.contains(folder))
            folders.append(folder);
    }
    // Files first, then the folders that hold their names.
    return syncConcurrently(files, O_RDONLY | O_NOFOLLOW | O_CLOEXEC, ::fdatasync, reason) &&
           syncConcurrently(folders, O_RDONLY | O_DIRECTORY | O_CLOEXEC, ::fsync, reason);
}

} // namespace tw
