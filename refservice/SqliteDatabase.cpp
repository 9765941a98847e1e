/*
 * Implements the store directly on SQLite, with the SQL written beside the method that runs it. A
 * method borrows a connection as a Lease, takes statements from that connection's cache, binds and
 * steps them through Statement, and answers with an Outcome, leaving the reason in *error when it
 * is Failed. Changes of several steps run in a Transaction. Declaration order matters: the Lease
 * comes first, so statements are reset and an unfinished transaction is rolled back before the
 * connection returns to the idle list, which m_poolMutex guards. Opening a database also creates
 * its tables and adds the columns older files lack.
 */
#include "refservice/SqliteDatabase.h"

#include <sqlite3.h>

#include <ctime>
#include <unordered_map>

namespace tw::refservice {

/// One SQLite connection with the statements it has prepared, kept for its
/// life: a statement is compiled once per connection, not once per request.
class SqliteConnection
{
public:
    // Opens and configures a connection, or returns null with the reason in *error.
    // SQLITE_OPEN_NOMUTEX leaves out SQLite's own locking of the connection, so only one thread
    // may use it at a time; the pool keeps to that by moving a connection out of the idle list to
    // a single Lease.
    static std::unique_ptr<SqliteConnection> open(const std::string& path, std::string* error)
    {
        sqlite3* db = nullptr;
        const int rc = sqlite3_open_v2(
            path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        // SQLite can hand back a handle even when opening fails. It then carries the fuller
        // message and still has to be closed; without a handle, only the general text for the code
        // is available, and closing null does nothing.
        if (rc != SQLITE_OK) {
            *error =
                "cannot open the database " + path + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
            sqlite3_close(db);
            return nullptr;
        }
        std::unique_ptr<SqliteConnection> connection(new SqliteConnection(db));
        sqlite3_busy_timeout(db, 5000);
        // WAL with full synchronisation: a commit is on disk before the answer
        // goes out. A small page cache per connection: the pool may hold many.
        if (!connection->exec("PRAGMA journal_mode = WAL", error) ||
            !connection->exec("PRAGMA synchronous = FULL", error) ||
            !connection->exec("PRAGMA foreign_keys = ON", error) ||
            !connection->exec("PRAGMA cache_size = -2048", error))
            return nullptr;
        // The settings made above, foreign keys included, hold for one connection and not for the
        // file, which is why each connection passes through here.
        return connection;
    }
    ~SqliteConnection()
    {
        // Statements are finalized before the close, because sqlite3_close refuses a connection
        // that still has some and would leave it open.
        for (auto& [sql, statement] : m_statements)
            sqlite3_finalize(statement);
        sqlite3_close(m_db);
    }

    sqlite3* handle() const { return m_db; }

    /// The kept statement for `sql`, prepared on first use; null on failure.
    sqlite3_stmt* prepared(const char* sql)
    {
        // Compares the address of the text, not its characters. A literal in a method finds its
        // statement again on the next call, while a string built at run time would not be found
        // reliably and could leave a stale key behind.
        auto it = m_statements.find(sql);
        if (it != m_statements.end())
            return it->second;
        sqlite3_stmt* statement = nullptr;
        // A failure is not remembered: the next call with this text compiles it again.
        // SQLITE_PREPARE_PERSISTENT tells SQLite that the statement will be kept for long.
        if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK)
            return nullptr;
        m_statements.emplace(sql, statement);
        return statement;
    }

    // Runs one or more statements separated by semicolons, which lets the whole schema go through
    // in one call. It stops at the first that fails.
    bool exec(const char* sql, std::string* error)
    {
        char* message = nullptr;
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
            *error = std::string("database error: ") + (message ? message : "unknown");
            // The message was allocated by SQLite and must be released by it; passing null is
            // allowed.
            sqlite3_free(message);
            return false;
        }
        return true;
    }

private:
    explicit SqliteConnection(sqlite3* db) : m_db(db) {}
    sqlite3* m_db;
    // Keyed by the statement's literal: the same text always comes from the same place.
    std::unordered_map<const char*, sqlite3_stmt*> m_statements;
};

namespace {

/// A kept statement in use: bound, stepped, and reset for its next user when
/// this goes out of scope.
class Statement
{
public:
    // Holds null when the text could not be prepared. Callers test for that before binding, as in
    // "find && find.bind(1, name)", so that one false value covers both a failed preparation and a
    // failed binding.
    Statement(SqliteConnection& db, const char* sql) : m_stmt(db.prepared(sql)) {}
    ~Statement()
    {
        // The statement itself belongs to the connection's cache and is not finalized here.
        // Resetting also ends the read or write it was in the middle of.
        if (m_stmt) {
            sqlite3_reset(m_stmt);
            sqlite3_clear_bindings(m_stmt);
        }
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    explicit operator bool() const { return m_stmt != nullptr; }
    // Parameters count from 1. SQLITE_TRANSIENT makes SQLite take its own copy, so a temporary
    // string may be passed. An empty string is bound as empty text and not as NULL, which the NOT
    // NULL columns would reject.
    bool bind(int index, const std::string& text)
    {
        return sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()),
                                 SQLITE_TRANSIENT) == SQLITE_OK;
    }
    // The same for raw bytes such as salts and hashes, stored with their exact length even when
    // they contain zero bytes.
    bool bindBlob(int index, const std::string& bytes)
    {
        return sqlite3_bind_blob(m_stmt, index, bytes.data(), static_cast<int>(bytes.size()),
                                 SQLITE_TRANSIENT) == SQLITE_OK;
    }
    bool bind(int index, std::int64_t value) { return sqlite3_bind_int64(m_stmt, index, value) == SQLITE_OK; }
    // Needed between two uses of one Statement, as in the settings loop of writePage: SQLite
    // refuses new bindings on a statement that was stepped and not reset.
    void reset()
    {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    /// SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return sqlite3_step(m_stmt); }
    // Columns count from 0, unlike parameters. NULL reads as 0.
    std::int64_t integer(int column) const { return sqlite3_column_int64(m_stmt, column); }
    // Takes the length from SQLite instead of looking for a terminator, so it serves for text and
    // for blobs alike. NULL and empty values both come back as an empty string, such as the title
    // of a page that has none.
    std::string text(int column) const
    {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(m_stmt, column));
        int size = sqlite3_column_bytes(m_stmt, column);
        return bytes ? std::string(bytes, static_cast<std::size_t>(size)) : std::string();
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

/// Rolls back unless committed.
class Transaction
{
public:
    // BEGIN IMMEDIATE takes the write lock at once, waiting up to the busy timeout. What a method
    // looks up inside the transaction therefore cannot be changed by another writer before its own
    // write. If the lock is not had, the object tests false and there is nothing to roll back.
    explicit Transaction(SqliteConnection& db) : m_db(db.handle())
    {
        m_open = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~Transaction()
    {
        if (m_open)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    explicit operator bool() const { return m_open; }
    bool commit()
    {
        if (!m_open)
            return false;
        // Cleared before the attempt, so the destructor stays out of it whichever way the commit
        // goes.
        m_open = false;
        if (sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK)
            return true;
        // A COMMIT that fails, for instance because the database is busy, can leave the
        // transaction open; it is ended here so that the connection can be used again.
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }

private:
    sqlite3* m_db;
    bool m_open = false;
};

// Run at each opening; IF NOT EXISTS leaves existing tables untouched, so new columns for them
// have to be listed in kAddedColumns as well. Deleting an account removes its calendars and pages,
// and deleting a page removes its settings, through cascades that work only with foreign keys
// switched on. retired_calendars refers to no other table on purpose of its use: its rows must
// outlast the account.
const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS accounts (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE,
    public_id TEXT NOT NULL UNIQUE,
    salt BLOB NOT NULL,
    hash BLOB NOT NULL,
    created INTEGER NOT NULL,
    iterations INTEGER NOT NULL DEFAULT 20000
);
CREATE TABLE IF NOT EXISTS calendars (
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    ics TEXT NOT NULL,
    updated INTEGER NOT NULL,
    revision INTEGER NOT NULL DEFAULT 1,
    PRIMARY KEY (account_id, name)
);
CREATE TABLE IF NOT EXISTS retired_calendars (
    account_id INTEGER NOT NULL,
    name TEXT NOT NULL,
    revision INTEGER NOT NULL,
    PRIMARY KEY (account_id, name)
);
CREATE TABLE IF NOT EXISTS pages (
    id INTEGER PRIMARY KEY,
    public_id TEXT NOT NULL UNIQUE,
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    updated INTEGER NOT NULL,
    page_url TEXT NOT NULL DEFAULT '',
    revision INTEGER NOT NULL DEFAULT 1
);
CREATE TABLE IF NOT EXISTS page_settings (
    page_id INTEGER NOT NULL REFERENCES pages(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    value TEXT NOT NULL,
    PRIMARY KEY (page_id, name)
);
)sql";

// Run after the columns older databases lack were added.
const char* const kIndexes = R"sql(
CREATE INDEX IF NOT EXISTS pages_by_address ON pages (account_id, page_url);
PRAGMA user_version = 3;
)sql";

// Columns added since the first version, with what older rows get.
struct AddedColumn
{
    // Table and column are the names looked for in the existing file; the other two fields come
    // into play only when that column is missing.
    const char* table;
    const char* column;
    // SQLite adds a NOT NULL column only with a default other than NULL, which the rows already
    // there then take.
    const char* alter;
    const char* fill; // null: the default will do
};
// Worked through from top to bottom. The fill for page_url copies the address out of each page's
// settings, with an empty string for a page that has no such setting.
const AddedColumn kAddedColumns[] = {
    {"calendars", "revision", "ALTER TABLE calendars ADD COLUMN revision INTEGER NOT NULL DEFAULT 1",
     nullptr},
    {"pages", "page_url", "ALTER TABLE pages ADD COLUMN page_url TEXT NOT NULL DEFAULT ''",
     "UPDATE pages SET page_url = coalesce((SELECT value FROM page_settings WHERE page_id = pages.id AND "
     "name = 'pageURL'), '')"},
    {"pages", "revision", "ALTER TABLE pages ADD COLUMN revision INTEGER NOT NULL DEFAULT 1", nullptr},
    // The hashes stored before their count was were made with kFirstHashIterations.
    {"accounts", "iterations", "ALTER TABLE accounts ADD COLUMN iterations INTEGER NOT NULL DEFAULT 20000",
     nullptr},
};

// Idle connections kept for the next request; more are closed when handed back.
constexpr std::size_t kIdleConnections = 64;

// Seconds, as stored in the created and updated columns.
std::int64_t now()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

// The reason is that of the latest SQLite call on this connection, so another call made in between
// would replace it.
std::string sqliteError(SqliteConnection& db, const char* what)
{
    return std::string(what) + ": " + sqlite3_errmsg(db.handle());
}

// Steps a bound lookup to the one row it expects: Ok with the row at hand,
// NotFound when there is none, Failed with the reason otherwise.
Database::Outcome stepToRow(SqliteConnection& db, Statement& find, bool bound, const char* what,
                            std::string* error)
{
    // When preparing or binding failed, the statement is not stepped and the failure goes straight
    // to the message below.
    const int rc = bound ? find.step() : SQLITE_ERROR;
    if (rc == SQLITE_ROW)
        return Database::Outcome::Ok;
    // No row is an ordinary answer, so *error is left as it was.
    if (bound && rc == SQLITE_DONE)
        return Database::Outcome::NotFound;
    *error = sqliteError(db, what);
    return Database::Outcome::Failed;
}

// Runs a bound write to its end: true when it ran.
bool run(Statement& write, bool bound)
{
    // Only SQLITE_DONE counts, so a statement that returns rows, like the upsert in putCalendar,
    // cannot go through here. With bound false nothing is stepped.
    return bound && write.step() == SQLITE_DONE;
}

// Brings the tables of an older file up to date. It asks for each column by name instead of
// trusting a version number, so a file that has some of the columns gets just the others, and a
// second run changes nothing.
bool addColumns(SqliteConnection& db, std::string* error)
{
    for (const AddedColumn& added : kAddedColumns) {
        // Made anew for each column, so the kept statement is reset before the next names are
        // bound.
        Statement columns(db, "SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2");
        if (!columns || !columns.bind(1, std::string(added.table)) ||
            !columns.bind(2, std::string(added.column))) {
            *error = sqliteError(db, "cannot read the tables");
            return false;
        }
        const int rc = columns.step();
        // The column is there already. Going on here also keeps its fill from running again over
        // values stored since.
        if (rc == SQLITE_ROW)
            continue;
        if (rc != SQLITE_DONE) {
            *error = sqliteError(db, "cannot read the tables");
            return false;
        }
        // The fill writes to the new column and so has to follow the ALTER.
        if (!db.exec(added.alter, error) || (added.fill && !db.exec(added.fill, error)))
            return false;
    }
    return true;
}

} // namespace

// The connection may be null when opening one failed; callers find out by testing the Lease. The
// Lease keeps a plain pointer to the database, which must outlive it.
SqliteDatabase::Lease::Lease(SqliteDatabase& database, std::unique_ptr<SqliteConnection> connection)
    : m_database(&database), m_connection(std::move(connection))
{
}

SqliteDatabase::Lease::~Lease()
{
    // Skipped for a failed borrow, so that no null pointer gets into the idle list.
    if (m_connection)
        m_database->giveBack(std::move(m_connection));
}

// Opens nothing; the path is kept for the connections that borrow opens later.
SqliteDatabase::SqliteDatabase(std::string path) : m_path(std::move(path)) {}

// Defaulted in this file because the idle connections can be deleted only where SqliteConnection
// is a complete type.
SqliteDatabase::~SqliteDatabase() = default;

// Gives a database that is ready for use, or null with the reason in *error. The set-up is one
// transaction, so a failure halfway leaves an existing file's tables as they were.
std::unique_ptr<Database> SqliteDatabase::open(const std::string& path, std::string* error)
{
    auto connection = SqliteConnection::open(path, error);
    if (!connection)
        return nullptr;
    {
        // The block ends this object before the connection it points to is handed to the pool.
        Transaction tx(*connection);
        if (!tx) {
            *error = sqliteError(*connection, "cannot start a transaction");
            return nullptr;
        }
        // The order is needed: tables first, then the missing columns, then the index, which names
        // page_url and would fail on an older pages table without it. An early return rolls all of
        // it back.
        if (!connection->exec(kSchema, error) || !addColumns(*connection, error) ||
            !connection->exec(kIndexes, error))
            return nullptr;
        if (!tx.commit()) {
            *error = sqliteError(*connection, "cannot set up the database");
            return nullptr;
        }
    }
    std::unique_ptr<SqliteDatabase> database(new SqliteDatabase(path));
    // The connection used for the set-up becomes the first idle one, so the first request need not
    // open another.
    database->giveBack(std::move(connection));
    return database;
}

SqliteDatabase::Lease SqliteDatabase::borrow(std::string* error)
{
    {
        // Held only while the list is touched. Opening a file happens after the lock is released,
        // so a slow open does not hold up others who borrow or give back.
        std::lock_guard lock(m_poolMutex);
        if (!m_idle.empty()) {
            // Takes the connection returned last, whose statements and page cache were used most
            // recently.
            std::unique_ptr<SqliteConnection> connection = std::move(m_idle.back());
            m_idle.pop_back();
            return Lease(*this, std::move(connection));
        }
    }
    // Reached when no connection is idle. There is no upper limit and no waiting: as many are
    // opened as are in use at once. If opening fails, the Lease is empty and *error holds the
    // reason.
    return Lease(*this, SqliteConnection::open(m_path, error));
}

void SqliteDatabase::giveBack(std::unique_ptr<SqliteConnection> connection)
{
    std::lock_guard lock(m_poolMutex);
    // With 70 connections out and none idle, the first 64 to come back are kept and the last 6 are
    // closed, as their pointer goes out of scope without being stored.
    if (m_idle.size() < kIdleConnections)
        m_idle.push_back(std::move(connection));
}

// Looks for the name and inserts the account under one write lock, so of two requests for the same
// name the second finds the first one's row and gets Exists.
Database::Outcome SqliteDatabase::addAccount(const std::string& name, const StoredSecret& secret,
                                             std::string* error)
{
    Lease db = borrow(error);
    if (!db)
        return Outcome::Failed;
    // Drawn before the transaction begins, so the write lock is not held meanwhile.
    std::string publicId = randomHex(8);
    if (publicId.empty()) {
        *error = "the system's random source failed";
        return Outcome::Failed;
    }
    Transaction tx(*db);
    if (!tx) {
        *error = sqliteError(*db, "cannot start a transaction");
        return Outcome::Failed;
    }
    {
        // The inner block resets this lookup before the insert starts.
        Statement find(*db, "SELECT 1 FROM accounts WHERE name = ?1");
        if (!find || !find.bind(1, name)) {
            *error = sqliteError(*db, "cannot look up the account");
            return Outcome::Failed;
        }
        if (find.step() == SQLITE_ROW)
            return Outcome::Exists;
    }
    Statement insert(*db, "INSERT INTO accounts (name, public_id, salt, hash, iterations, created) "
                          "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    // The conditions are evaluated in order: bind, then step, then commit, so nothing is committed
    // unless the insert ran to its end.
    if (!run(insert, insert && insert.bind(1, name) && insert.bind(2, publicId) &&
                         insert.bindBlob(3, secret.salt) && insert.bindBlob(4, secret.hash) &&
                         insert.bind(5, std::int64_t{secret.iterations}) && insert.bind(6, now())) ||
        !tx.commit()) {
        *error = sqliteError(*db, "cannot store the account");
        return Outcome::Failed;
    }
    return Outcome::Ok;
}

Database::Outcome SqliteDatabase::setAccountSecret(const std::string& name, const StoredSecret& secret,
                                                   std::string* error)
{
    Lease db = borrow(error);
    if (!db)
        return Outcome::Failed;
    Transaction tx(*db);
    Statement update(*db, "UPDATE accounts SET salt = ?1, hash = ?2, iterations = ?3 WHERE name = ?4");
    // The transaction is tested before the write; an update outside it would take effect at once.
    if (!tx || !run(update, update && update.bindBlob(1, secret.salt) && update.bindBlob(2, secret.hash) &&
                                update.bind(3, std::int64_t{secret.iterations}) && update.bind(4, name))) {
        *error = sqliteError(*db, "cannot store the password");
        return Outcome::Failed;
    }
    // An UPDATE that matches no row still runs successfully, so the count is what reveals an
    // unknown name. The return leaves the transaction to be rolled back.
    if (sqlite3_changes(db->handle()) == 0)
        return Outcome::NotFound;
    if (!tx.commit()) {
        *error = sqliteError(*db, "cannot store the password");
        return Outcome::Failed;
    }
    return Outcome::Ok;
}

// Replaces a secret only if the stored one is still the one the caller read. If the password is
// changed between that read and this call, salt or hash no longer match, no row is updated, and
// the newer password stays. One statement is atomic by itself, so there is no Transaction.
Database::Outcome SqliteDatabase::renewAccountSecret(const std::string& name, const StoredSecret& current,
                                                     const StoredSecret& secret, std::string* error)
{
    Lease db = borrow(error);
    if (!db)
        return Outcome::Failed;
    Statement update(*db, "UPDATE accounts SET salt = ?1, hash = ?2, iterations = ?3 "
                          "WHERE name = ?4 AND salt = ?5 AND hash = ?6 AND iterations = ?7");
    if (!run(update, update && update.bindBlob(1, secret.salt) && update.bindBlob(2, secret.hash) &&
                         update.bind(3, std::int64_t{secret.iterations}) && update.bind(4, name) &&
                         update.bindBlob(5, current.salt) && update.bindBlob(6, current.hash) &&
                         update.bind(7, std::int64_t{current.iterations}))) {
        *error = sqliteError(*db, "cannot store the password");
        return Outcome::Failed;
    }
    // NotFound covers both a missing account and a secret that has changed since; the two are not
    // told apart.
    return sqlite3_changes(db->handle()) == 0 ? Outcome::NotFound : Outcome::Ok;
}

// Fills *out only when the account exists; otherwise it is left as it was.
Database::Outcome SqliteDatabase::findAccount(const std::string& name, Account* out, std::string* error)
{
    Lease db = borrow(error);
    if (!db)
        return Outcome::Failed;
    Statement find(*db, "SELECT id, name, public_id, salt, hash, iterations FROM accounts WHERE name = ?1");
    if (const Outcome found =
            stepToRow(*db, find, find && find.bind(1, name), "cannot look up the account", error);
        found != Outcome::Ok)
        return found;
    // Read by position, so the order of the columns in the SELECT and of these lines must change
    // together.
    out->id = find.integer(0);
    out->name = find.text(1);
    out->publicId = find.text(2);
    out->secret.salt = find.text(3);
    out->secret.hash = find.text(4);
    out->secret.iterations = storedIterations(find.integer(5));
    return Outcome::Ok;
}

// Retiring comes before the delete, because the cascade removes the calendars whose revisions are
// copied. SQLite may give a deleted account's row id to a later account, whose calendars then
// continue from the retired revisions.
Database::Outcome SqliteDatabase::deleteAccount(const std::string& name, std::string* error)
{
    Lease db = borrow(error);
    if (!db)
        return Outcome::Failed;
    Transaction tx(*db);
    // The calendars' revisions are kept, so that an account made later with
    // the same row never finds its calendar's revision taken.
    Statement retire(*db, "INSERT OR REPLACE INTO retired_calendars (account_id, name, revision) "
                          "SELECT account_id, calendars.name, revision FROM calendars "
                          "JOIN accounts ON accounts.id = calendars.account_id WHERE accounts.name = ?1");
    Statement remove(*db, "DELETE FROM accounts WHERE name = ?1");
    if (!tx || !run(retire, retire && retire.bind(1, name)) || !run(remove, remove && remove.bind(1, name))) {
        *error = sqliteError(*db, "cannot delete the account");
        return Outcome::Failed;
    }
    // Counts the rows of the DELETE on accounts, the last statement run. Rows removed by the
    // cascade are not included, so an account without calendars still counts as 1.
    if (sqlite3_changes(db->handle()) == 0)
        return Outcome::NotFound;
    if (!tx.commit()) {
        *error = sqliteError(*db, "cannot delete the account");
        return Outcome::Failed;
    }
    return Outcome::Ok;
}

// Clears *out before anything can fail. After a failure in the middle it holds the rows read so
// far, so it is of use only with Ok.
Database::Outcome SqliteDatabase::accounts(std::vector<AccountSummary>* out, std::string* error)
{
    out->clear();
    Lease db = borrow(error);
    if (!db)
        return Outcome::Failed;
    Statement list(*db, "SELECT name, public_id, created, "
                        "(SELECT count(*) FROM calendars WHERE account_id = accounts.id), "
                        "(SELECT count(*) FROM pages WHERE account_id = accounts.id) "
                        "FROM accounts ORDER BY name");
    // Gives the check after the loop a value when the statement could not be prepared and the loop
    // is never entered.
    int rc = list ? SQLITE_ROW : SQLITE_ERROR;
    while (list && (rc = list.step()) == SQLITE_ROW)
        out->push_back({list.text(0), list.text(1), list.integer(2), list.integer(3), list.integer(4)});
    if (rc != SQLITE_DONE) {
        *error = sqliteError(*db, "cannot list the accounts");
        return Outcome::Failed;
    }
    return Outcome::Ok;
}

// Revisions go on rising across a delete. A new name starts at 1 + 0 = 1; stored three times it
// stands at 3. Deleting it retires 3, and the next store inserts 1 + 3 = 4. The one after meets
// the existing row and adds 1 to that row's own revision, giving 5, whatever the retired table
// says.
Database::Outcome SqliteDatabase::putCalendar(std::int64_t accountId, const std::string& name,
                                              const std::string& ics, std::string* error,
                                              std::int64_t* revision)
{
    Lease db = borrow(error);
    if (!db)
        return Outcome::Failed;
    Transaction tx(*db);
    // The parameters ?1 and ?2 each appear twice in the text but are bound once.
    Statement upsert(
        *db, "INSERT INTO calendars (account_id, name, ics, updated, revision) VALUES (?1, ?2, ?3, ?4, "
             "1 + coalesce((SELECT revision FROM retired_calendars WHERE account_id = ?1 AND name = ?2), 0)) "
             "ON CONFLICT (account_id, name) DO UPDATE SET ics = excluded.ics, updated = excluded.updated, "
             "revision = calendars.revision + 1 RETURNING revision");
    const bool bound = tx && upsert && upsert.bind(1, accountId) && upsert.bind(2, name) &&
                       upsert.bind(3, ics) && upsert.bind(4, now());
    // The one row the upsert returns names the revision stored.
    const bool stored = bound && upsert.step() == SQLITE_ROW;
    // The pointer may be null when the caller has no use for the number. It is written before the
    // commit, so it counts only if the method returns Ok.
    if (stored && revision)
        *revision = upsert.integer(0);
    // The first step stopped at the returned row; the second has to reach the end of the statement
    // before the transaction can be committed.
    if (!stored || upsert.step() != SQLITE_DONE || !tx.commit()) {
        // The account was deleted after the caller found it.
        if (sqlite3_extended_errcode(db->handle()) == SQLITE_CONSTRAINT_FOREIGNKEY) {
            *error = "cannot store the calendar: the account no longer exists";
            // Told apart from a failing store, because the caller's account id was valid when it
            // was looked up and trying again will not help.
            return Outcome::NotFound;
        }
        *error = sqliteError(*db, "cannot store the calendar");
        return Outcome::Failed;
    }
    return Outcome::Ok;
}

// Does for one calendar what deleteAccount does for all of an account's: the revision is saved
// first, then the row goes, and both happen or neither does.
Database::Outcome SqliteDatabase::deleteCalendar(std::int64_t accountId, const std::string& name,
                                                 std::string* error)
{
    Lease db = borrow(error);
    if (!db)
        return Outcome::Failed;
    Transaction tx(*db);
    Statement retire(*db,
                     "INSERT OR REPLACE INTO retired_calendars (account_id, name, revision) "
                     "SELECT account_id, name, revision FROM calendars WHERE account_id = ?1 AND name = ?2");
    Statement remove(*db, "DELETE FROM calendars WHERE account_id = ?1 AND name = ?2");
    if (!tx || !run(retire, retire && retire.bind(1, accountId) && retire.bind(2, name)) ||
        !run(remove, remove && remove.bind(1, accountId) && remove.bind(2, name))) {
        *error = sqliteError(*db, "cannot delete the calendar");
        return Outcome::Failed;
    }
    // The DELETE ran last, so this is its count and not that of the retiring insert. Zero means
    // there was no such calendar, and nothing was retired either.
    if (sqlite3_changes(db->handle()) == 0)
        return Outcome::NotFound;
    if (!tx.commit()) {
        *error = sqliteError(*db, "cannot delete the calendar");
        return Outcome::Failed;
    }
    return Outcome::Ok;
}

Database::Outcome SqliteDatabase::calendarSummaries(std::int64_t accountId, std::vector<CalendarSummary>* out,
                                                    std::string* error)
{
    out->clear();
    Lease db = borrow(error);
    if (!db)
        return Outcome::Failed;
    // The cast makes length count bytes; on text it would count characters, and an "é" in UTF-8
    // would add 1 instead of 2.
    Statement list(*db, "SELECT name, revision, updated, length(CAST(ics AS BLOB)) FROM calendars "
                        "WHERE account_id = ?1 ORDER BY name");
    if (!list || !list.bind(1, accountId)) {
        *error = sqliteError(*db, "cannot list the calendars");
        return Outcome::Failed;
    }
    // Keeps the result that ended the loop, which tells a finished listing from a broken one. An
    // account without calendars ends at once with SQLITE_DONE and gives an empty list.
    int rc;
    while ((rc = list.step()) == SQLITE_ROW)
        out->push_back({list.text(0), list.integer(1), list.integer(2), list.integer(3)});
    if (rc != SQLITE_DONE) {
        *error = sqliteError(*db, "cannot list the calendars");
        return Outcome::Failed;
    }
    return Outcome::Ok;
}

// Leaves the calendar's text unread. Unlike in putCalendar, revision must not be null here.
Database::Outcome SqliteDatabase::calendarRevision(std::int64_t accountId, const std::string& name,
                                                   std::int64_t* revision, std::string* error)
{
    Lease db = borrow(error);
    if (!db)
        return Outcome::Failed;
    Statement find(*db, "SELECT revision FROM calendars WHERE account_id = ?1 AND name = ?2");
    if (const Outcome found = stepToRow(*db, find, find && find.bind(1, accountId) && find.bind(2, name),
                                        "cannot read the calendar", error);
        found != Outcome::Ok)
        return found;
    *revision = find.integer(0);
    return Outcome::Ok;
}

// Selects text and revision in one row, so they match even if another connection stores a newer
// calendar at the same moment.
Database::Outcome SqliteDatabase::calendarTextAndRevision(std::int64_t accountId, const std::string& name,
                                                          std::string* text, std::int64_t* revision,
                                                          std::string* error)
{
    Lease db = borrow(error);
    if (!db)
        return Outcome::Failed;
    Statement find(*db, "SELECT ics, revision FROM calendars WHERE account_id = ?1 AND name = ?2");
    if (const Outcome found = stepToRow(*db, find, find && find.bind(1, accountId) && find.bind(2, name),
                                        "cannot read the calendar", error);
        found != Outcome::Ok)
        return found;
    *text = find.text(0);
    *revision = find.integer(1);
    return Outcome::Ok;
}

// Finds the page or makes one, then replaces its settings as a whole. *storedId is set only after
// the commit. The returns before that leave the transaction to its destructor, so a page is never
// seen with half of its settings. The caller holds the Lease for db.
Database::Outcome SqliteDatabase::writePage(SqliteConnection& db, std::int64_t accountId,
                                            const std::string& publicId, bool create, const Params& settings,
                                            std::string* storedId, std::string* error)
{
    Transaction tx(db);
    if (!tx) {
        *error = sqliteError(db, "cannot start a transaction");
        return Outcome::Failed;
    }
    const auto address = settings.find("pageURL");
    const std::string pageURL = address == settings.end() ? std::string() : address->second;
    // Zero means that no page was found; SQLite numbers these rows from 1.
    std::int64_t pageId = 0;
    std::string id = publicId;
    {
        // A create for an address the account has a page at is that page
        // again: the newest one, when older services left several.
        Statement byId(db, "SELECT id FROM pages WHERE public_id = ?1 AND account_id = ?2");
        // Both lookups are prepared, but only the one chosen below is bound and stepped.
        Statement byAddress(db, "SELECT id, public_id FROM pages WHERE account_id = ?1 AND page_url = ?2 "
                                "ORDER BY updated DESC, id DESC LIMIT 1");
        // The update's lookup asks for the account as well as the identifier, so a page of another
        // account is NotFound and stays unchanged.
        Statement& find = create ? byAddress : byId;
        const bool bound = create ? byAddress && byAddress.bind(1, accountId) && byAddress.bind(2, pageURL)
                                  : byId && byId.bind(1, publicId) && byId.bind(2, accountId);
        // A create without an address skips the lookup. Pages without one all carry the empty
        // page_url, so a search for it would pick an unrelated page and overwrite it.
        const Outcome found = create && pageURL.empty()
                                  ? Outcome::NotFound
                                  : stepToRow(db, find, bound, "cannot look up the page", error);
        // For an update a missing page is final; for a create it only means that a new one is to
        // be inserted.
        if (found == Outcome::Failed || (!create && found == Outcome::NotFound))
            return found;
        if (found == Outcome::Ok) {
            // A create goes on with the identifier the existing page was published under, so that
            // page's identifier stays the same.
            pageId = find.integer(0);
            if (create)
                id = find.text(1);
        }
    }
    if (pageId) {
        // Raising the revision is what makes settings kept in memory for the old one fall out of
        // use: a page inserted with revision 1 goes to 2 at its first update, and findPage then
        // asks for 2.
        Statement touch(
            db, "UPDATE pages SET updated = ?1, page_url = ?2, revision = revision + 1 WHERE id = ?3");
        if (!run(touch, touch && touch.bind(1, now()) && touch.bind(2, pageURL) && touch.bind(3, pageId))) {
            *error = sqliteError(db, "cannot store the page");
            return Outcome::Failed;
        }
    } else {
        // Only a create gets here, so the identifier replaced is the empty one from createPage.
        id = randomHex(12);
        if (id.empty()) {
            *error = "the system's random source failed";
            return Outcome::Failed;
        }
        Statement insert(
            db, "INSERT INTO pages (public_id, account_id, updated, page_url) VALUES (?1, ?2, ?3, ?4)");
        if (!run(insert, insert && insert.bind(1, id) && insert.bind(2, accountId) && insert.bind(3, now()) &&
                             insert.bind(4, pageURL))) {
            *error = sqliteError(db, "cannot store the page");
            return Outcome::Failed;
        }
        // Has to be read before the settings are inserted, since those inserts change the
        // connection's last row id.
        pageId = sqlite3_last_insert_rowid(db.handle());
    }
    // Settings are replaced, not merged: a name that is missing from the new ones is gone
    // afterwards. For a page just inserted this deletes nothing.
    Statement clear(db, "DELETE FROM page_settings WHERE page_id = ?1");
    if (!run(clear, clear && clear.bind(1, pageId))) {
        *error = sqliteError(db, "cannot store the page settings");
        return Outcome::Failed;
    }
    // Prepared once and used again for each setting; with no settings it is never stepped.
    Statement insert(db, "INSERT INTO page_settings (page_id, name, value) VALUES (?1, ?2, ?3)");
    if (!insert) {
        *error = sqliteError(db, "cannot store the page settings");
        return Outcome::Failed;
    }
    for (const auto& [name, value] : settings) {
        if (!run(insert, insert.bind(1, pageId) && insert.bind(2, name) && insert.bind(3, value))) {
            *error = sqliteError(db, "cannot store the page settings");
            return Outcome::Failed;
        }
        // Without this the bindings for the next setting would be refused.
        insert.reset();
    }
    if (!tx.commit()) {
        *error = sqliteError(db, "cannot store the page");
        return Outcome::Failed;
    }
    *storedId = id;
    return Outcome::Ok;
}

Database::Outcome SqliteDatabase::createPage(std::int64_t accountId, const Params& settings,
                                             std::string* publicId, std::string* error)
{
    Lease db = borrow(error);
    if (!db)
        return Outcome::Failed;
    // The identifier is left empty because a create takes it from the page found or draws a new
    // one.
    return writePage(*db, accountId, std::string(), true, settings, publicId, error);
}

Database::Outcome SqliteDatabase::updatePage(std::int64_t accountId, const std::string& publicId,
                                             const Params& settings, std::string* error)
{
    Lease db = borrow(error);
    if (!db)
        return Outcome::Failed;
    // Receives the identifier that writePage reports, which on an update is the one passed in and
    // so is not needed.
    std::string stored;
    return writePage(*db, accountId, publicId, false, settings, &stored, error);
}

// Reads the page's row first even when its settings are kept in memory, so a page that was deleted
// is NotFound and a changed one shows its new revision.
Database::Outcome SqliteDatabase::findPage(const std::string& publicId, Page* out, std::string* error)
{
    Lease db = borrow(error);
    if (!db)
        return Outcome::Failed;
    // Stays open on its row until the method returns. Outside an explicit transaction that keeps
    // SQLite's read transaction going, so the settings query below sees the same state of the
    // database as this lookup.
    Statement find(*db, "SELECT pages.id, pages.account_id, accounts.name, pages.revision FROM pages "
                        "JOIN accounts ON accounts.id = pages.account_id WHERE pages.public_id = ?1");
    if (const Outcome found =
            stepToRow(*db, find, find && find.bind(1, publicId), "cannot look up the page", error);
        found != Outcome::Ok)
        return found;
    out->id = find.integer(0);
    out->accountId = find.integer(1);
    out->accountName = find.text(2);
    out->revision = find.integer(3);
    out->publicId = publicId;
    // Kept settings are accepted only for this exact revision; after an update the number differs
    // and they are read again.
    if (keptSettings(publicId, out->revision, &out->settings))
        return Outcome::Ok;
    // Settings and revision come from one read transaction, so that the kept
    // settings are never those of another revision.
    auto settings = std::make_shared<Params>();
    {
        Statement read(*db,
                       "SELECT name, value, (SELECT revision FROM pages WHERE id = ?1) FROM page_settings "
                       "WHERE page_id = ?1");
        if (!read || !read.bind(1, out->id)) {
            *error = sqliteError(*db, "cannot read the page settings");
            return Outcome::Failed;
        }
        int rc;
        while ((rc = read.step()) == SQLITE_ROW) {
            settings->emplace(read.text(0), read.text(1));
            // The same number on each row, taken by the query that reads the settings. A page
            // without settings gives no row and stays with the revision found above.
            out->revision = read.integer(2);
        }
        if (rc != SQLITE_DONE) {
            *error = sqliteError(*db, "cannot read the page settings");
            return Outcome::Failed;
        }
    }
    // Copied into the result before the pointer is moved away on the next line, so both share one
    // map.
    out->settings = settings;
    keepSettings(publicId, out->revision, std::move(settings));
    return Outcome::Ok;
}

// Removes the page only if it belongs to the account; its settings rows go by the cascade.
Database::Outcome SqliteDatabase::deletePage(std::int64_t accountId, const std::string& publicId,
                                             std::string* error)
{
    Lease db = borrow(error);
    if (!db)
        return Outcome::Failed;
    Transaction tx(*db);
    Statement remove(*db, "DELETE FROM pages WHERE public_id = ?1 AND account_id = ?2");
    if (!tx || !run(remove, remove && remove.bind(1, publicId) && remove.bind(2, accountId))) {
        *error = sqliteError(*db, "cannot delete the page");
        return Outcome::Failed;
    }
    if (sqlite3_changes(db->handle()) == 0)
        return Outcome::NotFound;
    if (!tx.commit()) {
        *error = sqliteError(*db, "cannot delete the page");
        return Outcome::Failed;
    }
    // Comes after the commit, so a delete that failed or matched nothing does not drop settings
    // still in use.
    forgetSettings(publicId);
    return Outcome::Ok;
}

// Lists the newest page first; pages updated within the same second are ordered by the higher row
// id. Pages that lack a title or calendar name are listed too, with an empty string in its place.
Database::Outcome SqliteDatabase::accountPages(std::int64_t accountId, std::vector<PageSummary>* out,
                                               std::string* error)
{
    out->clear();
    Lease db = borrow(error);
    if (!db)
        return Outcome::Failed;
    Statement list(
        *db,
        "SELECT pages.public_id, pages.updated, "
        "(SELECT value FROM page_settings WHERE page_id = pages.id AND name = 'pageTitle'), "
        "(SELECT value FROM page_settings WHERE page_id = pages.id AND name = 'calendarName'), "
        "pages.page_url FROM pages WHERE pages.account_id = ?1 ORDER BY pages.updated DESC, pages.id DESC");
    if (!list || !list.bind(1, accountId)) {
        *error = sqliteError(*db, "cannot list the pages");
        return Outcome::Failed;
    }
    int rc;
    // The fields are filled in another order than the columns: the time, column 1, comes after
    // title and calendar name.
    while ((rc = list.step()) == SQLITE_ROW)
        out->push_back({list.text(0), list.text(2), list.text(3), list.integer(1), list.text(4)});
    if (rc != SQLITE_DONE) {
        *error = sqliteError(*db, "cannot list the pages");
        return Outcome::Failed;
    }
    return Outcome::Ok;
}

} // namespace tw::refservice
