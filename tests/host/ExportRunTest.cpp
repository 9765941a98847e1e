// The export run in this process, against a loopback service: its end is
// never lost, whatever the number of pages and workers and however quickly
// pages fail, also with every thread on one busy core; its progress events
// reach the thread that runs it; a cancel stops handing out pages.
#include "host/app/ExportRun.h"
#include "host/app/PluginLoader.h"
#include "host/app/SiteDocument.h"
#include "host/sdk/HostCoder.h"
#include "platform/PropertyList.h"
#include "platform/SecretStore.h"
#include "support/LoopbackPeer.h"
#include "support/PluginFixture.h"
#include "support/QtPrinting.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>
#include <sched.h>
#include <thread>
#include <unistd.h>

using host::ExportRun;
using host::PageExportOutcome;
using tw::test::LoopbackPeer;

namespace {

// Aborts the process when one export run does not end in time, so that a
// lost end shows as a named failure, well before the ctest timeout.
class Watchdog
{
public:
    explicit Watchdog(std::chrono::seconds limit)
        : m_thread([this, limit] {
              std::unique_lock lock(m_mutex);
              for (;;) {
                  const int seen = m_runs;
                  if (!m_condition.wait_for(lock, limit, [&] { return m_stop || m_runs != seen; })) {
                      std::fprintf(stderr, "export run %d did not end within %llds\n", seen,
                                   static_cast<long long>(limit.count()));
                      std::abort();
                  }
                  if (m_stop)
                      return;
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_condition.notify_all();
        m_thread.join();
    }
    void runEnded()
    {
        {
            std::lock_guard lock(m_mutex);
            ++m_runs;
        }
        m_condition.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    int m_runs = 0;
    bool m_stop = false;
    std::thread m_thread;
};

// With TW_BUSY_CORE set (the pinned ctest run sets it), a thread spins on the
// process's cores while the export runs, so workers, peer and main thread
// fight for one core.
class BusyLoop
{
public:
    BusyLoop()
    {
        if (qEnvironmentVariableIsEmpty("TW_BUSY_CORE"))
            return;
        m_thread = std::thread([this] {
            volatile unsigned long spin = 0;
            while (!m_stop.load(std::memory_order_relaxed))
                spin = spin + 1;
        });
    }
    ~BusyLoop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class ExportEnd : public ::testing::Test
{
protected:
    // One bundle per process: a loaded plug-in keeps the bundle it was given first.
    static void SetUpTestSuite()
    {
        world = new twtest::PluginWorld;
        LoopbackPeer::Options options;
        options.threads = 64;
        peer = new LoopbackPeer(options);
        world->writeResource(
            QStringLiteral("ServerInfo.plist"),
            tw::xmlPropertyList(QVariantMap{{"TWCalendarURL", peer->url("/service/calendar")},
                                            {"TWRedirectURL", peer->url("/redirect")}}));
        peer->answerWith("/service/calendar",
                         LoopbackPeer::Response::xmlPlist(QVariantMap{
                             {"result", "ok"}, {"pageID", "p"}, {"visitURL", "http://svc/c.js?page=p"}}));
        loader = new host::PluginLoader;
        QString error;
        loaded = loader->load(world->bundlePath(), &error);
        if (!loaded)
            std::fprintf(stderr, "%s\n", qPrintable(error));
    }
    static void TearDownTestSuite()
    {
        delete loader;
        delete peer;
        delete world;
    }

    void SetUp() override
    {
        ASSERT_TRUE(loaded);
        hasSecrets = twtest::secretServiceAvailable();
        if (hasSecrets) {
            ASSERT_EQ(tw::secret::addGenericPassword("Tidewell", account(), "secret1"), tw::secret::kSuccess);
        }
    }

    void TearDown() override
    {
        if (hasSecrets)
            tw::secret::deleteGenericPassword("Tidewell", account());
    }

    // Tests run side by side against one secret service: each process has
    // an account of its own.
    static QByteArray account() { return "hang" + QByteArray::number(qint64(::getpid())); }

    // A page as a new page saves itself, with or without an account.
    static QVariant record(bool withAccount)
    {
        std::unique_ptr<host::HostAbstractPlugin> page(loader->pluginClass()->createPlugin());
        host::HostCoder coder;
        page->encodeWithCoder(coder);
        QVariantMap map = coder.storedObject().toMap();
        map.insert("accountName", withAccount ? QString::fromLatin1(account()) : QString(""));
        map.insert("useKeyChain", true);
        return map;
    }

    static host::SiteDocument site(int pages, bool withAccount)
    {
        host::SiteDocument document;
        document.base = QStringLiteral("http://example.org/");
        const QVariant stored = record(withAccount);
        for (int i = 0; i < pages; ++i) {
            host::SiteDocument::Page page;
            page.parameters = {{"title", QStringLiteral("Page %1").arg(i)},
                               {"location", "events"},
                               {"name", QStringLiteral("p%1.html").arg(i)},
                               {"filesfoldername", "files"}};
            page.record = stored;
            document.pages.push_back(page);
        }
        return document;
    }

    ExportRun::Summary exportOnce(const host::SiteDocument& document, int jobs, int* finishedEvents = nullptr)
    {
        ExportRun::Options options;
        options.outputFolder = world->path(QStringLiteral("out"));
        options.jobs = jobs;
        ExportRun run(document, *loader->pluginClass(), options);
        int finished = 0;
        run.onPageFinished([&](int, const PageExportOutcome&) { ++finished; });
        ExportRun::Summary summary = run.run();
        if (finishedEvents)
            *finishedEvents = finished;
        return summary;
    }

    // On one busy core a run takes several times longer: fewer, still many.
    void runMany(const host::SiteDocument& document, int runs, int written, int failed)
    {
        if (!qEnvironmentVariableIsEmpty("TW_BUSY_CORE") && document.pages.size() > 16)
            runs = std::max(runs / 3, 30);
#if defined(__SANITIZE_ADDRESS__)
        // The sanitized build runs several times slower again.
        runs = std::max(runs / 2, 20);
#endif
        BusyLoop busy;
        Watchdog watchdog(std::chrono::seconds(60));
        const int jobOptions[] = {0, 1, 2, 3, 64};
        for (int run = 0; run < runs; ++run) {
            const int jobs = jobOptions[run % 5];
            int finished = 0;
            const ExportRun::Summary summary = exportOnce(document, jobs, &finished);
            watchdog.runEnded();
            ASSERT_EQ(finished, static_cast<int>(document.pages.size())) << "run " << run;
            ASSERT_EQ(summary.written, written) << "run " << run << " with " << jobs << " jobs";
            ASSERT_EQ(summary.failed, failed) << "run " << run;
            ASSERT_EQ(summary.notWritten, 0) << "run " << run;
        }
    }

    static inline twtest::PluginWorld* world = nullptr;
    static inline LoopbackPeer* peer = nullptr;
    static inline host::PluginLoader* loader = nullptr;
    static inline bool loaded = false;
    bool hasSecrets = false;
};

TEST_F(ExportEnd, AOnePageExportWhosePageFailsAtOnceEndsEveryTime)
{
    // No account: the page fails its local checks without a request.
    runMany(site(1, false), 400, 0, 1);
}

TEST_F(ExportEnd, SixtyFourInstantlyAnsweredPagesEndEveryTime)
{
    if (!hasSecrets)
        GTEST_SKIP() << "no secret service in this session (tools/test provides one)";
    runMany(site(64, true), 100, 64, 0);
}

TEST_F(ExportEnd, MixedInstantFailuresAndAnswersEndEveryTime)
{
    if (!hasSecrets)
        GTEST_SKIP() << "no secret service in this session (tools/test provides one)";
    host::SiteDocument document = site(12, true);
    const QVariant failing = record(false);
    for (size_t i = 0; i < document.pages.size(); i += 2)
        document.pages[i].record = failing;
    runMany(document, 150, 6, 6);
}

TEST_F(ExportEnd, EventsArriveOnTheRunningThreadAndACancelStopsHandingOutPages)
{
    if (!hasSecrets)
        GTEST_SKIP() << "no secret service in this session (tools/test provides one)";
    // The first upload is answered at once; the others wait until the test
    // has cancelled, so that no worker can finish a page and take another
    // before the cancel, however slowly this thread is scheduled.
    LoopbackPeer::Response accepted = LoopbackPeer::Response::xmlPlist(
        QVariantMap{{"result", "ok"}, {"pageID", "p"}, {"visitURL", "http://svc/c.js?page=p"}});
    std::mutex gateMutex;
    std::condition_variable gateOpened;
    bool gateOpen = false;
    std::atomic<int> uploads{0};
    peer->setHandler("/service/calendar", [&](const LoopbackPeer::Request&) {
        if (uploads++ > 0) {
            std::unique_lock lock(gateMutex);
            gateOpened.wait(lock, [&] { return gateOpen; });
        }
        return accepted;
    });
    const auto openGate = [&] {
        {
            std::lock_guard lock(gateMutex);
            gateOpen = true;
        }
        gateOpened.notify_all();
    };
    const host::SiteDocument document = site(40, true);
    ExportRun::Options options;
    options.outputFolder = world->path(QStringLiteral("cancelled"));
    options.jobs = 4;
    ExportRun run(document, *loader->pluginClass(), options);
    int started = 0;
    int finished = 0;
    int startedWhenCancelled = -1;
    bool allOnThisThread = true;
    QThread* const self = QThread::currentThread();
    run.onPageStarted([&](int, const QString& path) {
        allOnThisThread = allOnThisThread && QThread::currentThread() == self;
        EXPECT_TRUE(path.startsWith("events/p"));
        ++started;
    });
    run.onPageFinished([&](int, const PageExportOutcome& outcome) {
        allOnThisThread = allOnThisThread && QThread::currentThread() == self;
        ++finished;
        if (finished == 1) {
            EXPECT_EQ(outcome.state, PageExportOutcome::State::Written)
                << outcome.problems.join("; ").toStdString();
            startedWhenCancelled = started;
            run.cancel();
            openGate();
        }
    });
    const ExportRun::Summary summary = run.run();
    // (Should the first page not be written, the gate opens here, and the
    // handler that refers to it is replaced before it goes out of scope.)
    openGate();
    peer->answerWith("/service/calendar", accepted);
    EXPECT_TRUE(allOnThisThread);
    EXPECT_TRUE(summary.cancelled);
    EXPECT_EQ(finished, 40) << "every page is reported, the cancelled ones too";
    EXPECT_LE(started, startedWhenCancelled + 4) << "only pages already handed out went on";
    EXPECT_EQ(summary.written, started);
    EXPECT_EQ(summary.notWritten, 40 - started);
    int cancelledReasons = 0;
    for (const PageExportOutcome& outcome : run.outcomes()) {
        if (outcome.state == PageExportOutcome::State::NotWritten) {
            EXPECT_TRUE(outcome.filePath.isEmpty());
            cancelledReasons += outcome.problems.value(0).contains("cancelled") ? 1 : 0;
        } else {
            EXPECT_TRUE(QFile::exists(outcome.filePath));
        }
    }
    EXPECT_EQ(cancelledReasons, 40 - started);
}

} // namespace
