#include "refservice/SqliteConnection.h"

#include <sqlite3.h>

#include <vector>

namespace tw::refservice {

namespace {

Error sqliteFailure(sqlite3* db, const std::string& what)
{
    return {ErrorCode::StoreFailed, what + ": " + sqlite3_errmsg(db)};
}

// A write that refers to a row another connection has deleted since, such as
// the calendar of an account deleted while the calendar arrived.
const Error kReferenceGone{ErrorCode::NotFound, "a row it refers to no longer exists"};

// The reason of a statement that failed, for the store to say what failed.
Error statementFailure(sqlite3* db)
{
    return {ErrorCode::StoreFailed, sqlite3_errmsg(db)};
}

/// A statement of one connection, compiled at its first use and kept.
class SqliteStatement final : public StoreStatement
{
public:
    SqliteStatement(sqlite3* db, const char* sql) : m_db(db), m_sql(sql) {}
    ~SqliteStatement() override { sqlite3_finalize(m_stmt); }
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    void bind(int index, std::string_view text) override
    {
        if (prepared() && m_stmt)
            checkBound(
                sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC));
    }
    void bindBytes(int index, std::string_view bytes) override
    {
        if (prepared() && m_stmt)
            checkBound(sqlite3_bind_blob(m_stmt, index, bytes.data(), static_cast<int>(bytes.size()),
                                         SQLITE_STATIC));
    }
    void bind(int index, std::int64_t value) override
    {
        if (prepared() && m_stmt)
            checkBound(sqlite3_bind_int64(m_stmt, index, value));
    }

    Result<bool> step() override
    {
        if (!prepared() || !m_bound)
            return statementFailure(m_db);
        // An empty text: the dialect has nothing to do here.
        if (!m_stmt)
            return false;
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        if (sqlite3_extended_errcode(m_db) == SQLITE_CONSTRAINT_FOREIGNKEY)
            return kReferenceGone;
        return statementFailure(m_db);
    }
    std::int64_t integer(int column) const override { return sqlite3_column_int64(m_stmt, column); }
    std::string text(int column) const override
    {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(m_stmt, column));
        const int size = sqlite3_column_bytes(m_stmt, column);
        return bytes ? std::string(bytes, static_cast<std::size_t>(size)) : std::string();
    }
    std::string bytes(int column) const override { return text(column); }
    std::int64_t changes() const override { return sqlite3_changes64(m_db); }

    void reset() override
    {
        m_bound = true;
        if (!m_stmt)
            return;
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }

private:
    bool prepared()
    {
        if (m_stmt || m_compiled)
            return m_compiled;
        m_compiled =
            sqlite3_prepare_v3(m_db, m_sql, -1, SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr) == SQLITE_OK;
        return m_compiled;
    }
    void checkBound(int rc)
    {
        if (rc != SQLITE_OK)
            m_bound = false;
    }

    sqlite3* m_db;
    const char* m_sql;
    sqlite3_stmt* m_stmt = nullptr;
    bool m_compiled = false;
    bool m_bound = true;
};

// Run after the columns older databases lack were added.
const char* const kVersion = "PRAGMA user_version = 3";

// Columns added since the first version, with what older rows get.
struct AddedColumn
{
    const char* table;
    const char* column;
    const char* alter;
    const char* fill; // null: the default will do
};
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

/// One SQLite connection with its statements, one for each query.
class SqliteConnection final : public StoreConnection
{
public:
    explicit SqliteConnection(sqlite3* db)
        : m_db(db), m_statements(makeStatements(SqlDialect::Sqlite, [db](int, const char* sql) {
              return std::make_unique<SqliteStatement>(db, sql);
          }))
    {
    }
    ~SqliteConnection() override
    {
        m_statements.clear();
        sqlite3_close(m_db);
    }
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    Result<void> configure()
    {
        sqlite3_busy_timeout(m_db, 5000);
        // A page cache of 2 MB per connection, about what the lookups of
        // 10,000 pages touch: the pool holds a connection per core, not per
        // visitor, and a page a cache lacks is a read from the system's.
        for (const char* pragma : {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = FULL",
                                   "PRAGMA foreign_keys = ON", "PRAGMA cache_size = -2048"})
            if (auto done = setUp(pragma); !done)
                return done;
        return {};
    }

    Result<void> makeTables() override
    {
        if (!begin())
            return sqliteFailure(m_db, "cannot start a transaction");
        Result<void> made = setUp(tablesText(SqlDialect::Sqlite).c_str());
        if (made)
            made = addColumns();
        if (made)
            made = setUp(kIndexesText);
        if (made)
            made = setUp(kVersion);
        if (!made) {
            rollback();
            return made;
        }
        if (!commit())
            return sqliteFailure(m_db, "cannot set up the database");
        return {};
    }

    StoreStatement& statement(StoreQuery query) override { return *m_statements[static_cast<int>(query)]; }

    Result<void> begin() override { return exec("BEGIN IMMEDIATE"); }
    Result<void> commit() override { return exec("COMMIT"); }
    void rollback() override { sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr); }

    bool healthy() const override { return true; }

private:
    // The store's own reason on failure.
    Result<void> exec(const char* sql)
    {
        char* message = nullptr;
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
            Error error{ErrorCode::StoreFailed, message ? message : "unknown"};
            sqlite3_free(message);
            return error;
        }
        return {};
    }

    // The tables' and the connection's set-up, whose failures say so.
    Result<void> setUp(const char* sql)
    {
        Result<void> done = exec(sql);
        if (!done)
            return Error{ErrorCode::StoreFailed, "database error: " + done.error().message};
        return done;
    }

    Result<void> addColumns()
    {
        SqliteStatement columns(m_db, "SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2");
        for (const AddedColumn& added : kAddedColumns) {
            columns.reset();
            columns.bind(1, added.table);
            columns.bind(2, added.column);
            const Result<bool> present = columns.step();
            if (!present)
                return sqliteFailure(m_db, "cannot read the tables");
            if (*present)
                continue;
            if (auto altered = setUp(added.alter); !altered)
                return altered;
            if (added.fill)
                if (auto filled = setUp(added.fill); !filled)
                    return filled;
        }
        return {};
    }

    sqlite3* m_db;
    std::vector<std::unique_ptr<SqliteStatement>> m_statements;
};

} // namespace

Result<std::unique_ptr<StoreConnection>> openSqliteConnection(const std::string& path)
{
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        Error error{ErrorCode::StoreFailed, "cannot open the database " + path + ": " +
                                                (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc))};
        sqlite3_close(db);
        return error;
    }
    auto connection = std::make_unique<SqliteConnection>(db);
    if (auto configured = connection->configure(); !configured)
        return configured.error();
    return std::unique_ptr<StoreConnection>(std::move(connection));
}

} // namespace tw::refservice
