/*
 * Feeds classifyExchange() pairs of an optional body and an optional error and checks which
 * outcome it picks. No network is involved: each table row is one finished exchange, and one loop
 * applies the same checks to every row. Rows that combine a body with an error pin down which of
 * the two wins.
 */
#include "ServiceTestSupport.h"
#include "platform/PropertyList.h"
#include "plugin/service/ServiceExchange.h"

#include <gtest/gtest.h>

using tw::ExchangeOutcome;

namespace {

// The order of the tests: bytes without error first, then the error, then
// no bytes, then an empty body.
TEST(ClassifyExchange, FollowsTheOrderOfTheTests)
{
    const QByteArray plist = tw::xmlPropertyList(QVariantMap{{"result", "ok"}});
    // Both errors give TransportError, but only the second one, NotConnectedToInternet, must also
    // be reported as having no connection.
    const tw::TWError refused{tw::URLError::CannotConnectToHost, "Connection refused", "http://127.0.0.1:1/"};
    const tw::TWError offline{tw::URLError::NotConnectedToInternet, "Network unreachable",
                              "http://127.0.0.1:1/"};
    struct Case
    {
        const char* name;
        // No value means that no bytes came at all, while an empty array is an answer with an
        // empty body. The first gives NoAnswer, the second EmptyAnswer.
        std::optional<QByteArray> data;
        std::optional<tw::TWError> error;
        ExchangeOutcome outcome;
        bool noConnection = false;
    };
    const Case cases[] = {
        {"plist", plist, std::nullopt, ExchangeOutcome::ReadableAnswer},
        {"garbage", QByteArray("<html>"), std::nullopt, ExchangeOutcome::UnreadableAnswer},
        {"plist and error", plist, refused, ExchangeOutcome::TransportError},
        {"error only", std::nullopt, refused, ExchangeOutcome::TransportError},
        {"empty data and error", QByteArray(), refused, ExchangeOutcome::TransportError},
        {"offline", std::nullopt, offline, ExchangeOutcome::TransportError, true},
        {"nothing", std::nullopt, std::nullopt, ExchangeOutcome::NoAnswer},
        {"empty body", QByteArray(), std::nullopt, ExchangeOutcome::EmptyAnswer},
        {"string at top", tw::xmlPropertyList(QString("ok")), std::nullopt,
         ExchangeOutcome::UnreadableAnswer},
        {"binary dict", tw::binaryPropertyList(QVariantMap{{"result", "ok"}}), std::nullopt,
         ExchangeOutcome::ReadableAnswer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each row and before the call, so the log check below concerns this row's
        // messages.
        tw::test::LogCapture log;
        const tw::ExchangeResult result = tw::classifyExchange(c.data, c.error);
        // The names are compared instead of the enum values so that a failure prints readable
        // words; the std::string makes it a comparison of text, not of pointers.
        EXPECT_EQ(tw::outcomeName(result.outcome), std::string(tw::outcomeName(c.outcome)));
        EXPECT_EQ(result.isNoConnection(), c.noConnection);
        // An error is carried along exactly when it decided the outcome, which includes the row
        // where a readable plist came with it.
        EXPECT_EQ(bool(result.error), c.outcome == ExchangeOutcome::TransportError);
        // Only unreadable answers are required to leave a log line; for the other outcomes the log
        // is not checked.
        if (c.outcome == ExchangeOutcome::UnreadableAnswer) {
            EXPECT_FALSE(log.lines().isEmpty());
        }
        if (c.outcome == ExchangeOutcome::ReadableAnswer) {
            EXPECT_EQ(result.result(), "ok");
        }
    }
}

} // namespace
