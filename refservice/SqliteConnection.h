#pragma once

#include "protocol/Result.h"
#include "refservice/StoreConnection.h"

#include <memory>
#include <string>

namespace tw::refservice {

/// A connection to the SQLite file at `path`, made if it is not there: WAL
/// with full synchronisation, so that a commit is on disk before the answer
/// goes out; a writer waits up to five seconds for another.
Result<std::unique_ptr<StoreConnection>> openSqliteConnection(const std::string& path);

} // namespace tw::refservice
