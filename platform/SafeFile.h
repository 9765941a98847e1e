#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <mutex>

namespace tw {

// How a file reaches the disk. Every file the programs write goes through
// writeFileSafely(): the bytes go to a new file beside the target, every
// write, the sync and the close are checked, and only a complete file is
// renamed over the target. On any failure the target stays as it was, the
// temporary file is removed and `reason` says why in words ("the disk is
// full", "permission denied"...).
class SyncBatch;

struct SafeWriteOptions
{
    // When set, the target must lie inside this folder, and no folder on the
    // way nor the target itself may be a symbolic link: a link in the way is
    // refused, never followed (the folder itself may be one). Missing folders
    // below it are created.
    QString confineTo;
    // When false the file is not synced before the rename: its writing to
    // the disk only starts, and the file joins `batch`, which the caller
    // syncs once for many files (an export of many pages).
    bool syncNow = true;
    SyncBatch* batch = nullptr;
    // The permissions of a new file; an existing target keeps its own.
    int newFileMode = 0644;
};

bool writeFileSafely(const QString& path, const QByteArray& bytes, QString* reason,
                     const SafeWriteOptions& options = {});

// Copies the file at `source` to `path` the same way.
bool copyFileSafely(const QString& source, const QString& path, QString* reason,
                    const SafeWriteOptions& options = {});

// Files written without a sync each, made to last together: each file's data
// and then each of their folders are synced, several at a time, so that one
// journal commit and few disk-cache flushes serve them all and no other
// program's unwritten data is waited for. add() may be called from any thread.
class SyncBatch
{
public:
    void add(const QString& path);
    // Syncs every file added so far; false with the reason when one failed.
    bool syncAll(QString* reason);

private:
    std::mutex m_mutex;
    QStringList m_files;
};

// A system error number in the words the programs show.
QString describeFileError(int error);

} // namespace tw
