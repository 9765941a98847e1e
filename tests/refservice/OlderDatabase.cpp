/*
 * Creates a SQLite file by running given SQL on it, and holds SQL for one accounts table with a
 * row in it.
 */
#include "OlderDatabase.h"

#include <sqlite3.h>

namespace tw::test {

const char* const kFirstAccountsWithAnn =
    "CREATE TABLE accounts (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, public_id TEXT "
    "NOT NULL UNIQUE, salt BLOB NOT NULL, hash BLOB NOT NULL, created INTEGER NOT NULL);"
    "INSERT INTO accounts VALUES (1, 'ann', 'p', 's', 'h', 0);";

std::string makeOlderDatabase(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    std::string reason;
    // The message is read from the handle, so this must come before the close; the handle is null
    // only when SQLite had no memory for it.
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK ||
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        reason = db ? sqlite3_errmsg(db) : "no memory for the database";
    // A failed open can still leave a handle to release, and closing null does nothing.
    sqlite3_close(db);
    return reason;
}

} // namespace tw::test
