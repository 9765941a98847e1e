// The service's stores, SQLite and a real PostgreSQL server alike: a page's
// identity by its address, deletions, revisions that never name two texts,
// and concurrent uploads of one page.

#include "EachStore.h"
#include "OlderDatabase.h"

#include "refservice/Database.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

using namespace tw::refservice;

namespace {

class Store : public tw::test::EachStore
{
protected:
    void SetUp() override
    {
        EachStore::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        std::string error;
        m_database = Database::open(m_location, &error);
        ASSERT_TRUE(m_database) << error;
        ASSERT_EQ(m_database->addAccount("ann", {"salt", "hash"}, &error), Database::Outcome::Ok) << error;
        ASSERT_EQ(m_database->addAccount("bob", {"salt", "hash"}, &error), Database::Outcome::Ok) << error;
        Account account;
        ASSERT_EQ(m_database->findAccount("ann", &account, &error), Database::Outcome::Ok);
        m_ann = account.id;
        ASSERT_EQ(m_database->findAccount("bob", &account, &error), Database::Outcome::Ok);
        m_bob = account.id;
    }

    std::string create(std::int64_t account, const std::string& address, const std::string& title)
    {
        std::string id, error;
        EXPECT_EQ(m_database->createPage(account, {{"pageURL", address}, {"pageTitle", title}}, &id, &error),
                  Database::Outcome::Ok)
            << error;
        return id;
    }

    std::unique_ptr<Database> m_database;
    std::int64_t m_ann = 0;
    std::int64_t m_bob = 0;
};

TEST_P(Store, ACreateForAnAddressTheAccountHasIsThatPageWithTheNewSettings)
{
    const std::string first = create(m_ann, "http://club.example/cal.html", "One");
    ASSERT_FALSE(first.empty());
    Page page;
    std::string error;
    ASSERT_EQ(m_database->findPage(first, &page, &error), Database::Outcome::Ok);
    const std::int64_t firstRevision = page.revision;

    struct Case
    {
        const char* what;
        std::int64_t account;
        const char* address;
        bool samePage;
    };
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
    ASSERT_EQ(m_database->findPage(first, &page, &error), Database::Outcome::Ok);
    EXPECT_EQ(page.settings->at("pageTitle"), "the same address again");
    EXPECT_GT(page.revision, firstRevision);
    // An empty address never joins pages.
    EXPECT_NE(create(m_ann, "", "x"), create(m_ann, "", "y"));

    std::vector<Database::PageSummary> pages;
    ASSERT_EQ(m_database->accountPages(m_ann, &pages, &error), Database::Outcome::Ok);
    EXPECT_EQ(pages.size(), 5u); // cal, other, and three without an address
}

TEST_P(Store, TheKeptSettingsFollowEveryUpdate)
{
    const std::string id = create(m_ann, "http://club.example/cal.html", "One");
    std::string error;
    for (int i = 0; i < 5; ++i) {
        const std::string title = "Title " + std::to_string(i);
        ASSERT_EQ(m_database->updatePage(
                      m_ann, id, {{"pageURL", "http://club.example/cal.html"}, {"pageTitle", title}}, &error),
                  Database::Outcome::Ok);
        Page page;
        ASSERT_EQ(m_database->findPage(id, &page, &error), Database::Outcome::Ok);
        EXPECT_EQ(page.settings->at("pageTitle"), title);
    }
    // Another account cannot update it.
    EXPECT_EQ(m_database->updatePage(m_bob, id, {}, &error), Database::Outcome::NotFound);
}

TEST_P(Store, DeletionsRemoveOnlyTheOwnersAndNamedOnes)
{
    const std::string page = create(m_ann, "http://club.example/cal.html", "One");
    const std::string kept = create(m_ann, "http://club.example/two.html", "Two");
    std::string error;
    EXPECT_EQ(m_database->deletePage(m_bob, page, &error), Database::Outcome::NotFound);
    ASSERT_EQ(m_database->deletePage(m_ann, page, &error), Database::Outcome::Ok);
    Page found;
    EXPECT_EQ(m_database->findPage(page, &found, &error), Database::Outcome::NotFound);
    EXPECT_EQ(m_database->findPage(kept, &found, &error), Database::Outcome::Ok);
    EXPECT_EQ(m_database->deletePage(m_ann, page, &error), Database::Outcome::NotFound);
    // The address is free again: the next create makes a new page.
    EXPECT_NE(create(m_ann, "http://club.example/cal.html", "One"), page);

    ASSERT_EQ(m_database->putCalendar(m_ann, "Work", "A", &error), Database::Outcome::Ok);
    EXPECT_EQ(m_database->deleteCalendar(m_bob, "Work", &error), Database::Outcome::NotFound);
    ASSERT_EQ(m_database->deleteCalendar(m_ann, "Work", &error), Database::Outcome::Ok);
    std::int64_t revision = 0;
    EXPECT_EQ(m_database->calendarRevision(m_ann, "Work", &revision, &error), Database::Outcome::NotFound);

    ASSERT_EQ(m_database->deleteAccount("ann", &error), Database::Outcome::Ok);
    EXPECT_EQ(m_database->findPage(kept, &found, &error), Database::Outcome::NotFound);
    EXPECT_EQ(m_database->deleteAccount("ann", &error), Database::Outcome::NotFound);
    // A calendar that arrives for the account after it was deleted is not stored.
    EXPECT_EQ(m_database->putCalendar(m_ann, "Work", "A", &error), Database::Outcome::NotFound) << error;
    std::vector<Database::AccountSummary> accounts;
    ASSERT_EQ(m_database->accounts(&accounts, &error), Database::Outcome::Ok);
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts[0].name, "bob");
}

TEST_P(Store, ACalendarPublishedAgainAfterItsDeletionNeverReusesARevision)
{
    std::string error;
    std::set<std::int64_t> seen;
    for (const char* text : {"A", "B", "C"}) {
        ASSERT_EQ(m_database->putCalendar(m_ann, "Work", text, &error), Database::Outcome::Ok);
        std::int64_t revision = 0;
        ASSERT_EQ(m_database->calendarRevision(m_ann, "Work", &revision, &error), Database::Outcome::Ok);
        EXPECT_TRUE(seen.insert(revision).second) << "revision " << revision << " named two texts";
        ASSERT_EQ(m_database->deleteCalendar(m_ann, "Work", &error), Database::Outcome::Ok);
    }
}

TEST_P(Store, ConcurrentCreatesOfOnePageMakeOnePage)
{
    // Every export worker of a site may upload the same page at once.
    for (int round = 0; round < 20; ++round) {
        const std::string address = "http://club.example/page" + std::to_string(round) + ".html";
        std::vector<std::string> ids(8);
        std::vector<std::thread> threads;
        for (std::string& id : ids)
            threads.emplace_back([&, out = &id] {
                std::string error;
                EXPECT_EQ(m_database->createPage(m_ann, {{"pageURL", address}}, out, &error),
                          Database::Outcome::Ok)
                    << error;
            });
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 1u) << address;
    }
    std::vector<Database::PageSummary> pages;
    std::string error;
    ASSERT_EQ(m_database->accountPages(m_ann, &pages, &error), Database::Outcome::Ok);
    EXPECT_EQ(pages.size(), 20u);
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
    std::string error;
    auto database = Database::open(path, &error);
    ASSERT_TRUE(database) << error;
    // Of the pages an older service made for one address, the newest is the page.
    std::string id;
    ASSERT_EQ(database->createPage(1, {{"pageURL", "http://x/a.html"}}, &id, &error), Database::Outcome::Ok)
        << error;
    EXPECT_EQ(id, "bbbb");
}

} // namespace
