// The user's own calendar service in place of the bundle's: from
// TIDEWELL_SERVICE_URL or a ServerInfo.plist in the user's configuration
// folder, for the endpoints and the help and web-site links alike.

#include "plugin/core/ServiceOverride.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace tw;
using tw::test::ScopedEnv;
using tw::test::TempDir;

namespace {

// Two addresses under one base. The user's file names only the first of them, which shows what
// happens to a key it leaves out.
const QVariantMap kBundle{
    {QStringLiteral("TWCalendarURL"), QStringLiteral("http://127.0.0.1:8470/service/calendar")},
    {QStringLiteral("TWLostPasswordURL"),
     QStringLiteral("http://127.0.0.1:8470/lostpassword?id=%accountID%%language%")},
};

const QByteArray kUserFile = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
<key>TWCalendarURL</key><string>https://file.example/cal/service/calendar</string>
</dict></plist>
)";

TEST(ServiceOverride, TheUsersServiceReplacesTheBundlesEverywhere)
{
    struct Case
    {
        const char* what;
        const char* environment; // TIDEWELL_SERVICE_URL, null: unset
        bool userFile;
        const char* calendarURL;
        const char* lostPasswordURL;
        const char* helpURL; // the string table's http://127.0.0.1:8470/help moved
    };
    // An address from the environment replaces the base and keeps each path, and a final slash is
    // dropped so that none is doubled. The user's file replaces only the keys it has, so the
    // lost-password address stays with the bundle. Its base, used for the help link, is the
    // calendar address without its "/service/calendar" ending. An address without a scheme or with
    // a query is ignored, and the next source applies.
    const Case cases[] = {
        {"nothing chosen", nullptr, false, "http://127.0.0.1:8470/service/calendar",
         "http://127.0.0.1:8470/lostpassword?id=%accountID%%language%", "http://127.0.0.1:8470/help"},
        {"a public service", "https://cal.example.org", false, "https://cal.example.org/service/calendar",
         "https://cal.example.org/lostpassword?id=%accountID%%language%", "https://cal.example.org/help"},
        {"a service under a path, with a final slash", "https://example.org/calendar/", false,
         "https://example.org/calendar/service/calendar",
         "https://example.org/calendar/lostpassword?id=%accountID%%language%",
         "https://example.org/calendar/help"},
        {"the user's file", nullptr, true, "https://file.example/cal/service/calendar",
         "http://127.0.0.1:8470/lostpassword?id=%accountID%%language%", "https://file.example/cal/help"},
        {"the environment before the file", "http://other.example:8080", true,
         "http://other.example:8080/service/calendar",
         "http://other.example:8080/lostpassword?id=%accountID%%language%", "http://other.example:8080/help"},
        {"an unusable address falls back to the file", "cal.example.org", true,
         "https://file.example/cal/service/calendar",
         "http://127.0.0.1:8470/lostpassword?id=%accountID%%language%", "https://file.example/cal/help"},
        {"an address with a query is unusable", "https://cal.example.org/?x=1", false,
         "http://127.0.0.1:8470/service/calendar",
         "http://127.0.0.1:8470/lostpassword?id=%accountID%%language%", "http://127.0.0.1:8470/help"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own empty configuration folder, so a file written for one case is not
        // found by the next.
        TempDir config;
        ScopedEnv xdg("XDG_CONFIG_HOME", config.path().toUtf8());
        ScopedEnv url("TIDEWELL_SERVICE_URL", c.environment ? QByteArray(c.environment) : QByteArray());
        if (c.userFile) {
            ASSERT_TRUE(config.writeFile(QStringLiteral("tidewell/ServerInfo.plist"), kUserFile));
        }
        EXPECT_EQ(ServiceOverride::userServerInfoPath(), config.path() + "/tidewell/ServerInfo.plist");
        // Called only after the variables and the file are in place, since this is where the
        // user's choice is read.
        const ServiceOverride chosen = ServiceOverride::fromUser();
        // applyTo returns a changed copy. The bundle's map is constant and serves every case
        // unaltered.
        const QVariantMap info = chosen.applyTo(kBundle);
        EXPECT_EQ(info.value("TWCalendarURL").toString().toStdString(), c.calendarURL);
        EXPECT_EQ(info.value("TWLostPasswordURL").toString().toStdString(), c.lostPasswordURL);
        // The help link is in neither map. It comes from the string table, so it is moved to the
        // new base by itself.
        EXPECT_EQ(chosen.moved(QStringLiteral("http://127.0.0.1:8470/help")).toStdString(), c.helpURL);
    }
}

} // namespace
