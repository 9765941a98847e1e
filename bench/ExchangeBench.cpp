// One service exchange against a loopback peer, next to the transfer alone
// and a bare round trip of the same request by libcurl's blocking interface
// (a new connection each time), with the peer answering at once and after
// 20 ms. The exchange drives libcurl from the thread's event loop; the
// difference to the bare round trip is what that loop, the deadline and the
// parsing cost.
// Also the peak memory of one exchange with a 1 MiB answer, measured in a
// child process of its own.
//
//   bench_exchange [benchmark options]

#include "platform/PropertyList.h"
#include "plugin/publish/TWStrings.h"
#include "plugin/service/POSTMethod.h"
#include "plugin/service/ServiceExchange.h"
#include "support/LoopbackPeer.h"
#include "support/ProcessStatus.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <benchmark/benchmark.h>
#include <chrono>
#include <curl/curl.h>

using tw::test::LoopbackPeer;
using Response = LoopbackPeer::Response;
using namespace std::chrono_literals;

namespace {

// The peers live for the whole run: one keeps connections open between
// requests, the other closes each one after its answer.
LoopbackPeer* g_keepAlivePeer = nullptr;
LoopbackPeer* g_closingPeer = nullptr;
qsizetype g_stringsAnswerSize = 0;
qsizetype g_dataAnswerSize = 0;

// Parameters of about the size of a calendar-list request.
QMap<QString, QString> requestParameters()
{
    return {{"login", "bob"},
            {"password", tw::TWStrings::makeDigestFromAccount("bob", "secret")},
            {"pluginBuildNumber", "625"},
            {"action", "validate"}};
}

// Answers as the service would; "application/octet-stream" keeps the peer
// from compressing them for one client and not for the other.
void scriptPeer(LoopbackPeer& peer)
{
    const QVariantMap answer{{"result", "ok"}, {"calendars", QVariantList{"Work", "Home", "Sport"}}};
    const QByteArray body = tw::xmlPropertyList(answer);
    peer.answerWith("/at-once", Response::bytes(body));
    peer.answerWith("/after-20ms", Response::bytes(body).after(20ms));

    // 1 MiB answers: many short strings, and one block of data.
    const auto calendarList = [](int count) {
        QVariantList calendars;
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("Calendar %1 of the team").arg(i, 6, 10, QChar('0'));
            calendars.append(QVariantMap{{"name", name}, {"id", QString::number(i)}});
        }
        return tw::xmlPropertyList(QVariantMap{{"result", "ok"}, {"calendars", calendars}});
    };
    const qsizetype sampleSize = calendarList(1000).size();
    const QByteArray strings = calendarList(int(1000 * (1024.0 * 1024.0 / double(sampleSize))));
    peer.answerWith("/1mib-strings", Response::bytes(strings));
    g_stringsAnswerSize = strings.size();
    const QByteArray block =
        tw::binaryPropertyList(QVariantMap{{"result", "ok"}, {"data", QByteArray(1024 * 1024 - 64, 'b')}});
    peer.answerWith("/1mib-data", Response::bytes(block));
    g_dataAnswerSize = block.size();
    peer.answerWith("/small", Response::bytes(body));
}

const char* pathFor(int delayMs)
{
    return delayMs == 0 ? "/at-once" : "/after-20ms";
}

void BM_ServiceExchange(benchmark::State& state)
{
    LoopbackPeer& peer = state.range(1) ? *g_keepAlivePeer : *g_closingPeer;
    const QString address = peer.url(pathFor(int(state.range(0))));
    const auto parameters = requestParameters();
    for (auto _ : state) {
        const tw::Result<tw::ServiceReply> result = tw::askService(address, parameters);
        if ((!result || !result->answer())) {
            state.SkipWithError("the exchange did not end with a readable answer");
            break;
        }
        benchmark::DoNotOptimize(*result->answer());
    }
}
BENCHMARK(BM_ServiceExchange)
    ->ArgNames({"delay_ms", "keep_alive"})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({20, 1})
    ->Args({20, 0})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// The transfer alone: the same request through TWURLConnection, without the
// parameters' encoding, the parsing and the classification.
void BM_TransferOnly(benchmark::State& state)
{
    const QUrl address(g_closingPeer->url(pathFor(int(state.range(0)))));
    const QByteArray body = tw::formEncodedParameters(requestParameters()).toUtf8();
    for (auto _ : state) {
        tw::TWURLRequest request = tw::TWURLRequest::requestWithURL(
            address, tw::TWURLRequest::CachePolicy::ReloadIgnoringLocalCacheData, 15.0);
        request.method = "POST";
        request.body = body;
        std::optional<tw::TWError> error;
        const auto data = tw::TWURLConnection::sendSynchronousRequest(request, nullptr, &error);
        if (!data || data->isEmpty()) {
            state.SkipWithError("the transfer failed");
            break;
        }
        benchmark::DoNotOptimize(data);
    }
}
BENCHMARK(BM_TransferOnly)
    ->ArgNames({"delay_ms"})
    ->Arg(0)
    ->Arg(20)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

size_t appendToString(char* data, size_t size, size_t count, void* target)
{
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// One bare round trip: a new handle, and so a new connection. False when it
// failed.
bool bareRoundTrip(const std::string& address, const std::string& body)
{
    CURL* curl = curl_easy_init();
    std::string answer;
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(body.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendToString);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 15000L);
    // The request the exchange sends: the same header fields, offered
    // compressions and a connection of its own.
    curl_slist* fields = nullptr;
    for (const char* field : {"Accept:", "Expect:", "Cache-Control: no-cache", "Connection: close"})
        fields = curl_slist_append(fields, field);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, fields);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    const CURLcode code = curl_easy_perform(curl);
    curl_slist_free_all(fields);
    curl_easy_cleanup(curl);
    benchmark::DoNotOptimize(answer);
    return code == CURLE_OK && !answer.empty();
}

// The exchange and the bare round trip in turns, so that both meet the same
// load on the machine: `ratio` is the exchange's total time over the bare
// round trips' total.
void BM_ExchangeOverBareCurl(benchmark::State& state)
{
    const QString address = g_closingPeer->url(pathFor(int(state.range(0))));
    const std::string bareAddress = address.toStdString();
    const auto parameters = requestParameters();
    const std::string body = tw::formEncodedParameters(parameters).toStdString();
    using Clock = std::chrono::steady_clock;
    Clock::duration exchangeTotal{};
    Clock::duration bareTotal{};
    for (auto _ : state) {
        const auto start = Clock::now();
        const tw::Result<tw::ServiceReply> result = tw::askService(address, parameters);
        const auto between = Clock::now();
        const bool bare = bareRoundTrip(bareAddress, body);
        const auto end = Clock::now();
        if ((!result || !result->answer()) || !bare) {
            state.SkipWithError("a round trip failed");
            break;
        }
        exchangeTotal += between - start;
        bareTotal += end - between;
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    const double iterations = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["exchange_us"] =
        std::chrono::duration<double, std::micro>(exchangeTotal).count() / iterations;
    state.counters["bare_us"] = std::chrono::duration<double, std::micro>(bareTotal).count() / iterations;
    state.counters["ratio"] =
        bareTotal.count() > 0 ? double(exchangeTotal.count()) / double(bareTotal.count()) : 0;
}
BENCHMARK(BM_ExchangeOverBareCurl)
    ->ArgNames({"delay_ms"})
    ->Arg(0)
    ->Arg(20)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();

// The bare round trip: a new handle, and so a new connection, each time.
void BM_BareCurlRoundTrip(benchmark::State& state)
{
    const std::string address = g_closingPeer->url(pathFor(int(state.range(0)))).toStdString();
    const std::string body = tw::formEncodedParameters(requestParameters()).toStdString();
    for (auto _ : state) {
        if (!bareRoundTrip(address, body)) {
            state.SkipWithError("the bare round trip failed");
            break;
        }
    }
}
BENCHMARK(BM_BareCurlRoundTrip)
    ->ArgNames({"delay_ms"})
    ->Arg(0)
    ->Arg(20)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// For comparison: what the exchange would cost with a new access manager for
// every request (a new manager also means a new connection and a new thread
// for its transfers).
void BM_FreshAccessManagerRoundTrip(benchmark::State& state)
{
    const QUrl address(g_keepAlivePeer->url(pathFor(int(state.range(0)))));
    const QByteArray body = tw::formEncodedParameters(requestParameters()).toUtf8();
    for (auto _ : state) {
        QNetworkAccessManager manager;
        QNetworkRequest request(address);
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/x-www-form-urlencoded"));
        std::unique_ptr<QNetworkReply> reply(manager.post(request, body));
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        benchmark::DoNotOptimize(reply->readAll());
    }
}
BENCHMARK(BM_FreshAccessManagerRoundTrip)
    ->ArgNames({"delay_ms"})
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// For comparison: the bare QtNetwork round trip with one access manager kept
// for the whole run, without deadline, classification or parsing.
void BM_KeptAccessManagerRoundTrip(benchmark::State& state)
{
    static QNetworkAccessManager manager;
    const QUrl address(g_keepAlivePeer->url(pathFor(int(state.range(0)))));
    const QByteArray body = tw::formEncodedParameters(requestParameters()).toUtf8();
    for (auto _ : state) {
        QNetworkRequest request(address);
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/x-www-form-urlencoded"));
        std::unique_ptr<QNetworkReply> reply(manager.post(request, body));
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        benchmark::DoNotOptimize(reply->readAll());
    }
}
BENCHMARK(BM_KeptAccessManagerRoundTrip)
    ->ArgNames({"delay_ms"})
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// Parsing alone, to tell it apart from the transfer.
void BM_ParseAnswer(benchmark::State& state)
{
    const QByteArray body = tw::xmlPropertyList(
        QVariantMap{{"result", "ok"}, {"calendars", QVariantList{"Work", "Home", "Sport"}}});
    for (auto _ : state)
        benchmark::DoNotOptimize(tw::ServiceReply::read(body));
}
BENCHMARK(BM_ParseAnswer)->Unit(benchmark::kMicrosecond);

// Runs in a child process: one small exchange to load everything, then one
// with the 1 MiB answer; prints the resident size before it and the peak
// resident size during it (the peak is reset in between).
int measurePeakInChild(const QString& baseAddress, const QString& path)
{
    const auto parameters = requestParameters();
    const tw::Result<tw::ServiceReply> first = tw::askService(baseAddress + "/small", parameters);
    if (!first || !first->answer())
        return 2;
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (!clearRefs.open(QIODevice::WriteOnly) || clearRefs.write("5") != 1)
        return 4;
    clearRefs.close();
    const long before = tw::test::statusKilobytes("VmRSS");
    long answerBytes = 0;
    {
        const tw::Result<tw::ServiceReply> result = tw::askService(baseAddress + path, parameters);
        if ((!result || !result->answer()))
            return 3;
        answerBytes = long(result->answer()->size());
    }
    const long peak = tw::test::statusKilobytes("VmHWM");
    std::printf("%ld %ld %ld\n", before, peak, answerBytes);
    return 0;
}

void BM_PeakMemoryOneMiBAnswer(benchmark::State& state)
{
    const QString path = state.range(0) == 0 ? "/1mib-strings" : "/1mib-data";
    long growth = 0;
    long baseline = 0;
    const qsizetype answerSize = path == "/1mib-strings" ? g_stringsAnswerSize : g_dataAnswerSize;
    for (auto _ : state) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {"--peak-memory-child", g_closingPeer->url(""), path});
        if (!child.waitForFinished(60000) || child.exitCode() != 0) {
            state.SkipWithError("the measuring child failed");
            return;
        }
        const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
        baseline = figures.value(0).toLong();
        growth = figures.value(1).toLong() - baseline;
    }
    state.counters["peak_growth_KiB"] = double(growth);
    state.counters["rss_before_KiB"] = double(baseline);
    state.counters["answer_KiB"] = double(answerSize) / 1024.0;
}
BENCHMARK(BM_PeakMemoryOneMiBAnswer)
    ->ArgNames({"blob"})
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc == 4 && std::string(argv[1]) == "--peak-memory-child")
        return measurePeakInChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));

    curl_global_init(CURL_GLOBAL_DEFAULT);
    LoopbackPeer keepAlivePeer(LoopbackPeer::Options{.keepAlive = true});
    LoopbackPeer closingPeer;
    if (!keepAlivePeer.isListening() || !closingPeer.isListening()) {
        std::fprintf(stderr, "bench_exchange: the loopback peers did not start\n");
        return 1;
    }
    scriptPeer(keepAlivePeer);
    scriptPeer(closingPeer);
    g_keepAlivePeer = &keepAlivePeer;
    g_closingPeer = &closingPeer;

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    curl_global_cleanup();
    return 0;
}
