#include "ServiceTestSupport.h"
#include "platform/PropertyList.h"
#include "plugin/service/ServiceExchange.h"

#include <gtest/gtest.h>

using namespace tw::test::outcome;

namespace {

// A reply's body is read as the answer; a failed transfer is a transport
// error, or no answer when it was given up. (A body that came with a
// transport error cannot be told: the transfer gives one or the other.)
TEST(ClassifyExchange, NamesEachOutcome)
{
    const QByteArray plist = tw::xmlPropertyList(QVariantMap{{"result", "ok"}});
    struct Case
    {
        const char* name;
        tw::Result<QByteArray> transferred;
        const char* outcome;
        bool noConnection = false;
    };
    const Case cases[] = {
        {"plist", plist, kReadableAnswer},
        {"garbage", QByteArray("<html>"), kUnreadableAnswer},
        {"error only", tw::Error{tw::ErrorCode::Connection, "Connection refused"}, kTransportError},
        {"offline", tw::Error{tw::ErrorCode::Offline, "Network unreachable"}, kTransportError, true},
        {"nothing", tw::Error{tw::ErrorCode::Cancelled, "No answer came before the deadline."}, kNoAnswer},
        {"empty body", QByteArray(), kEmptyAnswer},
        {"string at top", tw::xmlPropertyList(QString("ok")), kUnreadableAnswer},
        {"binary dict", tw::binaryPropertyList(QVariantMap{{"result", "ok"}}), kReadableAnswer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tw::test::LogCapture log;
        const tw::Result<tw::ServiceReply> result =
            c.transferred ? tw::Result<tw::ServiceReply>(tw::ServiceReply::read(*c.transferred))
                          : tw::Result<tw::ServiceReply>(c.transferred.error());
        EXPECT_STREQ(tw::outcomeName(result), c.outcome);
        EXPECT_EQ(!result && result.code() == tw::ErrorCode::Offline, c.noConnection);
        if (std::string_view(c.outcome) == kUnreadableAnswer) {
            EXPECT_FALSE(log.lines().isEmpty());
        }
        if (std::string_view(c.outcome) == kReadableAnswer) {
            EXPECT_EQ(result->result(), "ok");
        } else {
            EXPECT_TRUE(!result || !result->answer());
        }
    }
}

} // namespace
