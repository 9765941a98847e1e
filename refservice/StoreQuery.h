#pragma once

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

} // namespace tw::refservice
