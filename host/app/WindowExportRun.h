#pragma once

#include "host/sdk/HostAbstractPlugin.h"

#include <QObject>
#include <QStringList>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace host {

// An export (or preview) of some of the window's pages, run off the window's
// thread so that the window keeps drawing and answering. Each page is asked
// for its HTML on a worker; the window hears of each page as it starts and
// ends. Cancel lets the pages in flight finish and starts no other.
class WindowExportRun : public QObject
{
    Q_OBJECT
public:
    struct Page
    {
        HostAbstractPlugin* plugin = nullptr; // the window's object for the page
        PageParameters parameters;            // with "mode"
        QString label;                        // the page's title, for the progress
    };
    struct Outcome
    {
        bool started = false;
        QString pagePath;     // relative to the folder
        QStringList problems; // empty when the page was written as it should be
    };
    // Writes one page into the folder; runs on a worker thread.
    using PageWriter =
        std::function<Outcome(HostAbstractPlugin&, const PageParameters&, const QString& folder)>;

    WindowExportRun(std::vector<Page> pages, QString folder, int workers, PageWriter writer,
                    QObject* parent = nullptr);
    ~WindowExportRun() override;

    void start();
    void cancel();
    bool isCancelled() const { return m_cancelled.load(); }
    bool isFinished() const { return m_finished; }
    int pageCount() const { return int(m_pages.size()); }
    int pagesDone() const { return m_done; }
    const QString& folder() const { return m_folder; }
    const Page& page(int index) const { return m_pages[size_t(index)]; }
    // Valid for a page once pageFinished was emitted for it.
    const Outcome& outcome(int index) const { return m_outcomes[size_t(index)]; }

signals:
    void pageStarted(int index);
    void pageFinished(int index);
    void finished();

private:
    void work();
    void workerDone();

    std::vector<Page> m_pages;
    std::vector<Outcome> m_outcomes;
    QString m_folder;
    int m_workerCount;
    PageWriter m_writer;
    std::vector<std::thread> m_workers;
    std::atomic<int> m_next{0};
    std::atomic<bool> m_cancelled{false};
    int m_running = 0; // workers not yet done, main thread only
    int m_done = 0;    // pages finished, main thread only
    bool m_finished = false;
};

} // namespace host
