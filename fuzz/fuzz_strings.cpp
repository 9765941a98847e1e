#include "platform/StringsFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Any bytes: a table, or an empty table with a description; never a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    const QHash<QString, QString> table = tw::parseStringsFile(bytes, &error);
    if (!error.isEmpty() && !table.isEmpty()) {
        std::fprintf(stderr, "a malformed file gave entries\n");
        std::abort();
    }
    return 0;
}
