// Calendar revisions in the service's database, including one made before
// calendars had revisions.

#include "OlderDatabase.h"

#include "refservice/Database.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace tw::refservice;

namespace {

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
    std::string error;
    auto database = Database::open(path, &error);
    ASSERT_TRUE(database) << error;
    std::int64_t revision = 0;
    ASSERT_EQ(database->calendarRevision(1, "Work", &revision, &error), Database::Outcome::Ok) << error;
    EXPECT_EQ(revision, 1);
    ASSERT_EQ(database->putCalendar(1, "Work", "new text", &error), Database::Outcome::Ok) << error;
    std::string text;
    ASSERT_EQ(database->calendarTextAndRevision(1, "Work", &text, &revision, &error), Database::Outcome::Ok);
    EXPECT_EQ(text, "new text");
    EXPECT_EQ(revision, 2);
    ASSERT_EQ(database->putCalendar(1, "Home", "x", &error), Database::Outcome::Ok);
    ASSERT_EQ(database->calendarRevision(1, "Home", &revision, &error), Database::Outcome::Ok);
    EXPECT_EQ(revision, 1);
    EXPECT_EQ(database->calendarRevision(1, "None", &revision, &error), Database::Outcome::NotFound);
}

} // namespace
