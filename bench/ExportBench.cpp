// Exporting a site of 64 calendar pages with `tidewell-host export`, against
// a loopback service that takes 50 ms per answer: one worker (--jobs 1)
// against the default, in the same run. The pages' uploads are waits on the
// service, so the default's workers should overlap them.
//
// Needs a secret service for the page's password: run it as
//   bench/run-export-bench.sh BUILD_DIR
#include "platform/PropertyList.h"
#include "support/LoopbackPeer.h"
#include "support/PluginFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

using tw::test::LoopbackPeer;

namespace {

constexpr int kPages = 64;
constexpr int kRuns = 3;
constexpr auto kServiceDelay = std::chrono::milliseconds(50);

int runHost(const QString& bundle, const QStringList& args, const QByteArray& input = {})
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(TW_BINARY_DIR "/bin/tidewell-host"), QStringList{"--bundle", bundle} + args);
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(600000);
    process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

double medianSeconds(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    twtest::PluginWorld world;
    LoopbackPeer peer;
    const QVariantMap serverInfo{{"TWAccountURL", peer.url("/service/account")},
                                 {"TWCalendarURL", peer.url("/service/calendar")},
                                 {"TWRedirectURL", peer.url("/redirect")}};
    world.writeResource("ServerInfo.plist", tw::xmlPropertyList(serverInfo));
    peer.answerWith("/service/account", LoopbackPeer::Response::xmlPlist(QVariantMap{
                                            {"result", "ok"}, {"publishURL", "p"}, {"accountID", "a"}}));
    peer.answerWith("/service/calendar", LoopbackPeer::Response::xmlPlist(
                                             QVariantMap{{"result", "ok"},
                                                         {"pageID", "page"},
                                                         {"visitURL", "http://svc/calendar.js?page=page"}})
                                             .after(kServiceDelay));

    // One page set up through the plug-in's view, then copied as the host
    // does when the author duplicates a page.
    const QString document = world.path("site.plist");
    if (runHost(world.bundlePath(), {"new", document, "--name", "p0.html"}) != 0 ||
        runHost(world.bundlePath(), {"account", document, "--user", "benchclub"}, "secret1\n") != 0) {
        std::fprintf(stderr, "could not set up the site (is a secret service running?)\n");
        return 1;
    }
    QVariantMap top = tw::readPropertyListDictionary(document);
    const QVariantMap first = top.value("pages").toList().value(0).toMap();
    QVariantList pages;
    for (int i = 0; i < kPages; ++i) {
        QVariantMap page = first;
        QVariantMap params = page.value("parameters").toMap();
        params.insert("name", QStringLiteral("p%1.html").arg(i));
        params.insert("title", QStringLiteral("Page %1").arg(i));
        page.insert("parameters", params);
        pages.append(page);
    }
    top.insert("pages", pages);
    tw::writePropertyListFileAtomically(document, top);

    auto measure = [&](const QStringList& extra) {
        std::vector<double> samples;
        for (int run = 0; run < kRuns; ++run) {
            QElapsedTimer timer;
            timer.start();
            const int status =
                runHost(world.bundlePath(), QStringList{"export", document, world.path("out")} + extra);
            samples.push_back(timer.nsecsElapsed() / 1e9);
            if (status != 0)
                std::fprintf(stderr, "export failed with status %d\n", status);
        }
        return medianSeconds(samples);
    };
    const double one = measure({"--jobs", "1"});
    const double many = measure({});
    const unsigned cores = std::thread::hardware_concurrency();
    std::printf("export of %d pages, service answering after %lld ms, %u cores, median of %d runs\n", kPages,
                static_cast<long long>(kServiceDelay.count()), cores, kRuns);
    std::printf("  --jobs 1          %8.3f s\n", one);
    std::printf("  default (%2d jobs) %8.3f s\n", std::max(8u, 2 * cores), many);
    std::printf("  ratio             %8.2f x   (goal: at least 8)\n", one / many);
    std::printf("  requests seen by the service: %d\n", peer.requestCount());
    return 0;
}
