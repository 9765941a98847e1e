/*
 * Runs a table of scripted peer behaviours through tw::askService, on the main thread and on a
 * worker, and checks how each exchange is classified. A row's script prepares the peer, its
 * address function may point the exchange elsewhere, and the outcome it names decides which
 * further checks apply: the answer, the error code, the log or the elapsed time. The peer's own
 * record of requests then shows what was really sent. Peer and log capture are made afresh for
 * every test, so rows do not affect one another.
 */
#include "ServiceTestSupport.h"
#include "platform/PropertyList.h"
#include "plugin/service/ServiceExchange.h"
#include "plugin/service/URLErrorTable.h"
#include "support/LoopbackPeer.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace tw::test::outcome;
using tw::test::LogCapture;
using tw::test::LoopbackPeer;
using tw::test::ThreadKind;
using Response = LoopbackPeer::Response;
using namespace std::chrono_literals;

namespace {

// A short deadline, so that the cases that wait for it stay quick.
constexpr double kShortDeadline = 0.5;

// Serves both as the answer the peers send and as the value compared at the end. The list inside
// it checks that nested values come through the XML and the binary form alike.
const QVariantMap kOkAnswer{{"result", "ok"}, {"calendars", QVariantList{"Work", "Home"}}};

// The arrays sit inside a dictionary, so the top level is of the right kind and only the depth can
// make the text unreadable. A depth of 2 gives two opening tags followed by two closing ones.
QByteArray deeplyNestedPlist(int depth)
{
    QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict><key>result</key>";
    for (int i = 0; i < depth; ++i)
        xml += "<array>";
    for (int i = 0; i < depth; ++i)
        xml += "</array>";
    return xml + "</dict>\n</plist>\n";
}

// Rows are filled in by position, so a new field belongs at the end, or the rows below change
// their meaning. An empty script leaves the peer without an answer to give.
struct OutcomeCase
{
    const char* name;
    std::function<void(LoopbackPeer&)> script;
    // The endpoint address; by default the peer's "/service".
    std::function<QString(const LoopbackPeer&)> address;
    const char* outcome;
    // Holds a tw::URLError value and is read only when the outcome is a transport error; elsewhere
    // the 0 just fills the place.
    int errorCode = 0;                 // for a transport error
    const char* logFragment = nullptr; // a line that must be logged
    // False means that the log is not checked for silence, not that something must be logged.
    bool logsNothing = false;
    // A followed redirection counts as a second request. With 0 the address was not usable or not
    // the peer's, and the deadline check is skipped as well.
    int requestsAtPeer = 1;
};

// The HTTP status does not decide the outcome: a property list sent with status 500 is still a
// readable answer. The last three rows script a good answer and yet expect none, with 0 requests,
// which shows that a bad address is turned down before anything is sent.
const OutcomeCase kOutcomeCases[] = {
    {"XmlPlist",
     [](LoopbackPeer& p) { p.answerWith(Response::xmlPlist(kOkAnswer)); },
     {},
     kReadableAnswer,
     0,
     nullptr,
     true},
    {"BinaryPlist",
     [](LoopbackPeer& p) { p.answerWith(Response::binaryPlist(kOkAnswer)); },
     {},
     kReadableAnswer,
     0,
     nullptr,
     true},
    {"PlistWithErrorStatus",
     [](LoopbackPeer& p) { p.answerWith(Response::bytes(tw::xmlPropertyList(kOkAnswer), "text/xml", 500)); },
     {},
     kReadableAnswer,
     0,
     nullptr,
     true},
    {"Redirected",
     [](LoopbackPeer& p) {
         p.answerWith("/service", Response::redirect("/moved"));
         p.answerWith("/moved", Response::xmlPlist(kOkAnswer));
     },
     {},
     kReadableAnswer,
     0,
     nullptr,
     true,
     2},
    {"HtmlErrorPage",
     [](LoopbackPeer& p) { p.answerWith(Response::htmlErrorPage(500)); },
     {},
     kUnreadableAnswer},
    {"NotADictionary",
     [](LoopbackPeer& p) {
         p.answerWith(Response::xmlPlist(QVariantList{"result", "ok"}));
     },
     {},
     kUnreadableAnswer,
     0,
     "not a dictionary"},
    {"NestedTooDeeply",
     [](LoopbackPeer& p) {
         p.answerWith(Response::bytes(deeplyNestedPlist(tw::kMaxPropertyListDepth + 10)));
     },
     {},
     kUnreadableAnswer},
    {"EmptyBody",
     [](LoopbackPeer& p) { p.answerWith(Response::empty()); },
     {},
     kEmptyAnswer,
     0,
     nullptr,
     true},
    {"Refused",
     {},
     [](const LoopbackPeer&) {
         // A port where nothing listens, and not the port of the running peer, so that peer must
         // record no request.
         return QStringLiteral("http://127.0.0.1:%1/service").arg(LoopbackPeer::closedPort());
     },
     kTransportError,
     tw::URLError::CannotConnectToHost,
     "Connection failed! Error - ",
     false,
     0},
    {"ClosedMidBody",
     [](LoopbackPeer& p) { p.answerWith(Response::closeMidBody(tw::xmlPropertyList(kOkAnswer))); },
     {},
     kTransportError,
     tw::URLError::NetworkConnectionLost,
     "Connection failed! Error - "},
    {"NeverAnswers",
     [](LoopbackPeer& p) { p.answerWith(Response::neverAnswer()); },
     {},
     kNoAnswer,
     0,
     nullptr,
     true},
    {"DripsPastDeadline",
     [](LoopbackPeer& p) { p.answerWith(Response::drip(tw::xmlPropertyList(kOkAnswer), 20ms, 4)); },
     {},
     kNoAnswer,
     0,
     nullptr,
     true},
    {"AnswersAfterDeadline",
     [](LoopbackPeer& p) { p.answerWith(Response::xmlPlist(kOkAnswer).after(2000ms)); },
     {},
     kNoAnswer,
     0,
     nullptr,
     true},
    {"InvalidAddress", [](LoopbackPeer& p) { p.answerWith(Response::xmlPlist(kOkAnswer)); },
     [](const LoopbackPeer& p) { return QStringLiteral("http//127.0.0.1:%1/service").arg(p.port()); },
     kNoAnswer, 0, nullptr, false, 0},
    {"MissingAddress", [](LoopbackPeer& p) { p.answerWith(Response::xmlPlist(kOkAnswer)); },
     [](const LoopbackPeer&) { return QString(); }, kNoAnswer, 0, nullptr, false, 0},
    {"NotAWebAddress", [](LoopbackPeer& p) { p.answerWith(Response::xmlPlist(kOkAnswer)); },
     [](const LoopbackPeer&) { return QStringLiteral("file:///etc/passwd"); }, kNoAnswer, 0, nullptr, false,
     0},
};

// GoogleTest finds this function by the type's namespace and prints a failing parameter as, for
// example, "Refused -> " and its outcome instead of the raw bytes of the struct.
void PrintTo(const OutcomeCase& c, std::ostream* out)
{
    *out << c.name << " -> " << c.outcome;
}

using OutcomeParam = std::tuple<ThreadKind, OutcomeCase>;

class ExchangeOutcomes : public ::testing::TestWithParam<OutcomeParam>
{
};

TEST_P(ExchangeOutcomes, EndAsClassified)
{
    const auto& [kind, c] = GetParam();
    LoopbackPeer peer;
    ASSERT_TRUE(peer.isListening());
    if (c.script)
        c.script(peer);
    // Must follow the start of the peer, whose port becomes part of the address. The test for an
    // empty function is needed because calling an empty std::function throws.
    const QString address = c.address ? c.address(peer) : peer.url("/service");
    const QMap<QString, QString> parameters{
        {"login", "bob"}, {"password", "22439d8724e25d1d34ea6125a4029fe4"}, {"pluginBuildNumber", "625"}};

    LogCapture log;
    QElapsedTimer clock;
    // Started before runOn, so on a worker the elapsed time includes handing the call over; the
    // upper bound further down leaves room for that.
    clock.start();
    const tw::Result<tw::ServiceReply> result =
        tw::test::runOn(kind, [&] { return tw::askService(address, parameters, kShortDeadline); });
    const qint64 elapsedMs = clock.elapsed();

    EXPECT_STREQ(tw::outcomeName(result), c.outcome);
    if (std::string_view(c.outcome) == kReadableAnswer) {
        EXPECT_EQ(*result->answer(), kOkAnswer);
        EXPECT_EQ(result->result(), "ok");
    } else {
        EXPECT_TRUE(!result || !result->answer()) << "no dictionary";
    }
    if (std::string_view(c.outcome) == kTransportError) {
        // An ASSERT, because the lines after it read the error, which exists only in a failed
        // result.
        ASSERT_FALSE(result);
        EXPECT_EQ(tw::urlErrorOfErrorCode(result.code()), c.errorCode)
            << tw::errorText(result.error()).toStdString();
        EXPECT_FALSE(tw::errorText(result.error()).isEmpty());
        EXPECT_NE(result.code(), tw::ErrorCode::Offline);
        // The failing address is the one asked for.
        EXPECT_TRUE(log.contains(
            QStringLiteral("Connection failed! Error - %1 %2").arg(tw::errorText(result.error()), address)))
            << log.lines().join('\n').toStdString();
    } else {
        // Empty and unreadable answers are successful results without a dictionary, while "no
        // answer" is the error Cancelled. Those are the only forms allowed outside a transport
        // error.
        EXPECT_TRUE(result || result.code() == tw::ErrorCode::Cancelled) << "no transport error";
        EXPECT_FALSE(log.contains("Connection failed!"));
    }
    if (std::string_view(c.outcome) == kUnreadableAnswer) {
        EXPECT_FALSE(log.lines().isEmpty()) << "the reason goes to the log";
    }
    if (c.logFragment) {
        EXPECT_TRUE(log.contains(c.logFragment)) << log.lines().join('\n').toStdString();
    }
    if (c.logsNothing) {
        EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
    }
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains(parameters["password"])) << "no digest in the log";

    // Rows with a refused address end at once and are left out. For the others the 0.5 s deadline
    // gives a window from 495 ms to under 3500 ms.
    if (std::string_view(c.outcome) == kNoAnswer && c.requestsAtPeer > 0) {
        // The deadline holds: not before it, and not long after.
        EXPECT_GE(elapsedMs, qint64(kShortDeadline * 1000) - 5);
        EXPECT_LT(elapsedMs, qint64(kShortDeadline * 1000) + 3000);
    }
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), c.requestsAtPeer);
    // Only the first request is compared, as a redirected exchange goes on to another path. The
    // form must arrive with exactly the parameters given.
    if (!requests.isEmpty()) {
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_EQ(requests[0].path, "/service");
        EXPECT_EQ(requests[0].formFields(), parameters);
    }
}

// GoogleTest accepts only letters, digits and underscores here and wants each name once, so row
// names must be unique and without spaces.
std::string outcomeParamName(const ::testing::TestParamInfo<OutcomeParam>& info)
{
    return std::string(tw::test::threadKindName(std::get<0>(info.param))) + "_" +
           std::get<1>(info.param).name;
}

// Combine pairs both thread kinds with the 16 rows, which makes 32 tests; a new row is run on both
// without further changes.
INSTANTIATE_TEST_SUITE_P(Service, ExchangeOutcomes,
                         ::testing::Combine(::testing::Values(ThreadKind::Main, ThreadKind::Worker),
                                            ::testing::ValuesIn(kOutcomeCases)),
                         outcomeParamName);

} // namespace
