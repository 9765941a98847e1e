#pragma once

#include "protocol/Result.h"
#include "refservice/Crypto.h"
#include "refservice/Text.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tw::refservice {

/// An account as stored: its public identifier and its salted credential hash
/// with the hash's iteration count.
struct Account
{
    std::int64_t id = 0;
    std::string name;
    std::string publicId;
    StoredSecret secret;
};

/// A calendar page as stored: the owner and the last uploaded settings, with
/// the revision they were stored as (one more at each upload). The settings
/// of a revision never change, so every request for the page shares one copy.
struct Page
{
    std::int64_t id = 0;
    std::string publicId;
    std::int64_t accountId = 0;
    std::int64_t revision = 0;
    std::shared_ptr<const Params> settings = noSettings();

    static const std::shared_ptr<const Params>& noSettings()
    {
        static const std::shared_ptr<const Params> none = std::make_shared<const Params>();
        return none;
    }
};

/// The service's store: accounts, calendars (the published iCalendar text)
/// and pages. Every write is one transaction, committed durably before it
/// is answered, so an acknowledged write survives a killed process. Safe to
/// use from many threads at once. Two stores keep the same tables: SQLite in
/// the data folder (one machine), and PostgreSQL, which several instances of
/// the service on several machines can share.
class Database
{
public:
    /// The store at `location`: a "postgresql://" (or "postgres://") address,
    /// otherwise the path of an SQLite file.
    static Result<std::unique_ptr<Database>> open(const std::string& location);
    static bool isPostgresAddress(const std::string& location);
    virtual ~Database() = default;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Failures are ErrorCode::StoreFailed with the store's reason; the codes
    // the callers decide on are named at each operation.

    /// Exists when the name is taken.
    virtual Result<void> addAccount(const std::string& name, const StoredSecret& secret) = 0;
    /// NotFound when there is no such account.
    virtual Result<void> setAccountSecret(const std::string& name, const StoredSecret& secret) = 0;
    /// Replaces the account's secret with `secret` only while the stored one
    /// is still `current`, so that a hash remade after a good check never
    /// undoes a password change made meanwhile; NotFound when the account is
    /// gone or its secret is another by now.
    virtual Result<void> renewAccountSecret(const std::string& name, const StoredSecret& current,
                                            const StoredSecret& secret) = 0;
    virtual Result<Account> findAccount(const std::string& name) = 0;
    /// Removes the account with its calendars and pages.
    virtual Result<void> deleteAccount(const std::string& name) = 0;

    struct AccountSummary
    {
        std::string name;
        std::string publicId;
        std::int64_t created = 0;
        std::int64_t calendars = 0;
        std::int64_t pages = 0;
    };
    virtual Result<std::vector<AccountSummary>> accounts() = 0;

    /// Stores (or replaces) a calendar's iCalendar text: the revision it was
    /// stored under.
    virtual Result<std::int64_t> putCalendar(std::int64_t accountId, const std::string& name,
                                             const std::string& ics) = 0;
    /// The calendar's revision: 1 when first stored, one more at each
    /// replacement; a calendar stored again after it was deleted goes on
    /// counting, so a revision never names two different texts.
    virtual Result<std::int64_t> calendarRevision(std::int64_t accountId, const std::string& name) = 0;
    struct CalendarText
    {
        std::string text;
        std::int64_t revision = 0;
    };
    virtual Result<CalendarText> calendarTextAndRevision(std::int64_t accountId, const std::string& name) = 0;
    Result<std::vector<std::string>> calendarNames(std::int64_t accountId);
    Result<std::string> calendarText(std::int64_t accountId, const std::string& name);
    virtual Result<void> deleteCalendar(std::int64_t accountId, const std::string& name) = 0;

    struct CalendarSummary
    {
        std::string name;
        std::int64_t revision = 0;
        std::int64_t updated = 0;
        std::int64_t bytes = 0;
    };
    virtual Result<std::vector<CalendarSummary>> calendarSummaries(std::int64_t accountId) = 0;

    /// Stores the settings of a "create": a page of the account with the same
    /// page address (`pageURL`) keeps its identifier, and so its feeds, and
    /// takes the new settings; otherwise a page with a fresh identifier is
    /// made. The page's identifier.
    virtual Result<std::string> createPage(std::int64_t accountId, const Params& settings) = 0;
    /// Replaces the settings of a page the account owns; NotFound otherwise.
    virtual Result<void> updatePage(std::int64_t accountId, const std::string& publicId,
                                    const Params& settings) = 0;
    /// The page with its settings, read from the store only when its
    /// revision changed since they were last read.
    virtual Result<Page> findPage(const std::string& publicId) = 0;
    virtual Result<void> deletePage(std::int64_t accountId, const std::string& publicId) = 0;

    /// The account's pages, newest upload first: identifier, title, address and calendar.
    struct PageSummary
    {
        std::string publicId;
        std::string title;
        std::string calendarName;
        std::int64_t updated = 0;
        std::string pageURL;
    };
    virtual Result<std::vector<PageSummary>> accountPages(std::int64_t accountId) = 0;

protected:
    Database() = default;

    /// The kept settings of a page at `revision`, or false.
    bool keptSettings(const std::string& publicId, std::int64_t revision, std::shared_ptr<const Params>* out);
    void keepSettings(const std::string& publicId, std::int64_t revision,
                      std::shared_ptr<const Params> settings);
    void forgetSettings(const std::string& publicId);

private:
    // Settings of the pages asked for, by public identifier, with their revision.
    struct KeptSettings
    {
        std::int64_t revision = 0;
        std::shared_ptr<const Params> settings;
    };
    std::mutex m_keptMutex;
    // Looked up at every visit: hashed, as an ordered map compared a dozen
    // page identifiers for each lookup among thousands of pages.
    std::unordered_map<std::string, KeptSettings> m_kept;
};

} // namespace tw::refservice
