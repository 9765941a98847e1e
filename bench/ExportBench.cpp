// Exporting a site of calendar pages with `tidewell-host export`, against a
// loopback service that takes 50 ms per answer and serves as many requests at
// once as the export has workers:
//   - 64 pages, one worker (--jobs 1) against the default, with the host on
//     every core and pinned to two (taskset -c 0,1): the default should be at
//     least 24 times as fast;
//   - 16, 64, 256 and 1,024 pages at the default, for growth (the time per
//     page at 1,024 pages within 1.5 times that at 64), and the host's peak
//     resident memory at 1,024 pages (under 64 MB);
//   - 64 pages exported onto this folder's disk and onto a tmpfs (/dev/shm):
//     the pages are synced once at the end, so the disk should cost at most
//     1.2 times the tmpfs;
//   - the 1,024-page document read in this process as the host reads it,
//     against the same document read by the streaming XML reader alone (a
//     comment after its declaration makes the reader of the plain form give
//     up): how much the host's main thread saves before the first page.
// The pages' uploads are waits on the service, so the default's workers
// should overlap them; what is left is the opening of the pages, one after
// the other on the host's main thread.
//
// Needs a secret service for the page's password: run it as
//   bench/run-export-bench.sh BUILD_DIR
#include "host/app/ExportRun.h"
#include "platform/PropertyList.h"
#include "support/LoopbackPeer.h"
#include "support/PluginFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using tw::test::LoopbackPeer;

namespace {

constexpr int kRuns = 3;
constexpr int kReadRuns = 9;
constexpr auto kServiceDelay = std::chrono::milliseconds(50);

struct HostResult
{
    int status = -1;
    double seconds = 0;
};

// Where each run of the host leaves its standard error: its progress lines
// would otherwise bury the figures.
QByteArray hostErrorLog;

// Prints what the host said on standard error in its last run.
void showHostErrors()
{
    QFile file(QString::fromLocal8Bit(hostErrorLog));
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray text = file.readAll();
        std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    }
}

// Runs the host (under `prefix`, e.g. taskset) with `input` on its standard
// input, its standard output discarded and its standard error in
// hostErrorLog; measures its wall time.
HostResult runHost(const QStringList& prefix, const QString& bundle, const QStringList& args,
                   const QByteArray& input = {})
{
    QStringList argv = prefix;
    argv << QStringLiteral(TW_BINARY_DIR "/bin/tidewell-host") << "--bundle" << bundle << args;
    std::vector<QByteArray> storage;
    for (const QString& arg : argv)
        storage.push_back(arg.toLocal8Bit());
    std::vector<char*> pointers;
    for (QByteArray& arg : storage)
        pointers.push_back(arg.data());
    pointers.push_back(nullptr);

    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (!hostErrorLog.isEmpty())
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, hostErrorLog.constData(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[0]);
    if (!input.isEmpty() && ::write(pipeFds[1], input.constData(), size_t(input.size())) < 0)
        std::perror("write");
    ::close(pipeFds[1]);
    HostResult result;
    if (spawned != 0)
        return result;
    int exitStatus = 0;
    ::waitpid(pid, &exitStatus, 0);
    result.seconds = double(timer.nsecsElapsed()) / 1e9;
    result.status = WIFEXITED(exitStatus) ? WEXITSTATUS(exitStatus) : -1;
    return result;
}

struct Measure
{
    double seconds;
    long peakKiB;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    twtest::PluginWorld world;
    const int defaultJobs = host::ExportRun::defaultJobs(64);
    LoopbackPeer::Options peerOptions;
    peerOptions.threads = std::max(host::ExportRun::kMaxDefaultJobs, 64);
    LoopbackPeer peer(peerOptions);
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
    hostErrorLog = QFile::encodeName(world.path("host-stderr.log"));
    if (runHost({}, world.bundlePath(), {"new", document, "--name", "p0.html"}).status != 0 ||
        runHost({}, world.bundlePath(), {"account", document, "--user", "benchclub"}, "secret1\n").status !=
            0) {
        showHostErrors();
        std::fprintf(stderr, "could not set up the site (is a secret service running?)\n");
        return 1;
    }
    const QVariantMap top = tw::readPropertyListDictionary(document);
    const QVariantMap first = top.value("pages").toList().value(0).toMap();
    auto siteOf = [&](int pages) {
        QVariantMap site = top;
        QVariantList list;
        for (int i = 0; i < pages; ++i) {
            QVariantMap page = first;
            QVariantMap params = page.value("parameters").toMap();
            params.insert("name", QStringLiteral("p%1.html").arg(i));
            params.insert("title", QStringLiteral("Page %1").arg(i));
            page.insert("parameters", params);
            list.append(page);
        }
        site.insert("pages", list);
        QString path = world.path(QStringLiteral("site-%1.plist").arg(pages));
        tw::writePropertyListFileAtomically(path, site);
        return path;
    };

    bool allOk = true;
    // The peak resident memory comes from GNU time wrapped around the host:
    // the rusage of a child of this process would also count what the child
    // shares of this process's memory until it starts the host.
    const QString peakFile = world.path("peak.txt");
    auto measureInto = [&](const QString& out, const QStringList& prefix, const QString& site,
                           const QStringList& extra) {
        std::vector<double> samples;
        long peak = 0;
        for (int run = 0; run < kRuns; ++run) {
            const HostResult result =
                runHost(QStringList{"/usr/bin/time", "-f", "%M", "-o", peakFile} + prefix, world.bundlePath(),
                        QStringList{"export", site, out} + extra);
            samples.push_back(result.seconds);
            QFile file(peakFile);
            if (file.open(QIODevice::ReadOnly))
                peak = std::max(peak, file.readAll().trimmed().toLong());
            if (result.status != 0) {
                showHostErrors();
                std::fprintf(stderr, "export failed with status %d\n", result.status);
                allOk = false;
            }
        }
        std::sort(samples.begin(), samples.end());
        return Measure{samples[samples.size() / 2], peak};
    };
    auto measure = [&](const QStringList& prefix, const QString& site, const QStringList& extra) {
        return measureInto(world.path("out"), prefix, site, extra);
    };

    const QString site16 = siteOf(16);
    const QString site64 = siteOf(64);
    const QString site256 = siteOf(256);
    const QString site1024 = siteOf(1024);
    QFile siteFile(site1024);
    const QByteArray siteBytes = siteFile.open(QIODevice::ReadOnly) ? siteFile.readAll() : QByteArray();
    const qsizetype declarationEnd = siteBytes.indexOf("?>") + 2;
    const QByteArray streamedBytes =
        siteBytes.left(declarationEnd) + "<!-- -->" + siteBytes.mid(declarationEnd);
    auto readingMs = [&](const QByteArray& bytes) {
        std::vector<double> samples;
        for (int run = 0; run < kReadRuns; ++run) {
            QElapsedTimer timer;
            timer.start();
            if (!tw::parsePropertyList(bytes))
                allOk = false;
            samples.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        std::sort(samples.begin(), samples.end());
        return samples[samples.size() / 2];
    };
    const double plainReadMs = readingMs(siteBytes);
    const double streamedReadMs = readingMs(streamedBytes);

    const QStringList pinned{"taskset", "-c", "0,1"};
    const Measure oneAll = measure({}, site64, {"--jobs", "1"});
    const Measure manyAll = measure({}, site64, {});
    const Measure onePinned = measure(pinned, site64, {"--jobs", "1"});
    const Measure manyPinned = measure(pinned, site64, {});
    const Measure m16 = measure({}, site16, {});
    const Measure m64 = measure({}, site64, {});
    const Measure m256 = measure({}, site256, {});
    const Measure m1024 = measure({}, site1024, {});
    QTemporaryDir onTmpfs(QStringLiteral("/dev/shm/tw-bench-XXXXXX"));
    const Measure disk64 = measureInto(world.path("out-disk"), {}, site64, {});
    const Measure tmpfs64 =
        onTmpfs.isValid() ? measureInto(onTmpfs.filePath("out"), {}, site64, {}) : Measure{};

    std::printf(
        "export against a service answering after %lld ms (%d threads), %u cores, median of %d runs\n",
        static_cast<long long>(kServiceDelay.count()), peerOptions.threads,
        std::thread::hardware_concurrency(), kRuns);
    std::printf("64 pages            --jobs 1    default (%d jobs)   ratio (goal: at least 24)\n",
                defaultJobs);
    std::printf("  all cores         %7.3f s   %7.3f s          %6.2f x\n", oneAll.seconds, manyAll.seconds,
                oneAll.seconds / manyAll.seconds);
    std::printf("  taskset -c 0,1    %7.3f s   %7.3f s          %6.2f x\n", onePinned.seconds,
                manyPinned.seconds, onePinned.seconds / manyPinned.seconds);
    std::printf("growth at the default (time per page)\n");
    std::printf("  16 pages          %7.3f s   %6.2f ms\n", m16.seconds, m16.seconds * 1000 / 16);
    std::printf("  64 pages          %7.3f s   %6.2f ms\n", m64.seconds, m64.seconds * 1000 / 64);
    std::printf("  256 pages         %7.3f s   %6.2f ms\n", m256.seconds, m256.seconds * 1000 / 256);
    std::printf(
        "  1024 pages        %7.3f s   %6.2f ms   %.2f x the time per page of 64 (goal: at most 1.5)\n",
        m1024.seconds, m1024.seconds * 1000 / 1024, (m1024.seconds / 1024) / (m64.seconds / 64));
    std::printf("peak resident memory at 1024 pages: %.1f MB (goal: under 64 MB)\n",
                double(m1024.peakKiB) / 1024.0);
    if (onTmpfs.isValid())
        std::printf("64 pages onto this disk %7.3f s, onto tmpfs %7.3f s: %.2f x (goal: at most 1.2)\n",
                    disk64.seconds, tmpfs64.seconds, disk64.seconds / tmpfs64.seconds);
    else
        std::printf("64 pages onto this disk %7.3f s; no tmpfs at /dev/shm to compare with\n",
                    disk64.seconds);
    std::printf("reading the 1024-page document (%.1f MB): %.1f ms; by the streaming reader alone %.1f ms: "
                "%.1f x faster\n",
                double(siteBytes.size()) / 1e6, plainReadMs, streamedReadMs, streamedReadMs / plainReadMs);
    std::printf("requests seen by the service: %d\n", peer.requestCount());
    return allOk ? 0 : 1;
}
