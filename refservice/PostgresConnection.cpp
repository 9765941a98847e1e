#include "refservice/PostgresConnection.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <vector>

namespace tw::refservice {

namespace {

// Columns added since the first version, with what older rows get: the
// hashes stored before their count was were made with kFirstHashIterations.
const char* const kAddedColumns =
    "ALTER TABLE accounts ADD COLUMN IF NOT EXISTS iterations BIGINT NOT NULL DEFAULT 20000";

// The advisory lock that instances starting together take to make the tables once.
constexpr const char* kTablesLock = "SELECT pg_advisory_lock(7406)";
constexpr const char* kTablesUnlock = "SELECT pg_advisory_unlock(7406)";

std::string hexBytes(std::string_view bytes)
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

// The table's ?1, ?2, ... as PostgreSQL writes them: $1, $2, ...
std::string withDollarParameters(const char* sql)
{
    std::string out = sql;
    for (std::size_t at = out.find('?'); at != std::string::npos; at = out.find('?', at + 1))
        if (at + 1 < out.size() && out[at + 1] >= '0' && out[at + 1] <= '9')
            out[at] = '$';
    return out;
}

// libpq's message for the connection, without its closing line break.
std::string lastMessage(PGconn* conn)
{
    std::string message = PQerrorMessage(conn);
    while (!message.empty() && message.back() == '\n')
        message.pop_back();
    return message;
}

bool succeeded(PGresult* result)
{
    const ExecStatusType status = PQresultStatus(result);
    return result && (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK);
}

/// A statement of one connection, prepared on the server at its first use
/// and kept there under its own name. Parameters go as text.
class PostgresStatement final : public StoreStatement
{
public:
    PostgresStatement(PGconn* conn, std::string name, const char* sql)
        : m_conn(conn), m_name(std::move(name)), m_sql(withDollarParameters(sql))
    {
    }
    ~PostgresStatement() override { PQclear(m_result); }
    PostgresStatement(const PostgresStatement&) = delete;
    PostgresStatement& operator=(const PostgresStatement&) = delete;

    void bind(int index, std::string_view text) override { parameter(index).assign(text); }
    void bindBytes(int index, std::string_view bytes) override { parameter(index) = hexBytes(bytes); }
    void bind(int index, std::int64_t value) override { parameter(index) = std::to_string(value); }

    Result<bool> step() override
    {
        if (m_sql.empty())
            return false;
        if (!m_result) {
            if (!m_prepared) {
                PGresult* prepared = PQprepare(m_conn, m_name.c_str(), m_sql.c_str(), 0, nullptr);
                m_prepared = succeeded(prepared);
                PQclear(prepared);
                if (!m_prepared)
                    return Error{ErrorCode::StoreFailed, lastMessage(m_conn)};
            }
            std::vector<const char*> values;
            std::vector<int> lengths;
            for (const std::string& value : m_parameters) {
                values.push_back(value.data());
                lengths.push_back(static_cast<int>(value.size()));
            }
            m_result = PQexecPrepared(m_conn, m_name.c_str(), static_cast<int>(values.size()), values.data(),
                                      lengths.data(), nullptr, 0);
            if (!succeeded(m_result)) {
                // 23503: a row the write refers to was deleted by another
                // connection since, such as the account of an arriving calendar.
                const char* state = m_result ? PQresultErrorField(m_result, PG_DIAG_SQLSTATE) : nullptr;
                if (state && std::string_view(state) == "23503")
                    return Error{ErrorCode::NotFound, "a row it refers to no longer exists"};
                return Error{ErrorCode::StoreFailed, lastMessage(m_conn)};
            }
            m_row = -1;
        }
        return ++m_row < PQntuples(m_result);
    }
    std::int64_t integer(int column) const override
    {
        return std::atoll(PQgetvalue(m_result, m_row, column));
    }
    std::string text(int column) const override
    {
        return std::string(PQgetvalue(m_result, m_row, column),
                           static_cast<std::size_t>(PQgetlength(m_result, m_row, column)));
    }
    std::string bytes(int column) const override { return unhexBytes(PQgetvalue(m_result, m_row, column)); }
    std::int64_t changes() const override { return std::atoll(PQcmdTuples(m_result)); }

    void reset() override
    {
        PQclear(m_result);
        m_result = nullptr;
        m_parameters.clear();
    }

private:
    std::string& parameter(int index)
    {
        if (m_parameters.size() < static_cast<std::size_t>(index))
            m_parameters.resize(static_cast<std::size_t>(index));
        return m_parameters[static_cast<std::size_t>(index) - 1];
    }

    PGconn* m_conn;
    std::string m_name;
    std::string m_sql;
    bool m_prepared = false;
    std::vector<std::string> m_parameters;
    PGresult* m_result = nullptr;
    int m_row = -1;
};

/// One connection with its statements, one for each query.
class PostgresConnection final : public StoreConnection
{
public:
    // Each statement is kept on the server under a name of its own.
    explicit PostgresConnection(PGconn* conn)
        : m_conn(conn), m_statements(makeStatements(SqlDialect::Postgres, [conn](int query, const char* sql) {
              return std::make_unique<PostgresStatement>(conn, "s" + std::to_string(query), sql);
          }))
    {
    }
    ~PostgresConnection() override
    {
        m_statements.clear();
        PQfinish(m_conn);
    }
    PostgresConnection(const PostgresConnection&) = delete;
    PostgresConnection& operator=(const PostgresConnection&) = delete;

    Result<void> makeTables() override
    {
        // Instances starting together make the tables once.
        const Result<void> locked = exec(kTablesLock);
        Result<void> made = locked ? exec(tablesText(SqlDialect::Postgres).c_str()) : locked;
        if (made)
            made = exec(kAddedColumns);
        if (made)
            made = exec(kIndexesText);
        if (locked)
            (void)exec(kTablesUnlock);
        if (!made)
            return Error{ErrorCode::StoreFailed, "database error: " + made.error().message};
        return made;
    }

    StoreStatement& statement(StoreQuery query) override { return *m_statements[static_cast<int>(query)]; }

    Result<void> begin() override { return exec("BEGIN"); }
    Result<void> commit() override { return exec("COMMIT"); }
    void rollback() override { (void)exec("ROLLBACK"); }

    bool healthy() const override { return PQstatus(m_conn) == CONNECTION_OK; }

private:
    Result<void> exec(const char* sql)
    {
        PGresult* result = PQexec(m_conn, sql);
        const bool done = succeeded(result);
        PQclear(result);
        if (!done)
            return Error{ErrorCode::StoreFailed, lastMessage(m_conn)};
        return {};
    }

    PGconn* m_conn;
    std::vector<std::unique_ptr<PostgresStatement>> m_statements;
};

} // namespace

Result<std::unique_ptr<StoreConnection>> openPostgresConnection(const std::string& address)
{
    PGconn* conn = PQconnectdb(address.c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        Error error{ErrorCode::StoreFailed, "cannot connect to the database " +
                                                printablePostgresAddress(address) + ": " + lastMessage(conn)};
        PQfinish(conn);
        return error;
    }
    return std::unique_ptr<StoreConnection>(std::make_unique<PostgresConnection>(conn));
}

std::string printablePostgresAddress(const std::string& address)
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

} // namespace tw::refservice
