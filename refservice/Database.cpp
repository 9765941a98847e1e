#include "refservice/Database.h"

#include "refservice/PostgresConnection.h"
#include "refservice/SqlStore.h"
#include "refservice/SqliteConnection.h"

namespace tw::refservice {

namespace {

// Pages whose settings are kept in memory; beyond, others are read again.
constexpr std::size_t kKeptPages = 4096;

} // namespace

bool Database::isPostgresAddress(const std::string& location)
{
    return location.starts_with("postgresql://") || location.starts_with("postgres://");
}

std::unique_ptr<Database> Database::open(const std::string& location, std::string* error)
{
    StorePool::Connect connect;
    if (isPostgresAddress(location))
        connect = [location] { return openPostgresConnection(location); };
    else
        connect = [location] { return openSqliteConnection(location); };
    Result<std::unique_ptr<StoreConnection>> first = connect();
    Result<void> made = first ? (*first)->makeTables() : Result<void>(first.error());
    if (!made) {
        *error = made.error().message;
        return nullptr;
    }
    return std::make_unique<SqlStore>(std::move(connect), std::move(first).value());
}

Database::Outcome Database::calendarNames(std::int64_t accountId, std::vector<std::string>* out,
                                          std::string* error)
{
    out->clear();
    std::vector<CalendarSummary> summaries;
    const Outcome listed = calendarSummaries(accountId, &summaries, error);
    for (const auto& summary : summaries)
        out->push_back(summary.name);
    return listed;
}

Database::Outcome Database::calendarText(std::int64_t accountId, const std::string& name, std::string* out,
                                         std::string* error)
{
    std::int64_t revision = 0;
    return calendarTextAndRevision(accountId, name, out, &revision, error);
}

bool Database::keptSettings(const std::string& publicId, std::int64_t revision,
                            std::shared_ptr<const Params>* out)
{
    std::lock_guard lock(m_keptMutex);
    auto kept = m_kept.find(publicId);
    if (kept == m_kept.end() || kept->second.revision != revision)
        return false;
    *out = kept->second.settings;
    return true;
}

void Database::keepSettings(const std::string& publicId, std::int64_t revision,
                            std::shared_ptr<const Params> settings)
{
    std::lock_guard lock(m_keptMutex);
    if (m_kept.size() >= kKeptPages && !m_kept.contains(publicId))
        m_kept.erase(m_kept.begin());
    KeptSettings& kept = m_kept[publicId];
    if (kept.revision <= revision)
        kept = {revision, std::move(settings)};
}

void Database::forgetSettings(const std::string& publicId)
{
    std::lock_guard lock(m_keptMutex);
    m_kept.erase(publicId);
}

} // namespace tw::refservice
