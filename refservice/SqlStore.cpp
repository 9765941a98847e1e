/*
 * Stores accounts, calendars and published pages through pooled connections, with statements named
 * by StoreQuery, so no SQL text appears here. An operation borrows a connection, binds a kept
 * statement through Bound, steps it and turns the outcome into a Result, in which NotFound is told
 * apart from a failing store. Work of several statements runs inside a Transaction, which rolls
 * back on an early return. The connection is declared before the statements and transactions that
 * use it, so it is let go last. Page settings are also kept in memory by page and revision, so a
 * repeated findPage can skip reading them.
 */
#include "refservice/SqlStore.h"

#include "refservice/StoreConnection.h"

#include <ctime>
#include <type_traits>

namespace tw::refservice {

namespace {

// Whole seconds since the epoch; two writes within the same second get the same stamp.
std::int64_t now()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

// Puts what was being done before the reason and keeps the error code, so a NotFound raised by a
// write on a vanished row still reaches the caller as NotFound. A step that fails with "disk full"
// while a calendar is read becomes "cannot read the calendar: disk full".
Error failed(const char* what, const Error& error)
{
    return {error.code, std::string(what) + ": " + error.message};
}

// Means that the store worked and had no matching row, which callers must be able to tell from
// StoreFailed.
const Error kNotFound{ErrorCode::NotFound, "not found"};
const Error kNoRandom{ErrorCode::StoreFailed, "the system's random source failed"};

/// Bytes to bind as such rather than as text.
struct Bytes
{
    // A reference, not a copy: the string it names has to live until the statement is reset.
    const std::string& value;
};

/// A kept statement bound for one use, reset for its next user when this
/// goes out of scope. A failure says what the store was doing.
class Bound
{
public:
    // Binds the values in the order given, starting at index 1: with name and publicId first, name
    // is parameter 1 and publicId parameter 2. The arguments of a call must therefore follow the
    // statement's parameters. An SQLite connection keeps a single statement for each query, so two
    // live Bounds for the same query on one connection would overwrite each other's values.
    template <class... Values>
    Bound(StoreConnection& db, StoreQuery query, Values&&... values) : m_statement(db.statement(query))
    {
        static_assert((!(std::is_same_v<std::remove_cvref_t<Values>, std::string> &&
                         !std::is_lvalue_reference_v<Values>)&&...),
                      "the statement reads its text where it is until it is reset: bind no temporary text");
        // The comma fold runs from left to right, which ties each index to its value's place in
        // the call.
        int index = 0;
        (bindValue(++index, values), ...);
    }
    // Runs on early returns too, so the next user of the statement finds it without old values or
    // a half-read result.
    ~Bound() { m_statement.reset(); }
    Bound(const Bound&) = delete;
    Bound& operator=(const Bound&) = delete;

    /// The row at hand.
    const StoreStatement& row() const { return m_statement; }
    // Gives the columns of the current row; there is one only after next or one has found it.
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
        // Leaves the statement standing on the row, so the caller can read its columns as long as
        // this Bound lives. Whether more rows follow is not checked.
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
        // Rows that a write hands back are stepped over. The count is asked for only when the
        // statement has finished, since it is not settled before.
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
        // No row is the store failing; NotFound from the step itself is a row
        // the write refers to that is gone, which the caller is told.
        Result<bool> found = next(what);
        if (!found)
            return found.error();
        if (!*found)
            return Error{ErrorCode::StoreFailed, what};
        // Copied out before stepping on, because the next step leaves the row. The rest is then
        // run, so that a failure at the end of the write is reported in place of the number.
        const std::int64_t value = m_statement.integer(0);
        if (auto ran = run(what); !ran)
            return ran.error();
        return value;
    }

private:
    // The view points into the caller's string, which is why the constructor refuses temporary
    // text.
    void bindValue(int index, const std::string& text) { m_statement.bind(index, std::string_view(text)); }
    void bindValue(int index, std::int64_t value) { m_statement.bind(index, value); }
    void bindValue(int index, Bytes bytes) { m_statement.bindBytes(index, bytes.value); }

    StoreStatement& m_statement;
};

/// Rolls back unless committed.
class Transaction
{
public:
    // Starts nothing by itself: until begin succeeds, the destructor has nothing to roll back.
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
        // Cleared first, because commit does its own rollback from here on and the destructor must
        // not do a second one.
        m_open = false;
        Result<void> committed = m_db.commit();
        if (!committed) {
            // A failed commit can leave the transaction open, which would get in the way of the
            // connection's next use.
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
    // The revisions are copied before the removal, which takes away the rows they are read from.
    // Both statements take the same keys in the same order.
    if (auto retired = Bound(db, retire, keys...).run(what); !retired)
        return retired.error();
    Result<std::int64_t> removed = Bound(db, remove, keys...).run(what);
    if (!removed)
        return removed.error();
    // Leaving without a commit also undoes what the first statement wrote.
    if (*removed == 0)
        return kNotFound;
    return tx.commit(what);
}

/// Every row of a listing, each made into a T by `make`.
template <class T, class Make, class... Keys>
Result<std::vector<T>> listed(StorePool& pool, StoreQuery query, const char* what, const Make& make,
                              const Keys&... keys)
{
    auto db = pool.borrow();
    if (!db)
        return db.error();
    Bound list(**db, query, keys...);
    // Rows gathered before a failure are dropped, so the caller gets the whole listing or an
    // error. A listing without rows is an empty vector, not NotFound.
    std::vector<T> rows;
    for (;;) {
        Result<bool> row = list.next(what);
        if (!row)
            return row.error();
        if (!*row)
            return rows;
        rows.push_back(make(list.row()));
    }
}

/// Runs one write on a connection of its own: the rows it changed, NotFound
/// when it changed none.
template <class... Values>
Result<void> changeOne(StorePool& pool, StoreQuery query, const char* what, const Values&... values)
{
    auto db = pool.borrow();
    if (!db)
        return db.error();
    // The temporary Bound ends with this statement, so the kept statement is already reset when
    // the count is looked at.
    Result<std::int64_t> changed = Bound(**db, query, values...).run(what);
    if (!changed)
        return changed.error();
    if (*changed == 0)
        return kNotFound;
    return {};
}

} // namespace

SqlStore::SqlStore(StorePool::Connect connect, std::unique_ptr<StoreConnection> first)
    : m_pool(std::move(connect), std::move(first))
{
}

Result<void> SqlStore::addAccount(const std::string& name, const StoredSecret& secret)
{
    // Drawn before a connection is borrowed, so a failing random source costs no database work. An
    // empty string is how that failure shows.
    const std::string publicId = randomHex(8);
    if (publicId.empty())
        return kNoRandom;
    // The statement adds nothing when the name is taken.
    Result<void> added =
        changeOne(m_pool, StoreQuery::AddAccount, "cannot store the account", name, publicId,
                  Bytes{secret.salt}, Bytes{secret.hash}, std::int64_t{secret.iterations}, now());
    // changeOne reports zero changed rows as NotFound; for this insert that means the name was
    // there already, so the code is translated.
    if (added.code() == ErrorCode::NotFound)
        return Error{ErrorCode::Exists, "the account " + name + " exists"};
    return added;
}

Result<void> SqlStore::setAccountSecret(const std::string& name, const StoredSecret& secret)
{
    return changeOne(m_pool, StoreQuery::SetAccountSecret, "cannot store the password", Bytes{secret.salt},
                     Bytes{secret.hash}, std::int64_t{secret.iterations}, name);
}

// Binds the new secret, then the name, then the secret the caller last saw. NotFound says that no
// row was changed, so the new secret was not stored.
Result<void> SqlStore::renewAccountSecret(const std::string& name, const StoredSecret& current,
                                          const StoredSecret& secret)
{
    return changeOne(m_pool, StoreQuery::RenewAccountSecret, "cannot store the password", Bytes{secret.salt},
                     Bytes{secret.hash}, std::int64_t{secret.iterations}, name, Bytes{current.salt},
                     Bytes{current.hash}, std::int64_t{current.iterations});
}

Result<Account> SqlStore::findAccount(const std::string& name)
{
    auto db = m_pool.borrow();
    if (!db)
        return db.error();
    Bound find(**db, StoreQuery::FindAccount, name);
    if (auto found = find.one("cannot look up the account"); !found)
        return found.error();
    Account account;
    // Columns are read by position, 0 to 5, so these lines have to follow the column order of the
    // FindAccount statement.
    account.id = find->integer(0);
    account.name = find->text(1);
    account.publicId = find->text(2);
    account.secret.salt = find->bytes(3);
    account.secret.hash = find->bytes(4);
    account.secret.iterations = storedIterations(find->integer(5));
    return account;
}

// An unknown name retires nothing and removes nothing, and comes back as NotFound.
Result<void> SqlStore::deleteAccount(const std::string& name)
{
    auto db = m_pool.borrow();
    if (!db)
        return db.error();
    return retireAndRemove(**db, StoreQuery::RetireAccountCalendars, StoreQuery::DeleteAccount,
                           "cannot delete the account", name);
}

Result<std::vector<Database::AccountSummary>> SqlStore::accounts()
{
    return listed<AccountSummary>(
        m_pool, StoreQuery::ListAccounts, "cannot list the accounts", [](const StoreStatement& row) {
            return AccountSummary{row.text(0), row.text(1), row.integer(2), row.integer(3), row.integer(4)};
        });
}

// Needs no Transaction, since the write and the new revision come from a single statement. On
// SQLite, an account deleted in the meantime makes the foreign key fail, which arrives here as
// NotFound rather than StoreFailed.
Result<std::int64_t> SqlStore::putCalendar(std::int64_t accountId, const std::string& name,
                                           const std::string& ics)
{
    auto db = m_pool.borrow();
    if (!db)
        return db.error();
    // The one row the upsert returns names the revision stored.
    return Bound(**db, StoreQuery::PutCalendar, accountId, name, ics, now())
        .returned("cannot store the calendar");
}

// Asks for the revision alone, for callers that have no use for the text.
Result<std::int64_t> SqlStore::calendarRevision(std::int64_t accountId, const std::string& name)
{
    auto db = m_pool.borrow();
    if (!db)
        return db.error();
    Bound find(**db, StoreQuery::CalendarRevision, accountId, name);
    if (auto found = find.one("cannot read the calendar"); !found)
        return found.error();
    return find->integer(0);
}

Result<Database::CalendarText> SqlStore::calendarTextAndRevision(std::int64_t accountId,
                                                                 const std::string& name)
{
    auto db = m_pool.borrow();
    if (!db)
        return db.error();
    Bound find(**db, StoreQuery::CalendarTextAndRevision, accountId, name);
    if (auto found = find.one("cannot read the calendar"); !found)
        return found.error();
    // Both values come from one row and so belong together; with two separate lookups a write
    // could fall between them.
    return CalendarText{find->text(0), find->integer(1)};
}

Result<void> SqlStore::deleteCalendar(std::int64_t accountId, const std::string& name)
{
    auto db = m_pool.borrow();
    if (!db)
        return db.error();
    return retireAndRemove(**db, StoreQuery::RetireCalendar, StoreQuery::DeleteCalendar,
                           "cannot delete the calendar", accountId, name);
}

Result<std::vector<Database::CalendarSummary>> SqlStore::calendarSummaries(std::int64_t accountId)
{
    return listed<CalendarSummary>(
        m_pool, StoreQuery::ListCalendars, "cannot list the calendars",
        [](const StoreStatement& row) {
            return CalendarSummary{row.text(0), row.integer(1), row.integer(2), row.integer(3)};
        },
        accountId);
}

// Three ways lead to a page id: an update looks up publicId, a create with an address may find a
// page already there, and another create inserts a new one. From there on the settings are
// replaced in the same way. It is all one transaction, so a failure at the fifth setting leaves
// the page and its settings as they were.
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
    // Runs ahead of the lookup, so the decision between an old page and a new one is made after
    // it. The row count is ignored and only a failure matters; on SQLite a statement with an empty
    // text simply ends without a row.
    if (auto locked = Bound(db, StoreQuery::LockAccountPages, accountId).run("cannot start a transaction");
        !locked)
        return locked.error();
    // A missing pageURL counts as an empty address, and a create never looks up an empty address:
    // two creates without one make two pages.
    const auto address = settings.find("pageURL");
    const std::string pageURL = address == settings.end() ? std::string() : address->second;
    // Zero stands for no page found, which relies on stored ids being other than zero.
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
        // Takes the place of the empty identifier that a create passes in.
        id = randomHex(12);
        if (id.empty())
            return kNoRandom;
        Result<std::int64_t> inserted = Bound(db, StoreQuery::InsertPage, id, accountId, now(), pageURL)
                                            .returned("cannot store the page");
        if (!inserted)
            return inserted.error();
        pageId = *inserted;
    }
    // The old settings go first, so a name that is missing from the new set does not linger.
    if (auto cleared = Bound(db, StoreQuery::ClearPageSettings, pageId).run("cannot store the page settings");
        !cleared)
        return cleared.error();
    // A new Bound for each setting resets the statement between rows. Name and value are read in
    // place from the map, which does not change during the loop.
    for (const auto& [name, value] : settings)
        if (auto stored = Bound(db, StoreQuery::InsertPageSetting, pageId, name, value)
                              .run("cannot store the page settings");
            !stored)
            return stored.error();
    if (auto committed = tx.commit("cannot store the page"); !committed)
        return committed.error();
    // Reached only after the commit, so a caller never gets the identifier of a page that was
    // rolled back.
    return id;
}

Result<std::string> SqlStore::createPage(std::int64_t accountId, const Params& settings)
{
    return writePage(accountId, std::string(), true, settings);
}

Result<void> SqlStore::updatePage(std::int64_t accountId, const std::string& publicId, const Params& settings)
{
    Result<std::string> stored = writePage(accountId, publicId, false, settings);
    if (!stored)
        return stored.error();
    return {};
}

Result<Page> SqlStore::findPage(const std::string& publicId)
{
    auto db = m_pool.borrow();
    if (!db)
        return db.error();
    // The lookup stays open while the settings are read, so that on SQLite
    // both are one read transaction.
    Bound find(**db, StoreQuery::FindPage, publicId);
    if (auto found = find.one("cannot look up the page"); !found)
        return found.error();
    Page page;
    page.id = find->integer(0);
    page.accountId = find->integer(1);
    page.revision = find->integer(2);
    page.publicId = publicId;
    // Settings kept for exactly this revision are used as they are, and the second query is
    // skipped.
    if (keptSettings(publicId, page.revision, &page.settings))
        return page;
    auto settings = std::make_shared<Params>();
    Bound read(**db, StoreQuery::ReadPageSettings, page.id);
    for (;;) {
        Result<bool> row = read.next("cannot read the page settings");
        if (!row)
            return row.error();
        if (!*row)
            break;
        settings->emplace(read->text(0), read->text(1));
        // Each row carries the revision it was read with, and the settings are kept under that
        // one. A page without settings gives no row and stays with the revision from the lookup.
        page.revision = read->integer(2);
    }
    // Shared with the result first, because the pointer is moved away on the next line.
    page.settings = settings;
    keepSettings(publicId, page.revision, std::move(settings));
    return page;
}

Result<void> SqlStore::deletePage(std::int64_t accountId, const std::string& publicId)
{
    Result<void> removed =
        changeOne(m_pool, StoreQuery::DeletePage, "cannot delete the page", publicId, accountId);
    // Forgotten only once the page is gone; a failed or unmatched delete leaves the kept settings
    // alone.
    if (removed)
        forgetSettings(publicId);
    return removed;
}

Result<std::vector<Database::PageSummary>> SqlStore::accountPages(std::int64_t accountId)
{
    return listed<PageSummary>(
        m_pool, StoreQuery::ListPages, "cannot list the pages",
        [](const StoreStatement& row) {
            // The summary's fields are in another order than the columns: title and calendar name,
            // columns 2 and 3, come before the time in column 1.
            return PageSummary{row.text(0), row.text(2), row.text(3), row.integer(1), row.text(4)};
        },
        accountId);
}

} // namespace tw::refservice
