#include "refservice/PostgresDatabase.h"

#include <libpq-fe.h>

#include <ctime>
#include <initializer_list>
#include <unordered_map>

namespace tw::refservice {

namespace {

const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS accounts (
    id BIGSERIAL PRIMARY KEY,
    name TEXT NOT NULL UNIQUE,
    public_id TEXT NOT NULL UNIQUE,
    salt BYTEA NOT NULL,
    hash BYTEA NOT NULL,
    created BIGINT NOT NULL,
    iterations BIGINT NOT NULL DEFAULT 20000
);
-- The hashes stored before their count was were made with kFirstHashIterations.
ALTER TABLE accounts ADD COLUMN IF NOT EXISTS iterations BIGINT NOT NULL DEFAULT 20000;
CREATE TABLE IF NOT EXISTS calendars (
    account_id BIGINT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    ics TEXT NOT NULL,
    updated BIGINT NOT NULL,
    revision BIGINT NOT NULL DEFAULT 1,
    PRIMARY KEY (account_id, name)
);
CREATE TABLE IF NOT EXISTS retired_calendars (
    account_id BIGINT NOT NULL,
    name TEXT NOT NULL,
    revision BIGINT NOT NULL,
    PRIMARY KEY (account_id, name)
);
CREATE TABLE IF NOT EXISTS pages (
    id BIGSERIAL PRIMARY KEY,
    public_id TEXT NOT NULL UNIQUE,
    account_id BIGINT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    updated BIGINT NOT NULL,
    page_url TEXT NOT NULL DEFAULT '',
    revision BIGINT NOT NULL DEFAULT 1
);
CREATE TABLE IF NOT EXISTS page_settings (
    page_id BIGINT NOT NULL REFERENCES pages(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    value TEXT NOT NULL,
    PRIMARY KEY (page_id, name)
);
CREATE INDEX IF NOT EXISTS pages_by_address ON pages (account_id, page_url);
)sql";

constexpr std::size_t kIdleConnections = 64;

std::int64_t now()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

std::string hexBytes(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out = "\\x";
    for (const unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string unhexBytes(const char* text)
{
    std::string out;
    if (!text || text[0] != '\\' || text[1] != 'x')
        return out;
    auto value = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    for (const char* p = text + 2; p[0] && p[1]; p += 2)
        out += static_cast<char>(value(p[0]) * 16 + value(p[1]));
    return out;
}

} // namespace

/// One connection with the statements it has prepared.
class PostgresConnection
{
public:
    static std::unique_ptr<PostgresConnection> open(const std::string& address, std::string* error)
    {
        PGconn* conn = PQconnectdb(address.c_str());
        if (PQstatus(conn) != CONNECTION_OK) {
            *error = "cannot connect to the database " + PostgresDatabase::printable(address) + ": " +
                     PQerrorMessage(conn);
            while (!error->empty() && error->back() == '\n')
                error->pop_back();
            PQfinish(conn);
            return nullptr;
        }
        return std::unique_ptr<PostgresConnection>(new PostgresConnection(conn));
    }
    ~PostgresConnection() { PQfinish(m_conn); }

    /// The result of the kept statement `sql` with text parameters; the
    /// caller checks its status. Null when the connection is unusable.
    class Result
    {
    public:
        explicit Result(PGresult* result) : m_result(result) {}
        ~Result() { PQclear(m_result); }
        Result(Result&& other) noexcept : m_result(other.m_result) { other.m_result = nullptr; }
        bool ok() const
        {
            const ExecStatusType status = PQresultStatus(m_result);
            return m_result && (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK);
        }
        int rows() const { return PQntuples(m_result); }
        /// The SQLSTATE of a failed statement ("23503": a row it refers to is gone).
        std::string state() const
        {
            const char* code = m_result ? PQresultErrorField(m_result, PG_DIAG_SQLSTATE) : nullptr;
            return code ? code : "";
        }
        long changed() const { return std::atol(PQcmdTuples(m_result)); }
        std::string text(int row, int column) const
        {
            return std::string(PQgetvalue(m_result, row, column),
                               static_cast<std::size_t>(PQgetlength(m_result, row, column)));
        }
        std::int64_t integer(int row, int column) const
        {
            return std::atoll(PQgetvalue(m_result, row, column));
        }
        std::string bytes(int row, int column) const { return unhexBytes(PQgetvalue(m_result, row, column)); }

    private:
        PGresult* m_result;
    };

    Result run(const char* sql, std::initializer_list<std::string> params)
    {
        auto it = m_statements.find(sql);
        if (it == m_statements.end()) {
            const std::string name = "s" + std::to_string(m_statements.size());
            Result prepared(PQprepare(m_conn, name.c_str(), sql, static_cast<int>(params.size()), nullptr));
            if (!prepared.ok())
                return prepared;
            it = m_statements.emplace(sql, name).first;
        }
        std::vector<const char*> values;
        std::vector<int> lengths;
        for (const std::string& param : params) {
            values.push_back(param.data());
            lengths.push_back(static_cast<int>(param.size()));
        }
        return Result(PQexecPrepared(m_conn, it->second.c_str(), static_cast<int>(values.size()),
                                     values.data(), lengths.data(), nullptr, 0));
    }

    bool exec(const char* sql, std::string* error)
    {
        Result result(PQexec(m_conn, sql));
        if (!result.ok()) {
            *error = failure("database error");
            return false;
        }
        return true;
    }

    std::string failure(const char* what) const
    {
        std::string message = std::string(what) + ": " + PQerrorMessage(m_conn);
        while (!message.empty() && message.back() == '\n')
            message.pop_back();
        return message;
    }

    bool healthy() const { return PQstatus(m_conn) == CONNECTION_OK; }

private:
    explicit PostgresConnection(PGconn* conn) : m_conn(conn) {}
    PGconn* m_conn;
    std::unordered_map<const char*, std::string> m_statements;
};

namespace {

/// Rolls back unless committed.
class Transaction
{
public:
    explicit Transaction(PostgresConnection& db) : m_db(db) { m_open = db.exec("BEGIN", &m_ignored); }
    ~Transaction()
    {
        if (m_open)
            m_db.exec("ROLLBACK", &m_ignored);
    }
    explicit operator bool() const { return m_open; }
    bool commit()
    {
        if (!m_open)
            return false;
        m_open = false;
        if (m_db.exec("COMMIT", &m_ignored))
            return true;
        m_db.exec("ROLLBACK", &m_ignored);
        return false;
    }

private:
    PostgresConnection& m_db;
    std::string m_ignored;
    bool m_open = false;
};

std::string number(std::int64_t value)
{
    return std::to_string(value);
}

} // namespace

PostgresDatabase::Lease::Lease(PostgresDatabase& database, std::unique_ptr<PostgresConnection> connection)
    : m_database(&database), m_connection(std::move(connection))
{
}

PostgresDatabase::Lease::~Lease()
{
    if (m_connection)
        m_database->giveBack(std::move(m_connection));
}

PostgresDatabase::PostgresDatabase(std::string address) : m_address(std::move(address)) {}

PostgresDatabase::~PostgresDatabase() = default;

std::string PostgresDatabase::printable(const std::string& address)
{
    // postgresql://user:password@host/db -> postgresql://user@host/db
    const auto scheme = address.find("://");
    const auto at = address.find('@', scheme == std::string::npos ? 0 : scheme + 3);
    if (scheme == std::string::npos || at == std::string::npos)
        return address;
    const auto colon = address.find(':', scheme + 3);
    if (colon == std::string::npos || colon > at)
        return address;
    return address.substr(0, colon) + address.substr(at);
}

std::unique_ptr<Database> PostgresDatabase::open(const std::string& address, std::string* error)
{
    auto connection = PostgresConnection::open(address, error);
    if (!connection)
        return nullptr;
    // Instances starting together make the tables once.
    if (!connection->exec("SELECT pg_advisory_lock(7406)", error))
        return nullptr;
    const bool made = connection->exec(kSchema, error);
    std::string ignored;
    connection->exec("SELECT pg_advisory_unlock(7406)", &ignored);
    if (!made)
        return nullptr;
    std::unique_ptr<PostgresDatabase> database(new PostgresDatabase(address));
    database->giveBack(std::move(connection));
    return database;
}

PostgresDatabase::Lease PostgresDatabase::borrow(std::string* error)
{
    {
        std::lock_guard lock(m_poolMutex);
        while (!m_idle.empty()) {
            std::unique_ptr<PostgresConnection> connection = std::move(m_idle.back());
            m_idle.pop_back();
            if (connection->healthy())
                return Lease(*this, std::move(connection));
        }
    }
    return Lease(*this, PostgresConnection::open(m_address, error));
}

void PostgresDatabase::giveBack(std::unique_ptr<PostgresConnection> connection)
{
    // A connection the server dropped is not kept for the next request.
    if (!connection->healthy())
        return;
    std::lock_guard lock(m_poolMutex);
    if (m_idle.size() < kIdleConnections)
        m_idle.push_back(std::move(connection));
}

Database::Outcome PostgresDatabase::addAccount(const std::string& name, const StoredSecret& secret,
                                               std::string* error)
{
    Lease db = borrow(error);
    if (!db)
        return Outcome::Failed;
    const std::string publicId = randomHex(8);
    if (publicId.empty()) {
        *error = "the system's random source failed";
        return Outcome::Failed;
    }
    auto insert = db->run("INSERT INTO accounts (name, public_id, salt, hash, iterations, created) "
                          "VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT (name) DO NOTHING",
                          {name, publicId, hexBytes(secret.salt), hexBytes(secret.hash),
                           number(secret.iterations), number(now())});
    if (!insert.ok()) {
        *error = db->failure("cannot store the account");
        return Outcome::Failed;
    }
    return insert.changed() == 0 ? Outcome::Exists : Outcome::Ok;
}

Database::Outcome PostgresDatabase::setAccountSecret(const std::string& name, const StoredSecret& secret,
                                                     std::string* error)
{
    Lease db = borrow(error);
    if (!db)
        return Outcome::Failed;
    auto update = db->run("UPDATE accounts SET salt = $1, hash = $2, iterations = $3 WHERE name = $4",
                          {hexBytes(secret.salt), hexBytes(secret.hash), number(secret.iterations), name});
    if (!update.ok()) {
        *error = db->failure("cannot store the password");
        return Outcome::Failed;
    }
    return update.changed() == 0 ? Outcome::NotFound : Outcome::Ok;
}

Database::Outcome PostgresDatabase::renewAccountSecret(const std::string& name, const StoredSecret& current,
                                                       const StoredSecret& secret, std::string* error)
{
    Lease db = borrow(error);
    if (!db)
        return Outcome::Failed;
    auto update = db->run("UPDATE accounts SET salt = $1, hash = $2, iterations = $3 "
                          "WHERE name = $4 AND salt = $5 AND hash = $6 AND iterations = $7",
                          {hexBytes(secret.salt), hexBytes(secret.hash), number(secret.iterations), name,
                           hexBytes(current.salt), hexBytes(current.hash), number(current.iterations)});
    if (!update.ok()) {
        *error = db->failure("cannot store the password");
        return Outcome::Failed;
    }
    return update.changed() == 0 ? Outcome::NotFound : Outcome::Ok;
}

Database::Outcome PostgresDatabase::findAccount(const std::string& name, Account* out, std::string* error)
{
    Lease db = borrow(error);
    if (!db)
        return Outcome::Failed;
    auto find =
        db->run("SELECT id, name, public_id, salt, hash, iterations FROM accounts WHERE name = $1", {name});
    if (!find.ok()) {
        *error = db->failure("cannot look up the account");
        return Outcome::Failed;
    }
    if (find.rows() == 0)
        return Outcome::NotFound;
    out->id = find.integer(0, 0);
    out->name = find.text(0, 1);
    out->publicId = find.text(0, 2);
    out->secret.salt = find.bytes(0, 3);
    out->secret.hash = find.bytes(0, 4);
    out->secret.iterations = storedIterations(find.integer(0, 5));
    return Outcome::Ok;
}

Database::Outcome PostgresDatabase::deleteAccount(const std::string& name, std::string* error)
{
    Lease db = borrow(error);
    if (!db)
        return Outcome::Failed;
    Transaction tx(*db);
    auto retire = db->run("INSERT INTO retired_calendars (account_id, name, revision) "
                          "SELECT account_id, calendars.name, revision FROM calendars "
                          "JOIN accounts ON accounts.id = calendars.account_id WHERE accounts.name = $1 "
                          "ON CONFLICT (account_id, name) DO UPDATE SET revision = excluded.revision",
                          {name});
    auto remove = db->run("DELETE FROM accounts WHERE name = $1", {name});
    if (!tx || !retire.ok() || !remove.ok()) {
        *error = db->failure("cannot delete the account");
        return Outcome::Failed;
    }
    if (remove.changed() == 0)
        return Outcome::NotFound;
    if (!tx.commit()) {
        *error = db->failure("cannot delete the account");
        return Outcome::Failed;
    }
    return Outcome::Ok;
}

Database::Outcome PostgresDatabase::accounts(std::vector<AccountSummary>* out, std::string* error)
{
    out->clear();
    Lease db = borrow(error);
    if (!db)
        return Outcome::Failed;
    auto list = db->run("SELECT name, public_id, created, "
                        "(SELECT count(*) FROM calendars WHERE account_id = accounts.id), "
                        "(SELECT count(*) FROM pages WHERE account_id = accounts.id) "
                        "FROM accounts ORDER BY name",
                        {});
    if (!list.ok()) {
        *error = db->failure("cannot list the accounts");
        return Outcome::Failed;
    }
    for (int row = 0; row < list.rows(); ++row)
        out->push_back({list.text(row, 0), list.text(row, 1), list.integer(row, 2), list.integer(row, 3),
                        list.integer(row, 4)});
    return Outcome::Ok;
}

Database::Outcome PostgresDatabase::putCalendar(std::int64_t accountId, const std::string& name,
                                                const std::string& ics, std::string* error,
                                                std::int64_t* revision)
{
    Lease db = borrow(error);
    if (!db)
        return Outcome::Failed;
    auto upsert = db->run(
        "INSERT INTO calendars (account_id, name, ics, updated, revision) VALUES ($1, $2, $3, $4, "
        "1 + coalesce((SELECT revision FROM retired_calendars WHERE account_id = $1 AND name = $2), 0)) "
        "ON CONFLICT (account_id, name) DO UPDATE SET ics = excluded.ics, updated = excluded.updated, "
        "revision = calendars.revision + 1 RETURNING revision",
        {number(accountId), name, ics, number(now())});
    if (!upsert.ok() || upsert.rows() != 1) {
        // The account was deleted after the caller found it.
        if (upsert.state() == "23503") {
            *error = "cannot store the calendar: the account no longer exists";
            return Outcome::NotFound;
        }
        *error = db->failure("cannot store the calendar");
        return Outcome::Failed;
    }
    if (revision)
        *revision = upsert.integer(0, 0);
    return Outcome::Ok;
}

Database::Outcome PostgresDatabase::calendarRevision(std::int64_t accountId, const std::string& name,
                                                     std::int64_t* revision, std::string* error)
{
    Lease db = borrow(error);
    if (!db)
        return Outcome::Failed;
    auto find = db->run("SELECT revision FROM calendars WHERE account_id = $1 AND name = $2",
                        {number(accountId), name});
    if (!find.ok()) {
        *error = db->failure("cannot read the calendar");
        return Outcome::Failed;
    }
    if (find.rows() == 0)
        return Outcome::NotFound;
    *revision = find.integer(0, 0);
    return Outcome::Ok;
}

Database::Outcome PostgresDatabase::calendarTextAndRevision(std::int64_t accountId, const std::string& name,
                                                            std::string* text, std::int64_t* revision,
                                                            std::string* error)
{
    Lease db = borrow(error);
    if (!db)
        return Outcome::Failed;
    auto find = db->run("SELECT ics, revision FROM calendars WHERE account_id = $1 AND name = $2",
                        {number(accountId), name});
    if (!find.ok()) {
        *error = db->failure("cannot read the calendar");
        return Outcome::Failed;
    }
    if (find.rows() == 0)
        return Outcome::NotFound;
    *text = find.text(0, 0);
    *revision = find.integer(0, 1);
    return Outcome::Ok;
}

Database::Outcome PostgresDatabase::deleteCalendar(std::int64_t accountId, const std::string& name,
                                                   std::string* error)
{
    Lease db = borrow(error);
    if (!db)
        return Outcome::Failed;
    Transaction tx(*db);
    auto retire =
        db->run("INSERT INTO retired_calendars (account_id, name, revision) "
                "SELECT account_id, name, revision FROM calendars WHERE account_id = $1 AND name = $2 "
                "ON CONFLICT (account_id, name) DO UPDATE SET revision = excluded.revision",
                {number(accountId), name});
    auto remove =
        db->run("DELETE FROM calendars WHERE account_id = $1 AND name = $2", {number(accountId), name});
    if (!tx || !retire.ok() || !remove.ok()) {
        *error = db->failure("cannot delete the calendar");
        return Outcome::Failed;
    }
    if (remove.changed() == 0)
        return Outcome::NotFound;
    if (!tx.commit()) {
        *error = db->failure("cannot delete the calendar");
        return Outcome::Failed;
    }
    return Outcome::Ok;
}

Database::Outcome PostgresDatabase::calendarSummaries(std::int64_t accountId,
                                                      std::vector<CalendarSummary>* out, std::string* error)
{
    out->clear();
    Lease db = borrow(error);
    if (!db)
        return Outcome::Failed;
    auto list =
        db->run("SELECT name, revision, updated, octet_length(ics) FROM calendars WHERE account_id = $1 "
                "ORDER BY name COLLATE \"C\"",
                {number(accountId)});
    if (!list.ok()) {
        *error = db->failure("cannot list the calendars");
        return Outcome::Failed;
    }
    for (int row = 0; row < list.rows(); ++row)
        out->push_back({list.text(row, 0), list.integer(row, 1), list.integer(row, 2), list.integer(row, 3)});
    return Outcome::Ok;
}

Database::Outcome PostgresDatabase::writePage(PostgresConnection& db, std::int64_t accountId,
                                              const std::string& publicId, bool create,
                                              const Params& settings, std::string* storedId,
                                              std::string* error)
{
    Transaction tx(db);
    // One upload of the account's pages at a time, across every instance:
    // two creates of one new page make one page.
    auto locked = db.run("SELECT pg_advisory_xact_lock($1)", {number(accountId)});
    if (!tx || !locked.ok()) {
        *error = db.failure("cannot start a transaction");
        return Outcome::Failed;
    }
    const auto address = settings.find("pageURL");
    const std::string pageURL = address == settings.end() ? std::string() : address->second;
    std::string id = publicId;
    std::string pageId;
    if (create && !pageURL.empty()) {
        auto find = db.run("SELECT id, public_id FROM pages WHERE account_id = $1 AND page_url = $2 "
                           "ORDER BY updated DESC, id DESC LIMIT 1",
                           {number(accountId), pageURL});
        if (!find.ok()) {
            *error = db.failure("cannot look up the page");
            return Outcome::Failed;
        }
        if (find.rows()) {
            pageId = find.text(0, 0);
            id = find.text(0, 1);
        }
    } else if (!create) {
        auto find = db.run("SELECT id FROM pages WHERE public_id = $1 AND account_id = $2",
                           {publicId, number(accountId)});
        if (!find.ok()) {
            *error = db.failure("cannot look up the page");
            return Outcome::Failed;
        }
        if (!find.rows())
            return Outcome::NotFound;
        pageId = find.text(0, 0);
    }
    if (!pageId.empty()) {
        auto touch =
            db.run("UPDATE pages SET updated = $1, page_url = $2, revision = revision + 1 WHERE id = $3",
                   {number(now()), pageURL, pageId});
        if (!touch.ok()) {
            *error = db.failure("cannot store the page");
            return Outcome::Failed;
        }
    } else {
        id = randomHex(12);
        if (id.empty()) {
            *error = "the system's random source failed";
            return Outcome::Failed;
        }
        auto insert =
            db.run("INSERT INTO pages (public_id, account_id, updated, page_url) VALUES ($1, $2, $3, $4) "
                   "RETURNING id",
                   {id, number(accountId), number(now()), pageURL});
        if (!insert.ok() || insert.rows() != 1) {
            *error = db.failure("cannot store the page");
            return Outcome::Failed;
        }
        pageId = insert.text(0, 0);
    }
    auto clear = db.run("DELETE FROM page_settings WHERE page_id = $1", {pageId});
    if (!clear.ok()) {
        *error = db.failure("cannot store the page settings");
        return Outcome::Failed;
    }
    for (const auto& [name, value] : settings) {
        auto insert = db.run("INSERT INTO page_settings (page_id, name, value) VALUES ($1, $2, $3)",
                             {pageId, name, value});
        if (!insert.ok()) {
            *error = db.failure("cannot store the page settings");
            return Outcome::Failed;
        }
    }
    if (!tx.commit()) {
        *error = db.failure("cannot store the page");
        return Outcome::Failed;
    }
    *storedId = id;
    return Outcome::Ok;
}

Database::Outcome PostgresDatabase::createPage(std::int64_t accountId, const Params& settings,
                                               std::string* publicId, std::string* error)
{
    Lease db = borrow(error);
    if (!db)
        return Outcome::Failed;
    return writePage(*db, accountId, std::string(), true, settings, publicId, error);
}

Database::Outcome PostgresDatabase::updatePage(std::int64_t accountId, const std::string& publicId,
                                               const Params& settings, std::string* error)
{
    Lease db = borrow(error);
    if (!db)
        return Outcome::Failed;
    std::string stored;
    return writePage(*db, accountId, publicId, false, settings, &stored, error);
}

Database::Outcome PostgresDatabase::findPage(const std::string& publicId, Page* out, std::string* error)
{
    Lease db = borrow(error);
    if (!db)
        return Outcome::Failed;
    auto find = db->run("SELECT pages.id, pages.account_id, accounts.name, pages.revision FROM pages "
                        "JOIN accounts ON accounts.id = pages.account_id WHERE pages.public_id = $1",
                        {publicId});
    if (!find.ok()) {
        *error = db->failure("cannot look up the page");
        return Outcome::Failed;
    }
    if (!find.rows())
        return Outcome::NotFound;
    out->id = find.integer(0, 0);
    out->accountId = find.integer(0, 1);
    out->accountName = find.text(0, 2);
    out->revision = find.integer(0, 3);
    out->publicId = publicId;
    if (keptSettings(publicId, out->revision, &out->settings))
        return Outcome::Ok;
    // Settings and revision from one statement, so that the kept settings
    // are never those of another revision.
    auto read = db->run("SELECT name, value, (SELECT revision FROM pages WHERE id = $1) FROM page_settings "
                        "WHERE page_id = $1",
                        {number(out->id)});
    if (!read.ok()) {
        *error = db->failure("cannot read the page settings");
        return Outcome::Failed;
    }
    auto settings = std::make_shared<Params>();
    for (int row = 0; row < read.rows(); ++row) {
        settings->emplace(read.text(row, 0), read.text(row, 1));
        out->revision = read.integer(row, 2);
    }
    out->settings = settings;
    keepSettings(publicId, out->revision, std::move(settings));
    return Outcome::Ok;
}

Database::Outcome PostgresDatabase::deletePage(std::int64_t accountId, const std::string& publicId,
                                               std::string* error)
{
    Lease db = borrow(error);
    if (!db)
        return Outcome::Failed;
    auto remove =
        db->run("DELETE FROM pages WHERE public_id = $1 AND account_id = $2", {publicId, number(accountId)});
    if (!remove.ok()) {
        *error = db->failure("cannot delete the page");
        return Outcome::Failed;
    }
    if (remove.changed() == 0)
        return Outcome::NotFound;
    forgetSettings(publicId);
    return Outcome::Ok;
}

Database::Outcome PostgresDatabase::accountPages(std::int64_t accountId, std::vector<PageSummary>* out,
                                                 std::string* error)
{
    out->clear();
    Lease db = borrow(error);
    if (!db)
        return Outcome::Failed;
    auto list =
        db->run("SELECT pages.public_id, pages.updated, "
                "(SELECT value FROM page_settings WHERE page_id = pages.id AND name = 'pageTitle'), "
                "(SELECT value FROM page_settings WHERE page_id = pages.id AND name = 'calendarName'), "
                "pages.page_url FROM pages WHERE pages.account_id = $1 "
                "ORDER BY pages.updated DESC, pages.id DESC",
                {number(accountId)});
    if (!list.ok()) {
        *error = db->failure("cannot list the pages");
        return Outcome::Failed;
    }
    for (int row = 0; row < list.rows(); ++row)
        out->push_back({list.text(row, 0), list.text(row, 2), list.text(row, 3), list.integer(row, 1),
                        list.text(row, 4)});
    return Outcome::Ok;
}

} // namespace tw::refservice
