// The shelf of parsed calendars: one parse per revision however many
// visitors ask at once.

#include "StoreResult.h"

#include "refservice/Calendar.h"
#include "refservice/Crypto.h"
#include "refservice/Database.h"
#include "refservice/Service.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <latch>
#include <set>
#include <thread>
#include <vector>

using namespace tw::refservice;

using tw::test::isOk;

namespace {

/// A database with the account "ann", for the shelf to read calendars from.
struct AnnStore
{
    tw::test::TempDir dir;
    std::unique_ptr<Database> database;
    Account ann;

    AnnStore() { open(); }

    void open()
    {
        auto opened = Database::open(dir.path().toStdString() + "/tidewell.db");
        ASSERT_TRUE(isOk(opened));
        database = std::move(opened).value();
        StoredSecret secret;
        std::string error;
        ASSERT_TRUE(hashDigest(credentialDigest("ann", "secret1"), &secret, &error)) << error;
        ASSERT_TRUE(isOk(database->addAccount("ann", secret)));
        auto found = database->findAccount("ann");
        ASSERT_TRUE(isOk(found));
        ann = *found;
    }

    std::int64_t put(const std::string& name, const std::string& ics)
    {
        auto revision = database->putCalendar(ann.id, name, ics);
        EXPECT_TRUE(isOk(revision));
        return revision.valueOr(0);
    }

    std::shared_ptr<const Calendar> get(CalendarShelf& shelf, const std::string& name)
    {
        std::string error;
        CalendarShelf::Found found = CalendarShelf::Found::Failed;
        auto calendar = shelf.get(*database, ann.id, name, &found, &error);
        EXPECT_EQ(found, CalendarShelf::Found::Ok) << error;
        return calendar;
    }
};

/// About 200 KiB of weekly events called `summary`.
std::string denseCalendar(const std::string& summary)
{
    std::string ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\n";
    for (int i = 0; ics.size() < 200 * 1024; ++i)
        ics += "BEGIN:VEVENT\r\nUID:e" + std::to_string(i) +
               "\r\nDTSTART:20260315T100000Z\r\nRRULE:FREQ=WEEKLY;BYDAY=MO\r\nSUMMARY:" + summary +
               "\r\nEND:VEVENT\r\n";
    return ics + "END:VCALENDAR\r\n";
}

std::shared_ptr<const Calendar> parsed(const std::string& ics)
{
    std::string error;
    std::shared_ptr<const Calendar> calendar = Calendar::parse(ics, &error);
    EXPECT_TRUE(calendar) << error;
    return calendar;
}

} // namespace

TEST(CalendarShelf, VisitorsArrivingTogetherShareOneParse)
{
    AnnStore store;
    ASSERT_FALSE(HasFailure()) << "no database with ann";
    const auto& database = store.database;
    const Account& ann = store.ann;
    std::string error;
    // Large enough that its parse takes a while. Under AddressSanitizer the
    // library's line reader checks the whole rest of the text at every line,
    // so a tenth of it takes as long there.
#if defined(__SANITIZE_ADDRESS__)
    constexpr int kEvents = 2000;
#else
    constexpr int kEvents = 20000;
#endif
    std::string ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\n";
    for (int i = 0; i < kEvents; ++i)
        ics += "BEGIN:VEVENT\r\nUID:e" + std::to_string(i) +
               "\r\nDTSTART:20260315T100000Z\r\nRRULE:FREQ=WEEKLY\r\nSUMMARY:Event\r\nEND:VEVENT\r\n";
    ics += "END:VCALENDAR\r\n";
    ASSERT_TRUE(isOk(database->putCalendar(ann.id, "Work", ics)));

    for (int round = 0; round < 5; ++round) {
        CalendarShelf shelf;
        constexpr int kVisitors = 6;
        std::latch ready(kVisitors);
        std::vector<std::shared_ptr<const Calendar>> got(kVisitors);
        std::vector<std::thread> visitors;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kVisitors; ++i)
            visitors.emplace_back([&, i] {
                ready.arrive_and_wait();
                std::string reason;
                CalendarShelf::Found found = CalendarShelf::Found::Failed;
                got[i] = shelf.get(*database, ann.id, "Work", &found, &reason);
                EXPECT_EQ(found, CalendarShelf::Found::Ok) << reason;
            });
        for (auto& v : visitors)
            v.join();
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::set<const Calendar*> distinct;
        for (const auto& calendar : got)
            distinct.insert(calendar.get());
        EXPECT_EQ(distinct.size(), 1u) << "round " << round << ": parsed " << distinct.size() << " times";
        if (round == 0)
            std::printf("six visitors at once: %zu parse(s), %.1f ms\n", distinct.size(), ms);
    }
}

// The shelf is sized by what calendars hold parsed, many times their text:
// a dense calendar counts as what it takes in memory.
TEST(CalendarShelf, IsSizedByParsedBytes)
{
    AnnStore store;
    ASSERT_FALSE(HasFailure()) << "no database with ann";
    const auto& database = store.database;
    const Account& ann = store.ann;
    std::string error;
    const std::string ics = denseCalendar("E");
    auto one = Calendar::parse(ics, &error);
    ASSERT_TRUE(one) << error;
    const std::size_t parsed = one->parsedBytes();
    std::printf("a dense calendar of %zu KiB of text holds about %zu KiB parsed\n", ics.size() / 1024,
                parsed / 1024);
    EXPECT_GT(parsed, 20 * ics.size());
    for (const char* name : {"A", "B", "C", "D"})
        ASSERT_TRUE(isOk(database->putCalendar(ann.id, name, ics)));
    // Room for three parsed calendars, and for all four texts many times over.
    CalendarShelf shelf(256, 3 * parsed + parsed / 2);
    auto get = [&](const char* name) {
        CalendarShelf::Found found = CalendarShelf::Found::Failed;
        return shelf.get(*database, ann.id, name, &found, &error);
    };
    const auto a = get("A");
    const auto b = get("B");
    get("C");
    EXPECT_EQ(get("A"), a) << "kept while there is room";
    ASSERT_TRUE(get("D")); // B, the least recently used, goes
    EXPECT_EQ(get("A"), a);
    EXPECT_NE(get("B"), b) << "a fourth parsed calendar did not fit";
}

// A publication's own parse takes the place of the kept revision: the old
// copy goes at once, and the next visitor is served without a second parse.
TEST(CalendarShelf, APublishedParseReplacesTheKeptOne)
{
    AnnStore store;
    CalendarShelf shelf;
    const std::int64_t first = store.put("Work", denseCalendar("First"));
    shelf.replace(store.ann.id, "Work", first, parsed(denseCalendar("First")));
    EXPECT_EQ(shelf.size(), 0u) << "a calendar no visitor asked for is kept";

    std::weak_ptr<const Calendar> kept = store.get(shelf, "Work");
    ASSERT_FALSE(kept.expired());
    const std::int64_t second = store.put("Work", denseCalendar("Second"));
    auto published = parsed(denseCalendar("Second"));
    shelf.replace(store.ann.id, "Work", second, published);
    EXPECT_TRUE(kept.expired()) << "the replaced revision is still held beside the new one";
    EXPECT_EQ(store.get(shelf, "Work"), published) << "the published revision was parsed again";
    EXPECT_EQ(shelf.heldBytes(), published->heldBytes());

    // An older parse arriving late does not take the newer one's place.
    shelf.replace(store.ann.id, "Work", first, parsed(denseCalendar("First")));
    EXPECT_EQ(store.get(shelf, "Work"), published);
}

// What a kept calendar has expanded for its visitors counts towards the
// shelf's bound, as much as what it holds parsed.
TEST(CalendarShelf, KeptExpansionsCountTowardsTheBound)
{
    AnnStore store;
    for (const char* name : {"A", "B", "C"})
        store.put(name, denseCalendar(name));
    const std::size_t parsedBytes = parsed(denseCalendar("A"))->parsedBytes();
    // Room for three calendars as parsed, not for one of them grown by as much again.
    CalendarShelf shelf(256, 3 * parsedBytes + parsedBytes / 2);
    const auto a = store.get(shelf, "A");
    const auto b = store.get(shelf, "B");
    const PageZone zone("UTC", 0);
    const LocalSeconds from = daysFromCivil(2026, 3, 1) * 86400;
    for (int week = 0; b->heldBytes() < 2 * parsedBytes + parsedBytes / 4 && week < 400; week += 8)
        b->occurrences(from + week * 7 * 86400, from + (week + 8) * 7 * 86400, zone, 1000000);
    ASSERT_GT(b->heldBytes(), 2 * parsedBytes) << "the expansions did not grow the calendar";
    store.get(shelf, "C");
    EXPECT_NE(store.get(shelf, "A"), a) << "kept past the bound: B's expansions were not counted";
}
