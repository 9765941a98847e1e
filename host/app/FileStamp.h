#pragma once

#include <QString>
#include <cstdint>

namespace host {

// What a file on disk looks like from outside: which file it is, its size and
// when it last changed. Two stamps differ when another program (or another
// window) wrote or replaced the file in between.
struct FileStamp
{
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;

    static FileStamp of(const QString& path);
    bool operator==(const FileStamp&) const = default;
};

} // namespace host
