#pragma once

#include <string>

namespace tw::test {

// The accounts table as the first version of the service made it, holding
// the account 1, "ann".
extern const char* const kFirstAccountsWithAnn;

// Makes the SQLite file `path` with `sql` alone, as an older version of the
// service left its database; the reason when it could not, empty otherwise.
std::string makeOlderDatabase(const std::string& path, const std::string& sql);

} // namespace tw::test
