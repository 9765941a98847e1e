#pragma once

#include "refservice/Database.h"
#include "refservice/StorePool.h"

#include <memory>
#include <string>
#include <vector>

namespace tw::refservice {

class StoreConnection;

/// The store on an SQL database, written once for every dialect: the
/// statements come from the connections (SQLite or PostgreSQL), the
/// revisions, the credential upgrade, the pages' stable identity and the
/// deletes are decided here.
class SqlStore final : public Database
{
public:
    /// `first` has made the tables; `connect` makes the others.
    SqlStore(StorePool::Connect connect, std::unique_ptr<StoreConnection> first);

    Result<void> addAccount(const std::string& name, const StoredSecret& secret) override;
    Result<void> setAccountSecret(const std::string& name, const StoredSecret& secret) override;
    Result<void> renewAccountSecret(const std::string& name, const StoredSecret& current,
                                    const StoredSecret& secret) override;
    Result<Account> findAccount(const std::string& name) override;
    Result<void> deleteAccount(const std::string& name) override;
    Result<std::vector<AccountSummary>> accounts() override;
    Result<std::int64_t> putCalendar(std::int64_t accountId, const std::string& name,
                                     const std::string& ics) override;
    Result<std::int64_t> calendarRevision(std::int64_t accountId, const std::string& name) override;
    Result<CalendarText> calendarTextAndRevision(std::int64_t accountId, const std::string& name) override;
    Result<void> deleteCalendar(std::int64_t accountId, const std::string& name) override;
    Result<std::vector<CalendarSummary>> calendarSummaries(std::int64_t accountId) override;
    Result<std::string> createPage(std::int64_t accountId, const Params& settings) override;
    Result<void> updatePage(std::int64_t accountId, const std::string& publicId,
                            const Params& settings) override;
    Result<Page> findPage(const std::string& publicId) override;
    Result<void> deletePage(std::int64_t accountId, const std::string& publicId) override;
    Result<std::vector<PageSummary>> accountPages(std::int64_t accountId) override;

private:
    /// Stores a page's settings: the page `publicId` of the account, or on a
    /// create the account's page at the same address or a new one. The
    /// identifier stored under.
    Result<std::string> writePage(std::int64_t accountId, const std::string& publicId, bool create,
                                  const Params& settings);

    StorePool m_pool;
};

} // namespace tw::refservice
