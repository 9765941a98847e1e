// Calendar revisions in the service's database, including one made before
// calendars had revisions.

#include "OlderDatabase.h"
#include "StoreResult.h"

#include "refservice/Database.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace tw::refservice;
using tw::test::isOk;

namespace {

// The older file has a calendar row but no revision column. Opening it must give that row revision
// 1, the number a newly stored calendar also starts with.
TEST(DatabaseRevision, OlderDatabasesGainRevisionsAndEachStoreCounts)
{
    tw::test::TempDir dir;
    const std::string path = dir.path().toStdString() + "/tidewell.db";
    // The calendars table as the first version of the service made it.
    const std::string made = tw::test::makeOlderDatabase(
        path, std::string(tw::test::kFirstAccountsWithAnn) +
                  "CREATE TABLE calendars (account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE "
                  "CASCADE, name TEXT NOT NULL, ics TEXT NOT NULL, updated INTEGER NOT NULL, PRIMARY KEY "
                  "(account_id, name));"
                  "INSERT INTO calendars VALUES (1, 'Work', 'old text', 0);");
    ASSERT_TRUE(made.empty()) << made;
    auto opened = Database::open(path);
    ASSERT_TRUE(isOk(opened));
    // The first star reaches the owning pointer inside `opened`, the second the database itself,
    // so the reference holds only while `opened` lives.
    Database& database = **opened;
    auto revision = database.calendarRevision(1, "Work");
    ASSERT_TRUE(isOk(revision));
    EXPECT_EQ(*revision, 1);
    // Storing over an existing name raises that row's count from 1 to 2.
    ASSERT_TRUE(isOk(database.putCalendar(1, "Work", "new text")));
    auto stored = database.calendarTextAndRevision(1, "Work");
    ASSERT_TRUE(isOk(stored));
    EXPECT_EQ(stored->text, "new text");
    EXPECT_EQ(stored->revision, 2);
    // Each calendar counts for itself: Home starts at 1 although Work is already at 2.
    ASSERT_TRUE(isOk(database.putCalendar(1, "Home", "x")));
    revision = database.calendarRevision(1, "Home");
    ASSERT_TRUE(isOk(revision));
    EXPECT_EQ(*revision, 1);
    // A calendar that was never stored gives NotFound, not a revision of 0.
    EXPECT_EQ(database.calendarRevision(1, "None").code(), tw::ErrorCode::NotFound);
}

} // namespace
