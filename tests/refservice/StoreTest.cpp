// The service's stores, SQLite and a real PostgreSQL server alike: a page's
// identity by its address, deletions, revisions that never name two texts,
// and concurrent uploads of one page.

#include "EachStore.h"
#include "OlderDatabase.h"
#include "StoreResult.h"

#include "refservice/Database.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

using namespace tw::refservice;
using tw::ErrorCode;
using tw::test::isOk;

namespace {

// Fixture of the tests that run once for each store in the suite's parameters. A test starts with
// an open database that holds two accounts, ann and bob, so that it can act as one of them on what
// the other owns.
class Store : public tw::test::EachStore
{
protected:
    void SetUp() override
    {
        EachStore::SetUp();
        // A skip or a fatal failure inside the base's SetUp returns from that function only.
        // Without this check the store would be opened although its place was not made ready.
        if (IsSkipped() || HasFatalFailure())
            return;
        auto opened = Database::open(m_location);
        ASSERT_TRUE(isOk(opened));
        m_database = std::move(opened).value();
        ASSERT_TRUE(isOk(m_database->addAccount("ann", {"salt", "hash"})));
        ASSERT_TRUE(isOk(m_database->addAccount("bob", {"salt", "hash"})));
        // An account name is unique: the second "ann" is refused, and the id looked up below is
        // that of the first.
        EXPECT_EQ(m_database->addAccount("ann", {"salt", "hash"}).code(), ErrorCode::Exists);
        auto ann = m_database->findAccount("ann");
        ASSERT_TRUE(isOk(ann));
        m_ann = ann->id;
        auto bob = m_database->findAccount("bob");
        ASSERT_TRUE(isOk(bob));
        m_bob = bob->id;
    }

    // Gives the new page's public id, or an empty string when the store refused. The refusal is
    // recorded without ending the test, as ASSERT cannot be used in a function that returns a
    // value.
    std::string create(std::int64_t account, const std::string& address, const std::string& title)
    {
        auto id = m_database->createPage(account, {{"pageURL", address}, {"pageTitle", title}});
        EXPECT_TRUE(isOk(id));
        return id.valueOr(std::string());
    }

    std::unique_ptr<Database> m_database;
    std::int64_t m_ann = 0;
    std::int64_t m_bob = 0;
};

TEST_P(Store, ACreateForAnAddressTheAccountHasIsThatPageWithTheNewSettings)
{
    const std::string first = create(m_ann, "http://club.example/cal.html", "One");
    ASSERT_FALSE(first.empty());
    auto page = m_database->findPage(first);
    ASSERT_TRUE(isOk(page));
    // Kept apart because `page` is read anew after the creates below.
    const std::int64_t firstRevision = page->revision;

    struct Case
    {
        const char* what;
        std::int64_t account;
        const char* address;
        bool samePage;
    };
    // The order matters. The first row renames the page, and the title read back after the loop
    // must still be that row's: a later row that wrongly joined the page would have replaced it.
    const Case cases[] = {
        {"the same address again", m_ann, "http://club.example/cal.html", true},
        {"another address", m_ann, "http://club.example/other.html", false},
        {"the same address of another account", m_bob, "http://club.example/cal.html", false},
        {"no address at all", m_ann, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = create(c.account, c.address, c.what);
        EXPECT_EQ(id == first, c.samePage) << id;
    }
    page = m_database->findPage(first);
    ASSERT_TRUE(isOk(page));
    EXPECT_EQ(page->settings->at("pageTitle"), "the same address again");
    EXPECT_GT(page->revision, firstRevision);
    // An empty address never joins pages.
    EXPECT_NE(create(m_ann, "", "x"), create(m_ann, "", "y"));

    // Bob's page at the same address is not in this list. Of the three pages without an address,
    // one comes from the table and two from the comparison just above.
    auto pages = m_database->accountPages(m_ann);
    ASSERT_TRUE(isOk(pages));
    EXPECT_EQ(pages->size(), 5u); // cal, other, and three without an address
}

TEST_P(Store, TheKeptSettingsFollowEveryUpdate)
{
    const std::string id = create(m_ann, "http://club.example/cal.html", "One");
    // The title is read back after each update, so a kept copy that lags one update behind shows
    // at once: "Title 0" where "Title 1" is due.
    for (int i = 0; i < 5; ++i) {
        const std::string title = "Title " + std::to_string(i);
        ASSERT_TRUE(isOk(m_database->updatePage(
            m_ann, id, {{"pageURL", "http://club.example/cal.html"}, {"pageTitle", title}})));
        auto page = m_database->findPage(id);
        ASSERT_TRUE(isOk(page));
        EXPECT_EQ(page->settings->at("pageTitle"), title);
    }
    // Another account cannot update it.
    EXPECT_EQ(m_database->updatePage(m_bob, id, {}).code(), ErrorCode::NotFound);
}

TEST_P(Store, DeletionsRemoveOnlyTheOwnersAndNamedOnes)
{
    const std::string page = create(m_ann, "http://club.example/cal.html", "One");
    // Serves twice: it must survive the deletion of its neighbour, and later go together with the
    // account.
    const std::string kept = create(m_ann, "http://club.example/two.html", "Two");
    // Another account's page is answered like one that does not exist. That the owner's deletion
    // succeeds next shows that the refused one removed nothing.
    EXPECT_EQ(m_database->deletePage(m_bob, page).code(), ErrorCode::NotFound);
    ASSERT_TRUE(isOk(m_database->deletePage(m_ann, page)));
    EXPECT_EQ(m_database->findPage(page).code(), ErrorCode::NotFound);
    EXPECT_TRUE(isOk(m_database->findPage(kept)));
    EXPECT_EQ(m_database->deletePage(m_ann, page).code(), ErrorCode::NotFound);
    // The address is free again: the next create makes a new page.
    EXPECT_NE(create(m_ann, "http://club.example/cal.html", "One"), page);

    ASSERT_TRUE(isOk(m_database->putCalendar(m_ann, "Work", "A")));
    EXPECT_EQ(m_database->deleteCalendar(m_bob, "Work").code(), ErrorCode::NotFound);
    ASSERT_TRUE(isOk(m_database->deleteCalendar(m_ann, "Work")));
    EXPECT_EQ(m_database->calendarRevision(m_ann, "Work").code(), ErrorCode::NotFound);

    // Deleting the account takes its pages along: `kept`, found a few lines above, is gone
    // afterwards.
    ASSERT_TRUE(isOk(m_database->deleteAccount("ann")));
    EXPECT_EQ(m_database->findPage(kept).code(), ErrorCode::NotFound);
    EXPECT_EQ(m_database->deleteAccount("ann").code(), ErrorCode::NotFound);
    // A calendar that arrives for the account after it was deleted is not stored.
    EXPECT_EQ(m_database->putCalendar(m_ann, "Work", "A").code(), ErrorCode::NotFound);
    auto accounts = m_database->accounts();
    ASSERT_TRUE(isOk(accounts));
    ASSERT_EQ(accounts->size(), 1u);
    EXPECT_EQ(accounts->at(0).name, "bob");
}

TEST_P(Store, ACalendarPublishedAgainAfterItsDeletionNeverReusesARevision)
{
    // Revisions of all rounds, across the deletions. A store that counted from the calendar's own
    // row would start over after each deletion, and the insert below would meet a number it
    // already holds.
    std::set<std::int64_t> seen;
    for (const char* text : {"A", "B", "C"}) {
        auto stored = m_database->putCalendar(m_ann, "Work", text);
        ASSERT_TRUE(isOk(stored));
        auto revision = m_database->calendarRevision(m_ann, "Work");
        ASSERT_TRUE(isOk(revision));
        // putCalendar returns the revision it stored, and a later lookup must give the same one.
        EXPECT_EQ(*revision, *stored);
        EXPECT_TRUE(seen.insert(*revision).second) << "revision " << *revision << " named two texts";
        ASSERT_TRUE(isOk(m_database->deleteCalendar(m_ann, "Work")));
    }
}

TEST_P(Store, ConcurrentCreatesOfOnePageMakeOnePage)
{
    // Every export worker of a site may upload the same page at once.
    for (int round = 0; round < 20; ++round) {
        // A new address each round makes the threads race to create the page, not merely to update
        // one that exists.
        const std::string address = "http://club.example/page" + std::to_string(round) + ".html";
        // Sized before the threads start, so the elements stay where they are. Each thread writes
        // its own element only and needs no lock.
        std::vector<std::string> ids(8);
        std::vector<std::thread> threads;
        // The pointer is captured by value, one for each thread; the rest is captured by reference
        // and outlives the threads, which are joined within the round.
        for (std::string& id : ids)
            threads.emplace_back([&, out = &id] {
                auto created = m_database->createPage(m_ann, {{"pageURL", address}});
                EXPECT_TRUE(isOk(created));
                *out = created.valueOr(std::string());
            });
        for (auto& thread : threads)
            thread.join();
        // Eight equal ids make a set of one. Eight failures would too, as eight empty strings, but
        // those are already recorded inside the threads.
        EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 1u) << address;
    }
    // Twenty rounds must leave twenty pages: a duplicate whose id no caller received would show
    // here.
    auto pages = m_database->accountPages(m_ann);
    ASSERT_TRUE(isOk(pages));
    EXPECT_EQ(pages->size(), 20u);
}

INSTANTIATE_TEST_SUITE_P(Stores, Store, tw::test::kEachStore, tw::test::storeName);

TEST(StoreUpgrade, PagesOfAnOlderDatabaseAreFoundByTheirAddress)
{
    tw::test::TempDir dir;
    const std::string path = dir.path().toStdString() + "/tidewell.db";
    // The pages tables as the first version of the service made them.
    const std::string made = tw::test::makeOlderDatabase(
        path,
        std::string(tw::test::kFirstAccountsWithAnn) +
            "CREATE TABLE pages (id INTEGER PRIMARY KEY, public_id TEXT NOT NULL UNIQUE, account_id INTEGER "
            "NOT NULL REFERENCES accounts(id) ON DELETE CASCADE, updated INTEGER NOT NULL);"
            "CREATE TABLE page_settings (page_id INTEGER NOT NULL REFERENCES pages(id) ON DELETE CASCADE, "
            "name TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY (page_id, name));"
            "INSERT INTO pages VALUES (1, 'aaaa', 1, 10), (2, 'bbbb', 1, 20);"
            "INSERT INTO page_settings VALUES (1, 'pageURL', 'http://x/a.html'), (2, 'pageURL', "
            "'http://x/a.html');");
    ASSERT_TRUE(made.empty()) << made;
    // The older `pages` table has no address column; the address stands only in `page_settings`.
    // The opened store has to find the pages by it all the same.
    auto database = Database::open(path);
    ASSERT_TRUE(isOk(database));
    // Of the pages an older service made for one address, the newest is the page.
    auto id = (*database)->createPage(1, {{"pageURL", "http://x/a.html"}});
    ASSERT_TRUE(isOk(id));
    // Both rows belong to account 1 and hold the same address; 'bbbb' was updated at 20, 'aaaa' at
    // 10.
    EXPECT_EQ(*id, "bbbb");
}

} // namespace
