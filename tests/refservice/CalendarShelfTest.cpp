// The shelf of parsed calendars: one parse per revision however many
// visitors ask at once.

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

TEST(CalendarShelf, VisitorsArrivingTogetherShareOneParse)
{
    tw::test::TempDir dir;
    std::string error;
    auto database = Database::open(dir.path().toStdString() + "/tidewell.db", &error);
    ASSERT_TRUE(database) << error;
    StoredSecret secret;
    ASSERT_TRUE(hashDigest(credentialDigest("ann", "secret1"), &secret, &error)) << error;
    ASSERT_EQ(database->addAccount("ann", secret, &error), Database::Outcome::Ok) << error;
    Account ann;
    ASSERT_EQ(database->findAccount("ann", &ann, &error), Database::Outcome::Ok);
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
    ASSERT_EQ(database->putCalendar(ann.id, "Work", ics, &error), Database::Outcome::Ok) << error;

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
    tw::test::TempDir dir;
    std::string error;
    auto database = Database::open(dir.path().toStdString() + "/tidewell.db", &error);
    ASSERT_TRUE(database) << error;
    StoredSecret secret;
    ASSERT_TRUE(hashDigest(credentialDigest("ann", "secret1"), &secret, &error)) << error;
    ASSERT_EQ(database->addAccount("ann", secret, &error), Database::Outcome::Ok) << error;
    Account ann;
    ASSERT_EQ(database->findAccount("ann", &ann, &error), Database::Outcome::Ok);
    std::string ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\n";
    for (int i = 0; ics.size() < 200 * 1024; ++i)
        ics += "BEGIN:VEVENT\r\nUID:e" + std::to_string(i) +
               "\r\nDTSTART:20260315T100000Z\r\nRRULE:FREQ=WEEKLY;BYDAY=MO\r\nSUMMARY:E\r\nEND:VEVENT\r\n";
    ics += "END:VCALENDAR\r\n";
    auto one = Calendar::parse(ics, &error);
    ASSERT_TRUE(one) << error;
    const std::size_t parsed = one->parsedBytes();
    std::printf("a dense calendar of %zu KiB of text holds about %zu KiB parsed\n", ics.size() / 1024,
                parsed / 1024);
    EXPECT_GT(parsed, 20 * ics.size());
    for (const char* name : {"A", "B", "C", "D"})
        ASSERT_EQ(database->putCalendar(ann.id, name, ics, &error), Database::Outcome::Ok) << error;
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
