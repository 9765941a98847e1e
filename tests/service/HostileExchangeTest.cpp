// The exchange against peers that attack it: a compressed answer that
// inflates without end, a head that never ends, a reset after the request, a
// redirection to another origin.
#include "ServiceTestSupport.h"
#include "plugin/service/ServiceExchange.h"
#include "plugin/service/URLErrorTable.h"
#include "support/HostilePeer.h"
#include "support/LoopbackPeer.h"
#include "support/ProcessStatus.h"
#include "support/SystemFileRun.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <zlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>
#include <thread>

using tw::test::HostilePeer;
using tw::test::LogCapture;
using tw::test::LoopbackPeer;
using tw::test::ThreadKind;
using namespace std::chrono_literals;

namespace {

// Every exchange with the hostile peers sends this form, and the redirection test compares it with
// what arrives at the new path.
const QMap<QString, QString> kParameters{
    {"login", "bob"}, {"password", "22439d8724e25d1d34ea6125a4029fe4"}, {"pluginBuildNumber", "625"}};

// `inflated` zero bytes, gzip-compressed (about a thousandth of the size).
QByteArray gzipOfZeros(qint64 inflated)
{
    z_stream stream{};
    // The 16 added to the window bits makes zlib write a gzip header and trailer, as the
    // Content-Encoding sent with this data promises.
    deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_RLE); // quick on runs of zeros
    const QByteArray zeros(1024 * 1024, '\0');
    QByteArray out;
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    // Input goes in whole blocks of 1 MiB, so other sizes are rounded up: 1.5 MiB would give 2.
    // For 3 MiB the rounds start at 0, 1 and 2 MiB, and the third is the last, the one that
    // finishes the stream.
    for (qint64 done = 0; done < inflated; done += zeros.size()) {
        const bool last = done + zeros.size() >= inflated;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.constData()));
        stream.avail_in = uInt(zeros.size());
        // A completely filled buffer means that deflate may have more to hand out, so it is called
        // again. Once space is left over, the block is used up and the next one may replace it.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
            stream.avail_out = uInt(buffer.size());
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            out.append(buffer.constData(), buffer.size() - qsizetype(stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return out;
}

// Counts the CPU time of the whole process, so a thread left spinning by an exchange shows up even
// when the caller sleeps.
double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// A head that never ends: one more header line every `interval`.
HostilePeer::Script dripHeaderLines(std::chrono::milliseconds interval)
{
    // The interval is captured by value because the script runs after this function has returned.
    return [interval](HostilePeer::Connection& c) {
        if (c.readRequest().isEmpty())
            return;
        c.send("HTTP/1.1 200 OK\r\n");
        // There are two ways out: the peer is being stopped, or sending fails because the client
        // has closed the connection. Without them the script would go on after the test.
        while (!c.stopping() && c.send("X-Drip: d\r\n"))
            std::this_thread::sleep_for(interval);
    };
}

class HostileExchange : public ::testing::TestWithParam<ThreadKind>
{
};

TEST_P(HostileExchange, GzipBombIsCutOffAtTheLimitWithLittleMemory)
{
    // 2 GiB of zeros in about 2 MiB: inflating it whole would take 2 GiB.
    static const QByteArray bomb = gzipOfZeros(qint64(2) * 1024 * 1024 * 1024);
    // Both ways of framing a body are tried, as the length is announced up front in one and
    // unknown in the other. The compressed data is static, so it is built once and shared by both
    // thread kinds.
    for (const bool chunked : {false, true}) {
        SCOPED_TRACE(chunked ? "chunked" : "with a length");
        HostilePeer peer([&](HostilePeer::Connection& c) {
            if (c.readRequest().isEmpty())
                return;
            QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Encoding: gzip\r\n";
            head += chunked ? QByteArray("Transfer-Encoding: chunked\r\n\r\n")
                            : "Content-Length: " + QByteArray::number(bomb.size()) + "\r\n\r\n";
            if (!c.send(head))
                return;
            for (qsizetype at = 0; at < bomb.size(); at += 65536) {
                const QByteArray piece = bomb.mid(at, 65536);
                // A chunk starts with its size in hexadecimal: a full piece of 65536 bytes is
                // announced as "10000". The last piece may be shorter and carries its own size.
                const QByteArray framed =
                    chunked ? QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n" : piece;
                // This is the expected end of the script: the client stops reading at its limit,
                // and a later send fails.
                if (!c.send(framed))
                    return;
            }
            if (chunked)
                c.send("0\r\n\r\n");
        });
        ASSERT_TRUE(peer.isListening());

        LogCapture log;
        // Peak memory from here on: writing 5 resets the high-water mark.
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        // The reset depends on the system allowing the write. Where it does not, the old peak
        // would still count, so the memory bound is skipped and the other checks remain.
        const bool peakReset = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
        // QFile buffers what is written, so closing is what surely brings the reset about before
        // the starting value is read.
        clear.close();
        const qint64 before = tw::test::statusKilobytes("VmRSS");
        const tw::Result<tw::ServiceReply> result =
            tw::test::runOn(GetParam(), [&] { return tw::askService(peer.url("/bomb"), kParameters, 30.0); });
        // Read straight after the exchange, so that the strings built for the checks below do not
        // add to the peak.
        const qint64 peak = tw::test::statusKilobytes("VmHWM");

        EXPECT_STREQ(tw::outcomeName(result), "unreadable answer");
        EXPECT_TRUE(log.categoryContains("tw.exchange", "Answer cut off: longer than 16777216 bytes"))
            << log.categoryLines("tw.exchange").join('\n').toStdString();
        EXPECT_TRUE(log.contains("Answer not read: longer than")) << log.lines().join('\n').toStdString();
        if (peakReset) {
            const qint64 growthMiB = (peak - before) / 1024;
            std::cout << "gzip bomb (" << bomb.size() / 1024 << " KiB -> 2 GiB, "
                      << (chunked ? "chunked" : "length") << "): peak memory " << growthMiB
                      << " MiB above the " << before / 1024 << " MiB before" << std::endl;
            RecordProperty(chunked ? "bombPeakGrowthMiBChunked" : "bombPeakGrowthMiB", int(growthMiB));
            // The 16 MiB limit plus one piece of inflated output and the
            // copy handed to the parser, far from 2 GiB.
            EXPECT_LT(growthMiB, 100);
        }
    }
}

// The peer sends header lines as fast as they are taken and never the blank line that ends a head.
// The body limit cannot help here, because no body ever starts; the head needs a bound of its own.
TEST_P(HostileExchange, EndlessHeadIsRefusedAtItsBound)
{
    HostilePeer peer([](HostilePeer::Connection& c) {
        if (c.readRequest().isEmpty())
            return;
        if (!c.send("HTTP/1.1 200 OK\r\n"))
            return;
        // One line is 111 bytes, so each send carries 11100 bytes and a bound on the head is
        // reached after few of them.
        const QByteArray lines =
            QByteArray("X-Flood: ").append(QByteArray(100, 'f')).append("\r\n").repeated(100);
        // The work is in the condition: it repeats until the client closes the connection and send
        // fails.
        while (c.send(lines)) {
        }
    });
    ASSERT_TRUE(peer.isListening());
    LogCapture log;
    QElapsedTimer clock;
    clock.start();
    const tw::Result<tw::ServiceReply> result =
        tw::test::runOn(GetParam(), [&] { return tw::askService(peer.url("/flood"), kParameters, 10.0); });
    EXPECT_STREQ(tw::outcomeName(result), "transport error");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.code(), tw::errorCodeOfURLError(tw::URLError::BadServerResponse));
    // The deadline is 10 s, so ending within 5 s can only come from the bound on the head.
    EXPECT_LT(clock.elapsed(), 5000) << "refused at the bound, not at the deadline";
}

TEST_P(HostileExchange, SlowHeadEndsAtTheDeadlineAndLeavesNothingRunning)
{
    // One header line every 20 ms: within every bound until the deadline.
    HostilePeer peer(dripHeaderLines(20ms));
    ASSERT_TRUE(peer.isListening());
    QElapsedTimer clock;
    clock.start();
    const tw::Result<tw::ServiceReply> result =
        tw::test::runOn(GetParam(), [&] { return tw::askService(peer.url("/drip"), kParameters, 1.0); });
    const qint64 elapsed = clock.elapsed();
    EXPECT_STREQ(tw::outcomeName(result), "no answer");
    // The lower bound allows 5 ms for timer rounding; the upper one gives the exchange a second at
    // most to wind up.
    EXPECT_GE(elapsed, 995);
    EXPECT_LT(elapsed, 2000);
    // Nothing of the exchange goes on working after it returned.
    const double cpuBefore = processCpuSeconds();
    std::this_thread::sleep_for(500ms);
    // The peer lives in this process too, but its script mostly sleeps and stops when the
    // connection closes. A busy loop left behind would use about 0.5 s here, well above the 0.1 s
    // allowed.
    const double cpuSpent = processCpuSeconds() - cpuBefore;
    std::cout << "CPU in the 500 ms after the deadline: " << int(cpuSpent * 1000) << " ms" << std::endl;
    EXPECT_LT(cpuSpent, 0.1);
}

TEST_P(HostileExchange, ResetAfterTheRequestSendsItOnlyOnce)
{
    HostilePeer peer([](HostilePeer::Connection& c) {
        // The reset comes only after the request was read, so the client cannot know whether the
        // service acted on it. Sending the POST again could do the work twice, which is why the
        // exchange must fail instead.
        if (!c.readRequest().isEmpty())
            c.reset();
    });
    ASSERT_TRUE(peer.isListening());
    LogCapture log;
    const tw::Result<tw::ServiceReply> result =
        tw::test::runOn(GetParam(), [&] { return tw::askService(peer.url("/create"), kParameters, 5.0); });
    EXPECT_STREQ(tw::outcomeName(result), "transport error");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.code(), tw::errorCodeOfURLError(tw::URLError::NetworkConnectionLost));
    // Give a resend every chance to arrive.
    std::this_thread::sleep_for(300ms);
    // Connections are counted as well as requests, so a second attempt that was opened but carried
    // nothing would be noticed too.
    EXPECT_EQ(peer.connectionCount(), 1);
    ASSERT_EQ(peer.requests().size(), 1);
    EXPECT_TRUE(peer.requests()[0].startsWith("POST /create HTTP/1.1\r\n"));
}

TEST_P(HostileExchange, RedirectionToAnotherOriginIsNotFollowed)
{
    LoopbackPeer elsewhere;
    elsewhere.answerWith(LoopbackPeer::Response::xmlPlist(QVariantMap{{"result", "ok"}}));
    const QString sameHostOtherPort = elsewhere.url("/steal");
    QString otherHostSamePort;
    LoopbackPeer service;
    otherHostSamePort = QStringLiteral("http://localhost:%1/steal").arg(service.port());
    // One target differs from the service only in the port, the other only in the host name. Each
    // is tried with five status codes, which makes ten rounds.
    for (const QString& target : {sameHostOtherPort, otherHostSamePort}) {
        for (const int status : {301, 302, 303, 307, 308}) {
            SCOPED_TRACE(target.toStdString() + " " + std::to_string(status));
            // Both peers live through the ten rounds, so their records are emptied or the counts
            // below would add up.
            service.clearRequests();
            elsewhere.clearRequests();
            service.answerWith("/service", LoopbackPeer::Response::bytes("", "text/plain", status)
                                               .withHeader("Location", target.toUtf8()));
            // The localhost target leads back to this very peer. With a good answer waiting there,
            // a followed redirection would show as a readable answer and a second request, not as
            // some other failure.
            service.answerWith("/steal", LoopbackPeer::Response::xmlPlist(QVariantMap{{"result", "ok"}}));
            LogCapture log;
            const tw::Result<tw::ServiceReply> result = tw::test::runOn(
                GetParam(), [&] { return tw::askService(service.url("/service"), kParameters, 5.0); });
            EXPECT_STREQ(tw::outcomeName(result), "transport error");
            ASSERT_FALSE(result);
            EXPECT_EQ(result.code(), tw::errorCodeOfURLError(tw::URLError::RedirectRefused));
            EXPECT_EQ(elsewhere.requestCount(), 0) << "nothing reaches the other origin";
            EXPECT_EQ(service.requestCount(), 1) << "not even through another name of the same host";
        }
    }
}

TEST_P(HostileExchange, RedirectionWithinTheOriginKeepsAPostAsIsOnlyFor307And308)
{
    LoopbackPeer service;
    // By the HTTP rules 303 asks for the new address with GET, while 307 and 308 keep the method
    // and the body. The expectations below follow from that one difference.
    for (const int status : {303, 307, 308}) {
        SCOPED_TRACE(status);
        service.clearRequests();
        service.answerWith("/service", LoopbackPeer::Response::redirect("/moved", status));
        service.answerWith("/moved", LoopbackPeer::Response::xmlPlist(QVariantMap{{"result", "ok"}}));
        const tw::Result<tw::ServiceReply> result = tw::test::runOn(
            GetParam(), [&] { return tw::askService(service.url("/service"), kParameters, 5.0); });
        EXPECT_STREQ(tw::outcomeName(result), "readable answer");
        const auto requests = service.requests();
        ASSERT_EQ(requests.size(), 2);
        const bool repeated = status != 303;
        EXPECT_EQ(requests[1].method, repeated ? "POST" : "GET");
        // After a 303 the form must be gone and not just the method changed. The brackets around
        // the empty map keep the macro from reading the comma in its type as one between
        // arguments.
        EXPECT_EQ(requests[1].formFields(), repeated ? kParameters : (QMap<QString, QString>()));
    }
}

INSTANTIATE_TEST_SUITE_P(Service, HostileExchange, ::testing::Values(ThreadKind::Main, ThreadKind::Worker),
                         [](const auto& info) { return std::string(tw::test::threadKindName(info.param)); });

// The program that waited on a flooding peer ends within a second of the
// deadline: no thread of the exchange keeps it alive or busy.
constexpr char kChildMarker[] = "TW_TEST_HEADER_FLOOD_CHILD";

TEST(HostileExchangeProgram, EndsWithinASecondOfTheDeadline)
{
    // The same test is also the child's program: the marker in the environment selects this
    // branch, so the child does not start another child.
    if (qEnvironmentVariableIsSet(kChildMarker)) {
        HostilePeer peer(dripHeaderLines(10ms));
        const tw::Result<tw::ServiceReply> result = tw::askService(peer.url("/drip"), kParameters, 1.0);
        std::printf("exchange ended: %s\n", tw::outcomeName(result));
        // Output to a pipe is held back until the buffer fills or the program ends. Without the
        // flush the parent would see the line only at exit and measure almost nothing.
        std::fflush(stdout);
        // The program then ends the ordinary way, application object and all.
        EXPECT_STREQ(tw::outcomeName(result), "no answer");
        return;
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child gets the parent's environment plus the marker, so that it runs under the same
    // settings.
    environment.insert(kChildMarker, "1");
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=HostileExchangeProgram.*")});
    ASSERT_TRUE(child.waitForStarted(10000));
    QElapsedTimer sinceEnd;
    QByteArray output;
    // Ends when the line arrives or when the child is gone, so a child that dies early cannot keep
    // the loop waiting; the checks below then report it with its output.
    while (!output.contains("exchange ended") && child.state() != QProcess::NotRunning) {
        child.waitForReadyRead(100);
        output += child.readAllStandardOutput();
    }
    // The clock starts when the line is seen and not when the child starts, so it covers only the
    // time the program needs to shut down.
    sinceEnd.start();
    // The 10 s only keep a hanging child from blocking the run; the limit that is being tested is
    // the one second checked at the end.
    ASSERT_TRUE(child.waitForFinished(10000));
    const qint64 exitAfterMs = sinceEnd.elapsed();
    output += child.readAllStandardOutput();
    std::cout << "program ended " << exitAfterMs << " ms after the exchange's deadline" << std::endl;
    // The exit code also carries the expectation checked inside the child, whose failure would
    // make it non-zero.
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("exchange ended: no answer")) << output.toStdString();
    EXPECT_LT(exitAfterMs, 1000);
}

// A name server that takes the question and never answers: the system's
// lookup waits for it far beyond the deadline, and the exchange still ends
// at the deadline. The test runs itself again in network and mount
// namespaces of its own, with loopback up and a name-server file pointing
// at a socket that never replies.
constexpr char kSlowLookupMarker[] = "TW_TEST_INSIDE_SLOW_NAME_LOOKUP";

TEST(HostileExchangeLookup, SlowNameLookupEndsAtTheDeadline)
{
    // The outer run only starts the inner one and passes its verdict on. The return matters, since
    // the port and the name-server file used below are meant for the inner run's own namespaces.
    if (!qEnvironmentVariableIsSet(kSlowLookupMarker)) {
        tw::test::expectInnerRunPassed(
            tw::test::runWithSystemFile(kSlowLookupMarker, QStringLiteral("/etc/resolv.conf"),
                                        "nameserver 127.0.0.1\noptions timeout:10 attempts:2\n", true,
                                        QStringLiteral("HostileExchangeLookup.*")));
        return;
    }

    // The silent name server: the question arrives and stays unread.
    const int silent = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // The socket has to be bound even though it is never read. With nothing on the port the system
    // would report it unreachable, and the lookup could fail early instead of waiting.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(53);
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    QElapsedTimer clock;
    clock.start();
    // Two attempts of 10 s each would keep the lookup busy for about 20 s, against a deadline of 1
    // s. The exchange can end in time only by leaving the lookup behind.
    const tw::Result<tw::ServiceReply> result =
        tw::askService(QStringLiteral("http://service.tidewell.test/service"), kParameters, 1.0);
    const qint64 elapsed = clock.elapsed();
    ::close(silent);
    std::cout << "exchange with a silent name server ended after " << elapsed << " ms" << std::endl;
    EXPECT_STREQ(tw::outcomeName(result), "no answer");
    EXPECT_GE(elapsed, 995);
    EXPECT_LT(elapsed, 2000) << "the lookup's thread does not hold the exchange past its deadline";
}

} // namespace
