#pragma once

#include "refservice/Crypto.h"
#include "refservice/Text.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace tw::refservice {

/// An account as stored: its public identifier and its salted credential hash.
struct Account
{
    std::int64_t id = 0;
    std::string name;
    std::string publicId;
    StoredSecret secret;
};

/// A calendar page as stored: the owner and the last uploaded settings.
struct Page
{
    std::int64_t id = 0;
    std::string publicId;
    std::int64_t accountId = 0;
    std::string accountName;
    Params settings;
};

/// The service's one SQLite database: accounts, calendars (the published
/// iCalendar text) and pages. Every write runs in its own transaction in WAL
/// mode with full synchronisation, so an answered write survives a killed
/// process. All statements are prepared with bound parameters. Safe to use
/// from several threads (one connection behind a mutex).
class Database
{
public:
    enum class Outcome { Ok, NotFound, Exists, Failed };

    static std::unique_ptr<Database> open(const std::string& path, std::string* error);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    Outcome addAccount(const std::string& name, const StoredSecret& secret, std::string* error);
    Outcome setAccountSecret(const std::string& name, const StoredSecret& secret, std::string* error);
    Outcome findAccount(const std::string& name, Account* out, std::string* error);

    /// Stores (or replaces) a calendar's iCalendar text.
    Outcome putCalendar(std::int64_t accountId, const std::string& name, const std::string& ics,
                        std::string* error);
    /// The calendar's revision: 1 when first stored, one more at each replacement.
    Outcome calendarRevision(std::int64_t accountId, const std::string& name, std::int64_t* revision,
                             std::string* error);
    Outcome calendarTextAndRevision(std::int64_t accountId, const std::string& name, std::string* text,
                                    std::int64_t* revision, std::string* error);
    Outcome calendarNames(std::int64_t accountId, std::vector<std::string>* out, std::string* error);
    Outcome calendarText(std::int64_t accountId, const std::string& name, std::string* out,
                         std::string* error);

    /// Creates a page with a fresh public identifier, written to `publicId`.
    Outcome createPage(std::int64_t accountId, const Params& settings, std::string* publicId,
                       std::string* error);
    /// Replaces the settings of a page the account owns; NotFound otherwise.
    Outcome updatePage(std::int64_t accountId, const std::string& publicId, const Params& settings,
                       std::string* error);
    Outcome findPage(const std::string& publicId, Page* out, std::string* error);

    /// The account's pages, newest update first: identifier, title and calendar.
    struct PageSummary
    {
        std::string publicId;
        std::string title;
        std::string calendarName;
        std::int64_t updated = 0;
    };
    Outcome accountPages(std::int64_t accountId, std::vector<PageSummary>* out, std::string* error);

private:
    explicit Database(sqlite3* db);
    bool exec(const char* sql, std::string* error);
    bool addRevisions(std::string* error);
    bool writeSettings(std::int64_t pageId, const Params& settings, std::string* error);

    sqlite3* m_db;
    std::mutex m_mutex;
};

} // namespace tw::refservice
