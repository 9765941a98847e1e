#include "refservice/SqlStore.h"

#include "refservice/StoreConnection.h"

#include <ctime>

namespace tw::refservice {

namespace {

std::int64_t now()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

Error failed(const char* what, const Error& error)
{
    return {error.code, std::string(what) + ": " + error.message};
}

const Error kNotFound{ErrorCode::NotFound, "not found"};
const Error kNoRandom{ErrorCode::StoreFailed, "the system's random source failed"};

/// Bytes to bind as such rather than as text.
struct Bytes
{
    const std::string& value;
};

/// A kept statement bound for one use, reset for its next user when this
/// goes out of scope. A failure says what the store was doing.
class Bound
{
public:
    template <class... Values>
    Bound(StoreConnection& db, StoreQuery query, const Values&... values) : m_statement(db.statement(query))
    {
        int index = 0;
        (bindValue(++index, values), ...);
    }
    ~Bound() { m_statement.reset(); }
    Bound(const Bound&) = delete;
    Bound& operator=(const Bound&) = delete;

    /// The row at hand.
    const StoreStatement* operator->() const { return &m_statement; }

    /// Moves to the next row: true at one, false past the last.
    Result<bool> next(const char* what)
    {
        Result<bool> stepped = m_statement.step();
        if (!stepped)
            return failed(what, stepped.error());
        return stepped;
    }
    /// Steps to the one row a lookup expects: NotFound when there is none.
    Result<void> one(const char* what)
    {
        Result<bool> found = next(what);
        if (!found)
            return found.error();
        if (!*found)
            return kNotFound;
        return {};
    }
    /// Runs a write to its end: the rows it changed.
    Result<std::int64_t> run(const char* what)
    {
        for (;;) {
            Result<bool> stepped = next(what);
            if (!stepped)
                return stepped.error();
            if (!*stepped)
                return m_statement.changes();
        }
    }
    /// Runs a write that returns one number (its RETURNING row) to its end.
    Result<std::int64_t> returned(const char* what)
    {
        if (auto found = one(what); !found)
            return found.code() == ErrorCode::NotFound ? Error{ErrorCode::StoreFailed, what} : found.error();
        const std::int64_t value = m_statement.integer(0);
        if (auto ran = run(what); !ran)
            return ran.error();
        return value;
    }

private:
    void bindValue(int index, const std::string& text) { m_statement.bind(index, std::string_view(text)); }
    void bindValue(int index, std::int64_t value) { m_statement.bind(index, value); }
    void bindValue(int index, Bytes bytes) { m_statement.bindBytes(index, bytes.value); }

    StoreStatement& m_statement;
};

/// Rolls back unless committed.
class Transaction
{
public:
    explicit Transaction(StoreConnection& db) : m_db(db) {}
    ~Transaction()
    {
        if (m_open)
            m_db.rollback();
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    Result<void> begin()
    {
        Result<void> begun = m_db.begin();
        if (!begun)
            return failed("cannot start a transaction", begun.error());
        m_open = true;
        return {};
    }
    Result<void> commit(const char* what)
    {
        m_open = false;
        Result<void> committed = m_db.commit();
        if (!committed) {
            m_db.rollback();
            return failed(what, committed.error());
        }
        return {};
    }

private:
    StoreConnection& m_db;
    bool m_open = false;
};

/// Keeps the revisions of the calendars `retire` names and removes what
/// `remove` names, in one transaction: NotFound when there was nothing to remove.
template <class... Keys>
Result<void> retireAndRemove(StoreConnection& db, StoreQuery retire, StoreQuery remove, const char* what,
                             const Keys&... keys)
{
    Transaction tx(db);
    if (auto begun = tx.begin(); !begun)
        return begun;
    if (auto retired = Bound(db, retire, keys...).run(what); !retired)
        return retired.error();
    Result<std::int64_t> removed = Bound(db, remove, keys...).run(what);
    if (!removed)
        return removed.error();
    if (*removed == 0)
        return kNotFound;
    return tx.commit(what);
}

/// The outcome the storage interface reports, with the reason of a failure.
Database::Outcome reported(const Error& error, std::string* message)
{
    switch (error.code) {
    case ErrorCode::NotFound:
        return Database::Outcome::NotFound;
    case ErrorCode::Exists:
        return Database::Outcome::Exists;
    default:
        *message = error.message;
        return Database::Outcome::Failed;
    }
}

template <class T> Database::Outcome reported(const Result<T>& result, std::string* message)
{
    return result ? Database::Outcome::Ok : reported(result.error(), message);
}

} // namespace

SqlStore::SqlStore(StorePool::Connect connect, std::unique_ptr<StoreConnection> first)
    : m_pool(std::move(connect), std::move(first))
{
}

Database::Outcome SqlStore::addAccount(const std::string& name, const StoredSecret& secret,
                                       std::string* error)
{
    auto db = m_pool.borrow();
    if (!db)
        return reported(db.error(), error);
    const std::string publicId = randomHex(8);
    if (publicId.empty())
        return reported(kNoRandom, error);
    Result<std::int64_t> added = Bound(**db, StoreQuery::AddAccount, name, publicId, Bytes{secret.salt},
                                       Bytes{secret.hash}, std::int64_t{secret.iterations}, now())
                                     .run("cannot store the account");
    if (added && *added == 0)
        return Outcome::Exists;
    return reported(added, error);
}

Database::Outcome SqlStore::setAccountSecret(const std::string& name, const StoredSecret& secret,
                                             std::string* error)
{
    auto db = m_pool.borrow();
    if (!db)
        return reported(db.error(), error);
    Result<std::int64_t> set = Bound(**db, StoreQuery::SetAccountSecret, Bytes{secret.salt},
                                     Bytes{secret.hash}, std::int64_t{secret.iterations}, name)
                                   .run("cannot store the password");
    if (set && *set == 0)
        return Outcome::NotFound;
    return reported(set, error);
}

Database::Outcome SqlStore::renewAccountSecret(const std::string& name, const StoredSecret& current,
                                               const StoredSecret& secret, std::string* error)
{
    auto db = m_pool.borrow();
    if (!db)
        return reported(db.error(), error);
    Result<std::int64_t> renewed =
        Bound(**db, StoreQuery::RenewAccountSecret, Bytes{secret.salt}, Bytes{secret.hash},
              std::int64_t{secret.iterations}, name, Bytes{current.salt}, Bytes{current.hash},
              std::int64_t{current.iterations})
            .run("cannot store the password");
    if (renewed && *renewed == 0)
        return Outcome::NotFound;
    return reported(renewed, error);
}

Database::Outcome SqlStore::findAccount(const std::string& name, Account* out, std::string* error)
{
    auto db = m_pool.borrow();
    if (!db)
        return reported(db.error(), error);
    Bound find(**db, StoreQuery::FindAccount, name);
    if (auto found = find.one("cannot look up the account"); !found)
        return reported(found, error);
    out->id = find->integer(0);
    out->name = find->text(1);
    out->publicId = find->text(2);
    out->secret.salt = find->bytes(3);
    out->secret.hash = find->bytes(4);
    out->secret.iterations = storedIterations(find->integer(5));
    return Outcome::Ok;
}

Database::Outcome SqlStore::deleteAccount(const std::string& name, std::string* error)
{
    auto db = m_pool.borrow();
    if (!db)
        return reported(db.error(), error);
    return reported(retireAndRemove(**db, StoreQuery::RetireAccountCalendars, StoreQuery::DeleteAccount,
                                    "cannot delete the account", name),
                    error);
}

Database::Outcome SqlStore::accounts(std::vector<AccountSummary>* out, std::string* error)
{
    out->clear();
    auto db = m_pool.borrow();
    if (!db)
        return reported(db.error(), error);
    Bound list(**db, StoreQuery::ListAccounts);
    Result<bool> row = false;
    while ((row = list.next("cannot list the accounts")) && *row)
        out->push_back({list->text(0), list->text(1), list->integer(2), list->integer(3), list->integer(4)});
    return reported(row, error);
}

Database::Outcome SqlStore::putCalendar(std::int64_t accountId, const std::string& name,
                                        const std::string& ics, std::string* error, std::int64_t* revision)
{
    auto db = m_pool.borrow();
    if (!db)
        return reported(db.error(), error);
    // The one row the upsert returns names the revision stored.
    Result<std::int64_t> stored = Bound(**db, StoreQuery::PutCalendar, accountId, name, ics, now())
                                      .returned("cannot store the calendar");
    if (stored && revision)
        *revision = *stored;
    return reported(stored, error);
}

Database::Outcome SqlStore::calendarRevision(std::int64_t accountId, const std::string& name,
                                             std::int64_t* revision, std::string* error)
{
    auto db = m_pool.borrow();
    if (!db)
        return reported(db.error(), error);
    Bound find(**db, StoreQuery::CalendarRevision, accountId, name);
    if (auto found = find.one("cannot read the calendar"); !found)
        return reported(found, error);
    *revision = find->integer(0);
    return Outcome::Ok;
}

Database::Outcome SqlStore::calendarTextAndRevision(std::int64_t accountId, const std::string& name,
                                                    std::string* text, std::int64_t* revision,
                                                    std::string* error)
{
    auto db = m_pool.borrow();
    if (!db)
        return reported(db.error(), error);
    Bound find(**db, StoreQuery::CalendarTextAndRevision, accountId, name);
    if (auto found = find.one("cannot read the calendar"); !found)
        return reported(found, error);
    *text = find->text(0);
    *revision = find->integer(1);
    return Outcome::Ok;
}

Database::Outcome SqlStore::deleteCalendar(std::int64_t accountId, const std::string& name,
                                           std::string* error)
{
    auto db = m_pool.borrow();
    if (!db)
        return reported(db.error(), error);
    return reported(retireAndRemove(**db, StoreQuery::RetireCalendar, StoreQuery::DeleteCalendar,
                                    "cannot delete the calendar", accountId, name),
                    error);
}

Database::Outcome SqlStore::calendarSummaries(std::int64_t accountId, std::vector<CalendarSummary>* out,
                                              std::string* error)
{
    out->clear();
    auto db = m_pool.borrow();
    if (!db)
        return reported(db.error(), error);
    Bound list(**db, StoreQuery::ListCalendars, accountId);
    Result<bool> row = false;
    while ((row = list.next("cannot list the calendars")) && *row)
        out->push_back({list->text(0), list->integer(1), list->integer(2), list->integer(3)});
    return reported(row, error);
}

Result<std::string> SqlStore::writePage(std::int64_t accountId, const std::string& publicId, bool create,
                                        const Params& settings)
{
    auto lease = m_pool.borrow();
    if (!lease)
        return lease.error();
    StoreConnection& db = **lease;
    Transaction tx(db);
    if (auto begun = tx.begin(); !begun)
        return begun.error();
    if (auto locked = Bound(db, StoreQuery::LockAccountPages, accountId).run("cannot start a transaction");
        !locked)
        return locked.error();
    const auto address = settings.find("pageURL");
    const std::string pageURL = address == settings.end() ? std::string() : address->second;
    std::int64_t pageId = 0;
    std::string id = publicId;
    if (create && !pageURL.empty()) {
        // A create for an address the account has a page at is that page again.
        Bound find(db, StoreQuery::FindPageByAddress, accountId, pageURL);
        Result<bool> found = find.next("cannot look up the page");
        if (!found)
            return found.error();
        if (*found) {
            pageId = find->integer(0);
            id = find->text(1);
        }
    } else if (!create) {
        Bound find(db, StoreQuery::FindPageById, publicId, accountId);
        if (auto found = find.one("cannot look up the page"); !found)
            return found.error();
        pageId = find->integer(0);
    }
    if (pageId) {
        if (auto touched =
                Bound(db, StoreQuery::TouchPage, now(), pageURL, pageId).run("cannot store the page");
            !touched)
            return touched.error();
    } else {
        id = randomHex(12);
        if (id.empty())
            return kNoRandom;
        Result<std::int64_t> inserted = Bound(db, StoreQuery::InsertPage, id, accountId, now(), pageURL)
                                            .returned("cannot store the page");
        if (!inserted)
            return inserted.error();
        pageId = *inserted;
    }
    if (auto cleared = Bound(db, StoreQuery::ClearPageSettings, pageId).run("cannot store the page settings");
        !cleared)
        return cleared.error();
    for (const auto& [name, value] : settings)
        if (auto stored = Bound(db, StoreQuery::InsertPageSetting, pageId, name, value)
                              .run("cannot store the page settings");
            !stored)
            return stored.error();
    if (auto committed = tx.commit("cannot store the page"); !committed)
        return committed.error();
    return id;
}

Database::Outcome SqlStore::createPage(std::int64_t accountId, const Params& settings, std::string* publicId,
                                       std::string* error)
{
    Result<std::string> stored = writePage(accountId, std::string(), true, settings);
    if (stored)
        *publicId = *stored;
    return reported(stored, error);
}

Database::Outcome SqlStore::updatePage(std::int64_t accountId, const std::string& publicId,
                                       const Params& settings, std::string* error)
{
    return reported(writePage(accountId, publicId, false, settings), error);
}

Database::Outcome SqlStore::findPage(const std::string& publicId, Page* out, std::string* error)
{
    auto db = m_pool.borrow();
    if (!db)
        return reported(db.error(), error);
    // The lookup stays open while the settings are read, so that on SQLite
    // both are one read transaction.
    Bound find(**db, StoreQuery::FindPage, publicId);
    if (auto found = find.one("cannot look up the page"); !found)
        return reported(found, error);
    out->id = find->integer(0);
    out->accountId = find->integer(1);
    out->accountName = find->text(2);
    out->revision = find->integer(3);
    out->publicId = publicId;
    if (keptSettings(publicId, out->revision, &out->settings))
        return Outcome::Ok;
    auto settings = std::make_shared<Params>();
    Bound read(**db, StoreQuery::ReadPageSettings, out->id);
    Result<bool> row = false;
    while ((row = read.next("cannot read the page settings")) && *row) {
        settings->emplace(read->text(0), read->text(1));
        out->revision = read->integer(2);
    }
    if (!row)
        return reported(row, error);
    out->settings = settings;
    keepSettings(publicId, out->revision, std::move(settings));
    return Outcome::Ok;
}

Database::Outcome SqlStore::deletePage(std::int64_t accountId, const std::string& publicId,
                                       std::string* error)
{
    auto db = m_pool.borrow();
    if (!db)
        return reported(db.error(), error);
    Result<std::int64_t> removed =
        Bound(**db, StoreQuery::DeletePage, publicId, accountId).run("cannot delete the page");
    if (!removed)
        return reported(removed, error);
    if (*removed == 0)
        return Outcome::NotFound;
    forgetSettings(publicId);
    return Outcome::Ok;
}

Database::Outcome SqlStore::accountPages(std::int64_t accountId, std::vector<PageSummary>* out,
                                         std::string* error)
{
    out->clear();
    auto db = m_pool.borrow();
    if (!db)
        return reported(db.error(), error);
    Bound list(**db, StoreQuery::ListPages, accountId);
    Result<bool> row = false;
    while ((row = list.next("cannot list the pages")) && *row)
        out->push_back({list->text(0), list->text(2), list->text(3), list->integer(1), list->text(4)});
    return reported(row, error);
}

} // namespace tw::refservice
