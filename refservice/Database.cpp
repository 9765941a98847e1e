/*
 * Keeps accounts, calendars and pages in one SQLite connection shared by the calling threads. open
 * prepares the connection and the tables; after that a call takes m_mutex, prepares and binds a
 * Statement, steps it and turns the result into an Outcome. Writes also hold a Transaction, so an
 * early return undoes what was done so far. The private helpers take no lock: writeSettings relies
 * on its caller's lock and transaction, while exec and addRevisions run from open, before the
 * object is handed out.
 */
#include "refservice/Database.h"

#include <sqlite3.h>

#include <ctime>

namespace tw::refservice {

namespace {

/// A prepared statement that finalizes itself.
class Statement
{
public:
    // A failed prepare leaves the statement null; callers test for that through operator bool
    // before they bind or step.
    Statement(sqlite3* db, const char* sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            m_stmt = nullptr;
    }
    // Finalizing a null statement does nothing, so a failed prepare needs no special case.
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    explicit operator bool() const { return m_stmt != nullptr; }
    bool bind(int index, const std::string& text)
    {
        // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the string may be gone
        // by the time the statement is stepped.
        return sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()),
                                 SQLITE_TRANSIENT) == SQLITE_OK;
    }
    bool bindBlob(int index, const std::string& bytes)
    {
        return sqlite3_bind_blob(m_stmt, index, bytes.data(), static_cast<int>(bytes.size()),
                                 SQLITE_TRANSIENT) == SQLITE_OK;
    }
    bool bind(int index, std::int64_t value) { return sqlite3_bind_int64(m_stmt, index, value) == SQLITE_OK; }
    // A statement that has been stepped must be reset before it takes new values, or SQLite
    // refuses the bind.
    void reset()
    {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    /// SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return sqlite3_step(m_stmt); }
    std::int64_t integer(int column) const { return sqlite3_column_int64(m_stmt, column); }
    std::string text(int column) const
    {
        // Serves text and blob columns alike. The size is asked for after the pointer, so that it
        // fits the form just fetched, and it keeps zero bytes inside a salt or hash. NULL and
        // zero-length values come back as a null pointer and become an empty string.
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
    explicit Transaction(sqlite3* db) : m_db(db)
    {
        // IMMEDIATE takes the write lock at once instead of at the first write, so what a method
        // looks up cannot be changed by another connection before it writes.
        m_open = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    // Reached with m_open still set when a method returns without calling commit.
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
        // Cleared before the attempt, so the destructor does not roll back a second time whichever
        // way COMMIT ends.
        m_open = false;
        if (sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK)
            return true;
        // A COMMIT that fails can leave the transaction open, and the next BEGIN on this shared
        // connection would then be refused.
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }

private:
    sqlite3* m_db;
    bool m_open = false;
};

// Run at each open, so each table is created only if it is absent. That also means a column added
// here does not reach a table that already exists; addRevisions does this for calendars.revision.
// The cascades take effect because open turns foreign_keys on, a setting SQLite keeps per
// connection.
const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS accounts (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE,
    public_id TEXT NOT NULL UNIQUE,
    salt BLOB NOT NULL,
    hash BLOB NOT NULL,
    created INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS calendars (
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    ics TEXT NOT NULL,
    updated INTEGER NOT NULL,
    revision INTEGER NOT NULL DEFAULT 1,
    PRIMARY KEY (account_id, name)
);
CREATE TABLE IF NOT EXISTS pages (
    id INTEGER PRIMARY KEY,
    public_id TEXT NOT NULL UNIQUE,
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    updated INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS page_settings (
    page_id INTEGER NOT NULL REFERENCES pages(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    value TEXT NOT NULL,
    PRIMARY KEY (page_id, name)
);
PRAGMA user_version = 1;
)sql";

// Whole seconds since the epoch, so two writes within one second get the same time.
std::int64_t now()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

// SQLite keeps one message for the connection, that of its most recent failed call, so it is read
// before anything else uses the connection.
std::string sqliteError(sqlite3* db, const char* what)
{
    return std::string(what) + ": " + sqlite3_errmsg(db);
}

// Steps a bound lookup to the one row it expects: Ok with the row at hand,
// NotFound when there is none, Failed with the reason otherwise.
Database::Outcome stepToRow(sqlite3* db, Statement& find, bool bound, const char* what, std::string* error)
{
    // `bound` is false when preparing or binding failed; the statement may then be null and is not
    // stepped.
    const int rc = bound ? find.step() : SQLITE_ERROR;
    if (rc == SQLITE_ROW)
        return Database::Outcome::Ok;
    if (bound && rc == SQLITE_DONE)
        return Database::Outcome::NotFound;
    *error = sqliteError(db, what);
    return Database::Outcome::Failed;
}

} // namespace

// Takes ownership of the connection.
Database::Database(sqlite3* db) : m_db(db) {}

Database::~Database()
{
    // Each Statement lives inside a single method call, so none is left unfinalized to make the
    // close fail.
    sqlite3_close(m_db);
}

std::unique_ptr<Database> Database::open(const std::string& path, std::string* error)
{
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    // SQLite usually hands back a connection even when opening fails. It carries the error message
    // and still has to be closed; it is null when there was no memory for it, hence the message
    // looked up by code instead.
    if (rc != SQLITE_OK) {
        *error = "cannot open the database " + path + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close(db);
        return nullptr;
    }
    // From here the object owns the connection, so the early return below closes it too.
    std::unique_ptr<Database> database(new Database(db));
    sqlite3_busy_timeout(db, 5000);
    // WAL with full synchronisation: a commit is on disk before the answer goes out.
    if (!database->exec("PRAGMA journal_mode = WAL", error) ||
        !database->exec("PRAGMA synchronous = FULL", error) ||
        !database->exec("PRAGMA foreign_keys = ON", error) || !database->exec(kSchema, error) ||
        !database->addRevisions(error))
        return nullptr;
    return database;
}

// Relies on kSchema having run, so that the table exists. A newly created one already has the
// column, and the method then returns at the first row.
bool Database::addRevisions(std::string* error)
{
    // Databases made before calendars had revisions get the column.
    {
        Statement columns(m_db, "SELECT 1 FROM pragma_table_info('calendars') WHERE name = 'revision'");
        if (!columns) {
            *error = sqliteError(m_db, "cannot read the calendars table");
            return false;
        }
        if (columns.step() == SQLITE_ROW)
            return true;
    }
    // The query above was finalized at the end of its block, so it does not stand in the way of
    // the ALTER TABLE. Existing rows read as revision 1, the same as a calendar stored for the
    // first time.
    return exec("ALTER TABLE calendars ADD COLUMN revision INTEGER NOT NULL DEFAULT 1", error);
}

bool Database::exec(const char* sql, std::string* error)
{
    char* message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        *error = std::string("database error: ") + (message ? message : "unknown");
        // The message is allocated by SQLite and has to be released by it; a null one is accepted.
        sqlite3_free(message);
        return false;
    }
    return true;
}

Database::Outcome Database::addAccount(const std::string& name, const StoredSecret& secret,
                                       std::string* error)
{
    std::lock_guard lock(m_mutex);
    // Eight bytes give 16 hexadecimal digits. They are drawn before the transaction starts, so a
    // failure here takes no write lock.
    std::string publicId = randomHex(8);
    if (publicId.empty()) {
        *error = "the system's random source failed";
        return Outcome::Failed;
    }
    Transaction tx(m_db);
    if (!tx) {
        *error = sqliteError(m_db, "cannot start a transaction");
        return Outcome::Failed;
    }
    {
        // The UNIQUE constraint would also stop a duplicate name, but as a failed insert; looking
        // first lets the caller tell Exists from Failed. No other writer can add the name in
        // between, since the transaction already holds the write lock.
        Statement find(m_db, "SELECT 1 FROM accounts WHERE name = ?1");
        if (!find || !find.bind(1, name)) {
            *error = sqliteError(m_db, "cannot look up the account");
            return Outcome::Failed;
        }
        if (find.step() == SQLITE_ROW)
            return Outcome::Exists;
    }
    Statement insert(
        m_db, "INSERT INTO accounts (name, public_id, salt, hash, created) VALUES (?1, ?2, ?3, ?4, ?5)");
    // The chain stops at the first failure, so nothing is stepped with a value missing, and the
    // commit comes last.
    if (!insert || !insert.bind(1, name) || !insert.bind(2, publicId) || !insert.bindBlob(3, secret.salt) ||
        !insert.bindBlob(4, secret.hash) || !insert.bind(5, now()) || insert.step() != SQLITE_DONE ||
        !tx.commit()) {
        *error = sqliteError(m_db, "cannot store the account");
        return Outcome::Failed;
    }
    return Outcome::Ok;
}

Database::Outcome Database::setAccountSecret(const std::string& name, const StoredSecret& secret,
                                             std::string* error)
{
    std::lock_guard lock(m_mutex);
    Transaction tx(m_db);
    // Declared after tx and therefore destroyed before it: the statement is finalized by the time
    // the destructor rolls back. The other write methods keep the same order.
    Statement update(m_db, "UPDATE accounts SET salt = ?1, hash = ?2 WHERE name = ?3");
    if (!tx || !update || !update.bindBlob(1, secret.salt) || !update.bindBlob(2, secret.hash) ||
        !update.bind(3, name) || update.step() != SQLITE_DONE) {
        *error = sqliteError(m_db, "cannot store the password");
        return Outcome::Failed;
    }
    // Names are unique, so the update touches one row or none. None is no error to SQLite, and the
    // change count is what shows that the account does not exist.
    if (sqlite3_changes(m_db) == 0)
        return Outcome::NotFound;
    if (!tx.commit()) {
        *error = sqliteError(m_db, "cannot store the password");
        return Outcome::Failed;
    }
    return Outcome::Ok;
}

Database::Outcome Database::findAccount(const std::string& name, Account* out, std::string* error)
{
    std::lock_guard lock(m_mutex);
    Statement find(m_db, "SELECT id, name, public_id, salt, hash FROM accounts WHERE name = ?1");
    if (const Outcome found =
            stepToRow(m_db, find, find && find.bind(1, name), "cannot look up the account", error);
        found != Outcome::Ok)
        return found;
    // Columns count from 0 in the order of the SELECT, while bound parameters count from 1.
    out->id = find.integer(0);
    out->name = find.text(1);
    out->publicId = find.text(2);
    out->secret.salt = find.text(3);
    out->secret.hash = find.text(4);
    return Outcome::Ok;
}

Database::Outcome Database::putCalendar(std::int64_t accountId, const std::string& name,
                                        const std::string& ics, std::string* error)
{
    std::lock_guard lock(m_mutex);
    Transaction tx(m_db);
    // A new row gets revision 1 from the column's default, and a conflict on account and name adds
    // one to the stored value: three uploads of one calendar leave revision 3. The text is not
    // compared, so uploading the same text again raises the revision too.
    Statement upsert(
        m_db, "INSERT INTO calendars (account_id, name, ics, updated) VALUES (?1, ?2, ?3, ?4) "
              "ON CONFLICT (account_id, name) DO UPDATE SET ics = excluded.ics, updated = excluded.updated, "
              "revision = calendars.revision + 1");
    if (!tx || !upsert || !upsert.bind(1, accountId) || !upsert.bind(2, name) || !upsert.bind(3, ics) ||
        !upsert.bind(4, now()) || upsert.step() != SQLITE_DONE || !tx.commit()) {
        *error = sqliteError(m_db, "cannot store the calendar");
        return Outcome::Failed;
    }
    return Outcome::Ok;
}

Database::Outcome Database::calendarNames(std::int64_t accountId, std::vector<std::string>* out,
                                          std::string* error)
{
    std::lock_guard lock(m_mutex);
    // Emptied before the query, so names from an earlier call do not stay. A failure partway
    // leaves the names read until then.
    out->clear();
    Statement list(m_db, "SELECT name FROM calendars WHERE account_id = ?1 ORDER BY name");
    if (!list || !list.bind(1, accountId)) {
        *error = sqliteError(m_db, "cannot list the calendars");
        return Outcome::Failed;
    }
    int rc;
    while ((rc = list.step()) == SQLITE_ROW)
        out->push_back(list.text(0));
    // The loop ends on an error as well as on the last row; without this check a list cut short
    // would pass for a complete one.
    if (rc != SQLITE_DONE) {
        *error = sqliteError(m_db, "cannot list the calendars");
        return Outcome::Failed;
    }
    return Outcome::Ok;
}

Database::Outcome Database::calendarText(std::int64_t accountId, const std::string& name, std::string* out,
                                         std::string* error)
{
    // No lock here: the method called takes m_mutex itself, and a std::mutex must not be locked
    // twice by one thread.
    std::int64_t revision = 0;
    return calendarTextAndRevision(accountId, name, out, &revision, error);
}

Database::Outcome Database::calendarRevision(std::int64_t accountId, const std::string& name,
                                             std::int64_t* revision, std::string* error)
{
    std::lock_guard lock(m_mutex);
    // Leaves the text unread, so a caller can check for a change without loading the whole
    // calendar.
    Statement find(m_db, "SELECT revision FROM calendars WHERE account_id = ?1 AND name = ?2");
    if (const Outcome found = stepToRow(m_db, find, find && find.bind(1, accountId) && find.bind(2, name),
                                        "cannot read the calendar", error);
        found != Outcome::Ok)
        return found;
    *revision = find.integer(0);
    return Outcome::Ok;
}

Database::Outcome Database::calendarTextAndRevision(std::int64_t accountId, const std::string& name,
                                                    std::string* text, std::int64_t* revision,
                                                    std::string* error)
{
    std::lock_guard lock(m_mutex);
    // Both values come from one row in one query, so the revision belongs to exactly this text.
    // Two separate calls could have an upload between them.
    Statement find(m_db, "SELECT ics, revision FROM calendars WHERE account_id = ?1 AND name = ?2");
    if (const Outcome found = stepToRow(m_db, find, find && find.bind(1, accountId) && find.bind(2, name),
                                        "cannot read the calendar", error);
        found != Outcome::Ok)
        return found;
    *text = find.text(0);
    *revision = find.integer(1);
    return Outcome::Ok;
}

// Replaces the whole set: a setting missing from `settings` is gone afterwards, and an empty set
// leaves the page with none. The caller must hold m_mutex and an open transaction, or a failed
// insert would leave the old settings deleted and the new ones half written.
bool Database::writeSettings(std::int64_t pageId, const Params& settings, std::string* error)
{
    Statement clear(m_db, "DELETE FROM page_settings WHERE page_id = ?1");
    if (!clear || !clear.bind(1, pageId) || clear.step() != SQLITE_DONE) {
        *error = sqliteError(m_db, "cannot store the page settings");
        return false;
    }
    Statement insert(m_db, "INSERT INTO page_settings (page_id, name, value) VALUES (?1, ?2, ?3)");
    if (!insert) {
        *error = sqliteError(m_db, "cannot store the page settings");
        return false;
    }
    for (const auto& [name, value] : settings) {
        if (!insert.bind(1, pageId) || !insert.bind(2, name) || !insert.bind(3, value) ||
            insert.step() != SQLITE_DONE) {
            *error = sqliteError(m_db, "cannot store the page settings");
            return false;
        }
        // Makes the one prepared statement ready for the next pair; the page number is bound again
        // because reset clears it as well.
        insert.reset();
    }
    return true;
}

Database::Outcome Database::createPage(std::int64_t accountId, const Params& settings, std::string* publicId,
                                       std::string* error)
{
    std::lock_guard lock(m_mutex);
    // Twelve bytes give 24 hexadecimal digits.
    std::string id = randomHex(12);
    if (id.empty()) {
        *error = "the system's random source failed";
        return Outcome::Failed;
    }
    Transaction tx(m_db);
    Statement insert(m_db, "INSERT INTO pages (public_id, account_id, updated) VALUES (?1, ?2, ?3)");
    if (!tx || !insert || !insert.bind(1, id) || !insert.bind(2, accountId) || !insert.bind(3, now()) ||
        insert.step() != SQLITE_DONE) {
        *error = sqliteError(m_db, "cannot store the page");
        return Outcome::Failed;
    }
    // The row number is read before writeSettings inserts rows of its own, which would replace it.
    // It belongs to the connection, so the mutex is what keeps another thread's insert from coming
    // between.
    if (!writeSettings(sqlite3_last_insert_rowid(m_db), settings, error))
        return Outcome::Failed;
    // The identifier is handed out after the commit, so the caller does not get one for a page
    // that was rolled back.
    if (!tx.commit()) {
        *error = sqliteError(m_db, "cannot store the page");
        return Outcome::Failed;
    }
    *publicId = id;
    return Outcome::Ok;
}

Database::Outcome Database::updatePage(std::int64_t accountId, const std::string& publicId,
                                       const Params& settings, std::string* error)
{
    std::lock_guard lock(m_mutex);
    Transaction tx(m_db);
    if (!tx) {
        *error = sqliteError(m_db, "cannot start a transaction");
        return Outcome::Failed;
    }
    std::int64_t pageId = 0;
    {
        // The owner is part of the lookup, so a page of another account gives NotFound, just like
        // one that does not exist.
        Statement find(m_db, "SELECT id FROM pages WHERE public_id = ?1 AND account_id = ?2");
        if (const Outcome found =
                stepToRow(m_db, find, find && find.bind(1, publicId) && find.bind(2, accountId),
                          "cannot look up the page", error);
            found != Outcome::Ok)
            return found;
        // Copied out here because the row is gone once the block finalizes the statement.
        pageId = find.integer(0);
    }
    // Runs even when the settings are unchanged, so any update moves the page to the front of
    // accountPages.
    Statement touch(m_db, "UPDATE pages SET updated = ?1 WHERE id = ?2");
    if (!touch || !touch.bind(1, now()) || !touch.bind(2, pageId) || touch.step() != SQLITE_DONE) {
        *error = sqliteError(m_db, "cannot store the page");
        return Outcome::Failed;
    }
    if (!writeSettings(pageId, settings, error))
        return Outcome::Failed;
    if (!tx.commit()) {
        *error = sqliteError(m_db, "cannot store the page");
        return Outcome::Failed;
    }
    return Outcome::Ok;
}

Database::Outcome Database::findPage(const std::string& publicId, Page* out, std::string* error)
{
    std::lock_guard lock(m_mutex);
    Statement find(m_db, "SELECT pages.id, pages.account_id, accounts.name FROM pages "
                         "JOIN accounts ON accounts.id = pages.account_id WHERE pages.public_id = ?1");
    if (const Outcome found =
            stepToRow(m_db, find, find && find.bind(1, publicId), "cannot look up the page", error);
        found != Outcome::Ok)
        return found;
    out->id = find.integer(0);
    out->accountId = find.integer(1);
    out->accountName = find.text(2);
    out->publicId = publicId;
    out->settings.clear();
    // A second query under the same lock, so no updatePage through this object can run between the
    // page and its settings.
    Statement settings(m_db, "SELECT name, value FROM page_settings WHERE page_id = ?1");
    if (!settings || !settings.bind(1, out->id)) {
        *error = sqliteError(m_db, "cannot read the page settings");
        return Outcome::Failed;
    }
    int rc;
    while ((rc = settings.step()) == SQLITE_ROW)
        out->settings.emplace(settings.text(0), settings.text(1));
    if (rc != SQLITE_DONE) {
        *error = sqliteError(m_db, "cannot read the page settings");
        return Outcome::Failed;
    }
    return Outcome::Ok;
}

Database::Outcome Database::accountPages(std::int64_t accountId, std::vector<PageSummary>* out,
                                         std::string* error)
{
    std::lock_guard lock(m_mutex);
    out->clear();
    // A page without one of these settings gets NULL from the subquery, which text() turns into an
    // empty string. The times are whole seconds, so the row number puts pages updated in the same
    // second in order, the newer page first.
    Statement list(m_db,
                   "SELECT pages.public_id, pages.updated, "
                   "(SELECT value FROM page_settings WHERE page_id = pages.id AND name = 'pageTitle'), "
                   "(SELECT value FROM page_settings WHERE page_id = pages.id AND name = 'calendarName') "
                   "FROM pages WHERE pages.account_id = ?1 ORDER BY pages.updated DESC, pages.id DESC");
    if (!list || !list.bind(1, accountId)) {
        *error = sqliteError(m_db, "cannot list the pages");
        return Outcome::Failed;
    }
    int rc;
    // The values follow the fields of PageSummary, not the columns: `updated` is column 1 but the
    // last field.
    while ((rc = list.step()) == SQLITE_ROW)
        out->push_back({list.text(0), list.text(2), list.text(3), list.integer(1)});
    if (rc != SQLITE_DONE) {
        *error = sqliteError(m_db, "cannot list the pages");
        return Outcome::Failed;
    }
    return Outcome::Ok;
}

} // namespace tw::refservice
