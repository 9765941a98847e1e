/*
 * Runs an export on a worker thread and mirrors its progress into members that the object's own
 * thread reads. The worker posts queued calls for page starts, page ends and the final result;
 * these update the members and emit the signals on the object's thread. The mutex covers the
 * handover of m_run, through which cancel() reaches the running export.
 */
#include "host/app/WindowExportRun.h"

#include <QMetaObject>

namespace host {

WindowExportRun::WindowExportRun(QString base, std::vector<Page> pages, HostPluginClass& pluginClass,
                                 QString folder, bool preview, int jobs, QObject* parent)
    : QObject(parent), m_pluginClass(pluginClass), m_preview(preview), m_jobs(jobs),
      m_folder(std::move(folder)), m_outcomes(pages.size()), m_started(pages.size(), false)
{
    m_document.base = std::move(base);
    for (Page& page : pages) {
        m_document.pages.push_back(std::move(page.page));
        m_labels.append(page.label);
        m_plugins.push_back(page.plugin);
    }
}

WindowExportRun::~WindowExportRun()
{
    // After a normal end the last queued call has already joined the thread; otherwise the worker
    // still uses this object's members and must end before they go.
    if (m_thread.joinable()) {
        cancel();
        m_thread.join();
    }
}

void WindowExportRun::start()
{
    // Assigning over a thread that is still joinable ends the process, so a second start must not
    // come before finished().
    m_thread = std::thread([this] { runOnThisThread(); });
}

// The export run wakes the thread it was made on: it is made here, on the
// run's own thread, and its callbacks are passed on to the window's.
void WindowExportRun::runOnThisThread()
{
    ExportRun::Options options;
    options.outputFolder = m_folder;
    options.preview = m_preview;
    options.jobs = m_jobs;
    ExportRun run(m_document, m_pluginClass, options, m_plugins);
    run.onPageStarted([this](int index, const QString&) {
        QMetaObject::invokeMethod(
            this,
            [this, index] {
                m_started[size_t(index)] = true;
                emit pageStarted(index);
            },
            Qt::QueuedConnection);
    });
    run.onPageFinished([this](int index, const PageExportOutcome& outcome) {
        QMetaObject::invokeMethod(
            this,
            [this, index, outcome] {
                m_outcomes[size_t(index)] = outcome;
                // A page that ends without having started is not counted as done.
                if (m_started[size_t(index)])
                    ++m_done;
                emit pageFinished(index);
            },
            Qt::QueuedConnection);
    });
    {
        std::lock_guard lock(m_mutex);
        m_run = &run;
        // A cancel() that came before m_run was set had no run to call, so it is carried out here.
        if (m_cancelled)
            run.cancel();
    }
    const ExportRun::Summary summary = run.run();
    std::vector<PageExportOutcome> outcomes = run.outcomes();
    {
        std::lock_guard lock(m_mutex);
        // The run is a local of this function, so cancel() must lose the pointer before it is
        // destroyed.
        m_run = nullptr;
    }
    QMetaObject::invokeMethod(
        this,
        [this, summary, outcomes = std::move(outcomes)] {
            m_thread.join();
            // Every page's end was posted before this: the run's own record
            // is the final word on each page.
            m_outcomes = outcomes;
            m_summary = summary;
            emit finished();
        },
        Qt::QueuedConnection);
}

void WindowExportRun::cancel()
{
    std::lock_guard lock(m_mutex);
    m_cancelled = true;
    if (m_run)
        m_run->cancel();
}

} // namespace host
