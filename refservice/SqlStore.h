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

    Outcome addAccount(const std::string& name, const StoredSecret& secret, std::string* error) override;
    Outcome setAccountSecret(const std::string& name, const StoredSecret& secret,
                             std::string* error) override;
    Outcome renewAccountSecret(const std::string& name, const StoredSecret& current,
                               const StoredSecret& secret, std::string* error) override;
    Outcome findAccount(const std::string& name, Account* out, std::string* error) override;
    Outcome deleteAccount(const std::string& name, std::string* error) override;
    Outcome accounts(std::vector<AccountSummary>* out, std::string* error) override;
    Outcome putCalendar(std::int64_t accountId, const std::string& name, const std::string& ics,
                        std::string* error, std::int64_t* revision = nullptr) override;
    Outcome calendarRevision(std::int64_t accountId, const std::string& name, std::int64_t* revision,
                             std::string* error) override;
    Outcome calendarTextAndRevision(std::int64_t accountId, const std::string& name, std::string* text,
                                    std::int64_t* revision, std::string* error) override;
    Outcome deleteCalendar(std::int64_t accountId, const std::string& name, std::string* error) override;
    Outcome calendarSummaries(std::int64_t accountId, std::vector<CalendarSummary>* out,
                              std::string* error) override;
    Outcome createPage(std::int64_t accountId, const Params& settings, std::string* publicId,
                       std::string* error) override;
    Outcome updatePage(std::int64_t accountId, const std::string& publicId, const Params& settings,
                       std::string* error) override;
    Outcome findPage(const std::string& publicId, Page* out, std::string* error) override;
    Outcome deletePage(std::int64_t accountId, const std::string& publicId, std::string* error) override;
    Outcome accountPages(std::int64_t accountId, std::vector<PageSummary>* out, std::string* error) override;

private:
    /// Stores a page's settings: the page `publicId` of the account, or on a
    /// create the account's page at the same address or a new one. The
    /// identifier stored under.
    Result<std::string> writePage(std::int64_t accountId, const std::string& publicId, bool create,
                                  const Params& settings);

    StorePool m_pool;
};

} // namespace tw::refservice
