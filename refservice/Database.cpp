/*
 * Chooses and opens the store behind a location, and holds the parts of the database interface
 * that do not depend on which store it is. Two of the calendar reads are built on broader ones and
 * pass their errors on unchanged. The rest is a bounded in-memory keep of page settings, guarded
 * by its own mutex and matched by revision, so a page changed since is read again.
 */
#include "refservice/Database.h"

#include "refservice/PostgresConnection.h"
#include "refservice/SqlStore.h"
#include "refservice/SqliteConnection.h"

namespace tw::refservice {

namespace {

// Pages whose settings are kept in memory (some 6 KB each); beyond, others
// are read again, which costs a visit to a kept answer several times over:
// room for the pages of some 10,000 accounts.
constexpr std::size_t kKeptPages = 16384;

} // namespace

bool Database::isPostgresAddress(const std::string& location)
{
    // The match is case-sensitive, and a location with neither prefix is opened as SQLite.
    return location.starts_with("postgresql://") || location.starts_with("postgres://");
}

Result<std::unique_ptr<Database>> Database::open(const std::string& location)
{
    StorePool::Connect connect;
    if (isPostgresAddress(location))
        connect = [location] { return openPostgresConnection(location); };
    else
        connect = [location] { return openSqliteConnection(location); };
    // Connecting here reports a bad location at once and lets the tables be made before the store
    // exists. The store takes over this connection along with the function that opens more.
    Result<std::unique_ptr<StoreConnection>> first = connect();
    if (!first)
        return first.error();
    if (Result<void> made = (*first)->makeTables(); !made)
        return made.error();
    return std::unique_ptr<Database>(
        std::make_unique<SqlStore>(std::move(connect), std::move(first).value()));
}

Result<std::vector<std::string>> Database::calendarNames(std::int64_t accountId)
{
    Result<std::vector<CalendarSummary>> summaries = calendarSummaries(accountId);
    if (!summaries)
        return summaries.error();
    std::vector<std::string> names;
    for (const auto& summary : *summaries)
        names.push_back(summary.name);
    return names;
}

Result<std::string> Database::calendarText(std::int64_t accountId, const std::string& name)
{
    Result<CalendarText> found = calendarTextAndRevision(accountId, name);
    if (!found)
        return found.error();
    return std::move(found->text);
}

bool Database::keptSettings(const std::string& publicId, std::int64_t revision,
                            std::shared_ptr<const Params>* out)
{
    std::lock_guard lock(m_keptMutex);
    auto kept = m_kept.find(publicId);
    // Another revision is a miss, and out is then left untouched.
    if (kept == m_kept.end() || kept->second.revision != revision)
        return false;
    *out = kept->second.settings;
    return true;
}

void Database::keepSettings(const std::string& publicId, std::int64_t revision,
                            std::shared_ptr<const Params> settings)
{
    std::lock_guard lock(m_keptMutex);
    // Room is made only for a page not yet kept; updating one evicts nothing. The entry dropped is
    // simply the first in the map, not the least used.
    if (m_kept.size() >= kKeptPages && !m_kept.contains(publicId))
        m_kept.erase(m_kept.begin());
    KeptSettings& kept = m_kept[publicId];
    // A reader that loaded revision 6 before 7 was kept must not put the older settings back.
    if (kept.revision <= revision)
        kept = {revision, std::move(settings)};
}

void Database::forgetSettings(const std::string& publicId)
{
    std::lock_guard lock(m_keptMutex);
    m_kept.erase(publicId);
}

} // namespace tw::refservice
