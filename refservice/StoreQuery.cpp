#include "refservice/StoreQuery.h"

#include <iterator>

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
    {StoreQuery::CalendarRevision, "SELECT revision FROM calendars WHERE account_id = ?1 AND name = ?2"},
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
    {StoreQuery::FindPage, "SELECT pages.id, pages.account_id, accounts.name, pages.revision FROM pages "
                           "JOIN accounts ON accounts.id = pages.account_id WHERE pages.public_id = ?1"},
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

} // namespace

const char* statementText(StoreQuery query, SqlDialect dialect)
{
    const StatementText& row = kStatements[static_cast<int>(query)];
    return dialect == SqlDialect::Postgres && row.postgres ? row.postgres : row.sqlite;
}

} // namespace tw::refservice
