#include "refservice/StoreQuery.h"

#include <iterator>
#include <string_view>
#include <utility>

namespace tw::refservice {

namespace {

// A statement both dialects run as written, unless `postgres` says otherwise.
struct StatementText
{
    StoreQuery query;
    const char* sqlite;
    const char* postgres = nullptr; // null: the same as `sqlite`
};

constexpr const char* kNotNeeded = "";

constexpr StatementText kStatements[] = {
    // Fails on neither store when the name is taken: no row is added, and the caller sees none changed.
    {StoreQuery::AddAccount, "INSERT INTO accounts (name, public_id, salt, hash, iterations, created) "
                             "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT (name) DO NOTHING"},
    {StoreQuery::SetAccountSecret,
     "UPDATE accounts SET salt = ?1, hash = ?2, iterations = ?3 WHERE name = ?4"},
    {StoreQuery::RenewAccountSecret, "UPDATE accounts SET salt = ?1, hash = ?2, iterations = ?3 "
                                     "WHERE name = ?4 AND salt = ?5 AND hash = ?6 AND iterations = ?7"},
    {StoreQuery::FindAccount,
     "SELECT id, name, public_id, salt, hash, iterations FROM accounts WHERE name = ?1"},
    // The calendars' revisions are kept, so that an account made later with
    // the same row never finds its calendar's revision taken.
    {StoreQuery::RetireAccountCalendars,
     "INSERT INTO retired_calendars (account_id, name, revision) "
     "SELECT account_id, calendars.name, revision FROM calendars "
     "JOIN accounts ON accounts.id = calendars.account_id WHERE accounts.name = ?1 "
     "ON CONFLICT (account_id, name) DO UPDATE SET revision = excluded.revision"},
    {StoreQuery::DeleteAccount, "DELETE FROM accounts WHERE name = ?1"},
    {StoreQuery::ListAccounts, "SELECT name, public_id, created, "
                               "(SELECT count(*) FROM calendars WHERE account_id = accounts.id), "
                               "(SELECT count(*) FROM pages WHERE account_id = accounts.id) "
                               "FROM accounts ORDER BY name"},
    // A calendar stored again after it was deleted goes on from its retired revision.
    {StoreQuery::PutCalendar,
     "INSERT INTO calendars (account_id, name, ics, updated, revision) VALUES (?1, ?2, ?3, ?4, "
     "1 + coalesce((SELECT revision FROM retired_calendars WHERE account_id = ?1 AND name = ?2), 0)) "
     "ON CONFLICT (account_id, name) DO UPDATE SET ics = excluded.ics, updated = excluded.updated, "
     "revision = calendars.revision + 1 RETURNING revision"},
    // Every visit reads it: from the index of revisions alone, not from the
    // row, where the revision follows the text's many overflow pages. SQLite
    // would take the unique key's index and read the row.
    {StoreQuery::CalendarRevision,
     "SELECT revision FROM calendars INDEXED BY calendar_revisions WHERE account_id = ?1 AND name = ?2",
     "SELECT revision FROM calendars WHERE account_id = ?1 AND name = ?2"},
    {StoreQuery::CalendarTextAndRevision,
     "SELECT ics, revision FROM calendars WHERE account_id = ?1 AND name = ?2"},
    {StoreQuery::RetireCalendar,
     "INSERT INTO retired_calendars (account_id, name, revision) "
     "SELECT account_id, name, revision FROM calendars WHERE account_id = ?1 AND name = ?2 "
     "ON CONFLICT (account_id, name) DO UPDATE SET revision = excluded.revision"},
    {StoreQuery::DeleteCalendar, "DELETE FROM calendars WHERE account_id = ?1 AND name = ?2"},
    // Names in byte order on both: PostgreSQL would otherwise sort by the database's locale.
    {StoreQuery::ListCalendars,
     "SELECT name, revision, updated, length(CAST(ics AS BLOB)) FROM calendars "
     "WHERE account_id = ?1 ORDER BY name",
     "SELECT name, revision, updated, octet_length(ics) FROM calendars WHERE account_id = ?1 "
     "ORDER BY name COLLATE \"C\""},
    // One upload of the account's pages at a time, across every instance, so
    // that two creates of one new page make one page. SQLite's write
    // transactions are one at a time already.
    {StoreQuery::LockAccountPages, kNotNeeded, "SELECT pg_advisory_xact_lock(?1)"},
    {StoreQuery::FindPageById, "SELECT id FROM pages WHERE public_id = ?1 AND account_id = ?2"},
    // The newest page at the address, when older services left several.
    {StoreQuery::FindPageByAddress, "SELECT id, public_id FROM pages WHERE account_id = ?1 AND page_url = ?2 "
                                    "ORDER BY updated DESC, id DESC LIMIT 1"},
    {StoreQuery::TouchPage,
     "UPDATE pages SET updated = ?1, page_url = ?2, revision = revision + 1 WHERE id = ?3"},
    {StoreQuery::InsertPage,
     "INSERT INTO pages (public_id, account_id, updated, page_url) VALUES (?1, ?2, ?3, ?4) RETURNING id"},
    {StoreQuery::ClearPageSettings, "DELETE FROM page_settings WHERE page_id = ?1"},
    {StoreQuery::InsertPageSetting, "INSERT INTO page_settings (page_id, name, value) VALUES (?1, ?2, ?3)"},
    // Without the account's row: a page goes with its account (ON DELETE
    // CASCADE), and reading the accounts as well made every visit's lookup
    // span twice the pages of the store.
    {StoreQuery::FindPage, "SELECT id, account_id, revision FROM pages WHERE public_id = ?1"},
    // Settings and revision from one statement, so that the kept settings
    // are never those of another revision.
    {StoreQuery::ReadPageSettings,
     "SELECT name, value, (SELECT revision FROM pages WHERE id = ?1) FROM page_settings WHERE page_id = ?1"},
    {StoreQuery::DeletePage, "DELETE FROM pages WHERE public_id = ?1 AND account_id = ?2"},
    {StoreQuery::ListPages,
     "SELECT pages.public_id, pages.updated, "
     "(SELECT value FROM page_settings WHERE page_id = pages.id AND name = 'pageTitle'), "
     "(SELECT value FROM page_settings WHERE page_id = pages.id AND name = 'calendarName'), "
     "pages.page_url FROM pages WHERE pages.account_id = ?1 ORDER BY pages.updated DESC, pages.id DESC"},
};

constexpr bool inQueryOrder()
{
    if (std::size(kStatements) != kStoreQueries)
        return false;
    for (int i = 0; i < kStoreQueries; ++i)
        if (static_cast<int>(kStatements[i].query) != i)
            return false;
    return true;
}
static_assert(inQueryOrder(), "one row for each query, in the order of StoreQuery");

// The tables, with {key}, {bytes} and {integer} for the types each dialect
// spells its own way.
const char* const kTables = R"sql(
CREATE TABLE IF NOT EXISTS accounts (
    id {key} PRIMARY KEY,
    name TEXT NOT NULL UNIQUE,
    public_id TEXT NOT NULL UNIQUE,
    salt {bytes} NOT NULL,
    hash {bytes} NOT NULL,
    created {integer} NOT NULL,
    iterations {integer} NOT NULL DEFAULT 20000
);
CREATE TABLE IF NOT EXISTS calendars (
    account_id {integer} NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    ics TEXT NOT NULL,
    updated {integer} NOT NULL,
    revision {integer} NOT NULL DEFAULT 1,
    PRIMARY KEY (account_id, name)
);
CREATE TABLE IF NOT EXISTS retired_calendars (
    account_id {integer} NOT NULL,
    name TEXT NOT NULL,
    revision {integer} NOT NULL,
    PRIMARY KEY (account_id, name)
);
CREATE TABLE IF NOT EXISTS pages (
    id {key} PRIMARY KEY,
    public_id TEXT NOT NULL UNIQUE,
    account_id {integer} NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    updated {integer} NOT NULL,
    page_url TEXT NOT NULL DEFAULT '',
    revision {integer} NOT NULL DEFAULT 1
);
CREATE TABLE IF NOT EXISTS page_settings (
    page_id {integer} NOT NULL REFERENCES pages(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    value TEXT NOT NULL,
    PRIMARY KEY (page_id, name)
);
)sql";

// The types of the tables' columns in each dialect. SQLite's INTEGER
// PRIMARY KEY is the row's own number; PostgreSQL counts with a sequence.
struct ColumnTypes
{
    const char* key;
    const char* bytes;
    const char* integer;
};
constexpr ColumnTypes kSqliteTypes{"INTEGER", "BLOB", "INTEGER"};
constexpr ColumnTypes kPostgresTypes{"BIGSERIAL", "BYTEA", "BIGINT"};

} // namespace

const char* const kIndexesText =
    "CREATE INDEX IF NOT EXISTS pages_by_address ON pages (account_id, page_url);"
    "CREATE INDEX IF NOT EXISTS calendar_revisions ON calendars (account_id, name, revision)";

std::string tablesText(SqlDialect dialect)
{
    const ColumnTypes& types = dialect == SqlDialect::Postgres ? kPostgresTypes : kSqliteTypes;
    const std::pair<std::string_view, const char*> names[] = {
        {"{key}", types.key}, {"{bytes}", types.bytes}, {"{integer}", types.integer}};
    std::string text = kTables;
    for (const auto& [name, type] : names)
        for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at))
            text.replace(at, name.size(), type);
    return text;
}

const char* statementText(StoreQuery query, SqlDialect dialect)
{
    const StatementText& row = kStatements[static_cast<int>(query)];
    return dialect == SqlDialect::Postgres && row.postgres ? row.postgres : row.sqlite;
}

} // namespace tw::refservice
