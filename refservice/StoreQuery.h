#pragma once

#include <string>
#include <vector>

namespace tw::refservice {

/// Every statement the store runs, by what it does. The text of each, in
/// each SQL dialect, is in one table (StoreQuery.cpp).
enum class StoreQuery {
    AddAccount,
    SetAccountSecret,
    RenewAccountSecret,
    FindAccount,
    RetireAccountCalendars,
    DeleteAccount,
    ListAccounts,
    PutCalendar,
    CalendarRevision,
    CalendarTextAndRevision,
    RetireCalendar,
    DeleteCalendar,
    ListCalendars,
    LockAccountPages,
    FindPageById,
    FindPageByAddress,
    TouchPage,
    InsertPage,
    ClearPageSettings,
    InsertPageSetting,
    FindPage,
    ReadPageSettings,
    DeletePage,
    ListPages,
};
inline constexpr int kStoreQueries = static_cast<int>(StoreQuery::ListPages) + 1;

enum class SqlDialect { Sqlite, Postgres };

/// The statement's text in `dialect`, its parameters written ?1, ?2, ...;
/// empty where the dialect needs no statement for it.
const char* statementText(StoreQuery query, SqlDialect dialect);

/// The tables the store keeps, as `dialect` writes their types; made only
/// where they are not there yet.
std::string tablesText(SqlDialect dialect);

/// The indexes, made once the tables have every column.
extern const char* const kIndexesText;

/// A connection's statements, `make(index, text)` for each query in the
/// order of StoreQuery, so that a query's number finds its statement.
template <class Make> auto makeStatements(SqlDialect dialect, const Make& make)
{
    std::vector<decltype(make(0, ""))> statements;
    statements.reserve(kStoreQueries);
    for (int query = 0; query < kStoreQueries; ++query)
        statements.push_back(make(query, statementText(static_cast<StoreQuery>(query), dialect)));
    return statements;
}

} // namespace tw::refservice
