#pragma once

#include "refservice/Database.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tw::refservice {

class PostgresConnection;

/// The store in a PostgreSQL database, which several instances of the
/// service (on several machines) share: the same tables as the SQLite store.
/// Each thread that asks borrows a connection of its own from a pool, with
/// its statements prepared once per connection and kept. Uploads of one
/// account's pages are ordered by a lock of the account, so that two
/// instances given the same new page at once make one page.
class PostgresDatabase final : public Database
{
public:
    static std::unique_ptr<Database> open(const std::string& address, std::string* error);
    ~PostgresDatabase() override;

    /// The address with any password left out, for messages.
    static std::string printable(const std::string& address);

    Outcome addAccount(const std::string& name, const StoredSecret& secret, std::string* error) override;
    Outcome setAccountSecret(const std::string& name, const StoredSecret& secret,
                             std::string* error) override;
    Outcome renewAccountSecret(const std::string& name, const StoredSecret& current,
                               const StoredSecret& secret, std::string* error) override;
    Outcome findAccount(const std::string& name, Account* out, std::string* error) override;
    Outcome deleteAccount(const std::string& name, std::string* error) override;
    Outcome accounts(std::vector<AccountSummary>* out, std::string* error) override;
    Outcome putCalendar(std::int64_t accountId, const std::string& name, const std::string& ics,
                        std::string* error) override;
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
    explicit PostgresDatabase(std::string address);

    class Lease
    {
    public:
        Lease(PostgresDatabase& database, std::unique_ptr<PostgresConnection> connection);
        ~Lease();
        Lease(Lease&&) = default;
        explicit operator bool() const { return m_connection != nullptr; }
        PostgresConnection* operator->() const { return m_connection.get(); }
        PostgresConnection& operator*() const { return *m_connection; }

    private:
        PostgresDatabase* m_database;
        std::unique_ptr<PostgresConnection> m_connection;
    };
    Lease borrow(std::string* error);
    void giveBack(std::unique_ptr<PostgresConnection> connection);

    Outcome writePage(PostgresConnection& db, std::int64_t accountId, const std::string& publicId,
                      bool create, const Params& settings, std::string* storedId, std::string* error);

    std::string m_address;
    std::mutex m_poolMutex;
    std::vector<std::unique_ptr<PostgresConnection>> m_idle;
};

} // namespace tw::refservice
