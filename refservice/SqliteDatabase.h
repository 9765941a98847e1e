#pragma once

#include "refservice/Database.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tw::refservice {

class SqliteConnection;

/// The store in one SQLite file, in WAL mode with full synchronisation. Each
/// thread that asks borrows a connection of its own from a pool, with its
/// statements prepared once and kept, so readers never wait for each other;
/// SQLite itself orders the writers.
class SqliteDatabase final : public Database
{
public:
    static std::unique_ptr<Database> open(const std::string& path, std::string* error);
    ~SqliteDatabase() override;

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
    explicit SqliteDatabase(std::string path);

    /// A pooled connection, handed back when the lease ends.
    class Lease
    {
    public:
        Lease(SqliteDatabase& database, std::unique_ptr<SqliteConnection> connection);
        ~Lease();
        Lease(Lease&&) = default;
        explicit operator bool() const { return m_connection != nullptr; }
        SqliteConnection* operator->() const { return m_connection.get(); }
        SqliteConnection& operator*() const { return *m_connection; }

    private:
        SqliteDatabase* m_database;
        std::unique_ptr<SqliteConnection> m_connection;
    };
    /// A connection for this call: an idle one of the pool or a new one.
    Lease borrow(std::string* error);
    void giveBack(std::unique_ptr<SqliteConnection> connection);

    Outcome writePage(SqliteConnection& db, std::int64_t accountId, const std::string& publicId, bool create,
                      const Params& settings, std::string* storedId, std::string* error);

    std::string m_path;
    std::mutex m_poolMutex;
    std::vector<std::unique_ptr<SqliteConnection>> m_idle;
};

} // namespace tw::refservice
