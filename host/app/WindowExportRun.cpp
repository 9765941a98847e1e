#include "host/app/WindowExportRun.h"

#include <QMetaObject>

namespace host {

WindowExportRun::WindowExportRun(std::vector<Page> pages, QString folder, int workers, PageWriter writer,
                                 QObject* parent)
    : QObject(parent), m_pages(std::move(pages)), m_outcomes(m_pages.size()), m_folder(std::move(folder)),
      m_workerCount(std::max(1, std::min(workers, int(m_pages.size())))), m_writer(std::move(writer))
{
}

WindowExportRun::~WindowExportRun()
{
    m_cancelled = true;
    for (std::thread& worker : m_workers)
        worker.join();
}

void WindowExportRun::start()
{
    if (m_pages.empty()) {
        m_finished = true;
        QMetaObject::invokeMethod(this, &WindowExportRun::finished, Qt::QueuedConnection);
        return;
    }
    m_running = m_workerCount;
    for (int i = 0; i < m_workerCount; ++i)
        m_workers.emplace_back([this] { work(); });
}

void WindowExportRun::cancel()
{
    m_cancelled = true;
}

void WindowExportRun::work()
{
    for (;;) {
        if (m_cancelled)
            break;
        const int index = m_next++;
        if (index >= int(m_pages.size()))
            break;
        const Page& page = m_pages[size_t(index)];
        QMetaObject::invokeMethod(
            this, [this, index] { emit pageStarted(index); }, Qt::QueuedConnection);
        Outcome outcome = m_writer(*page.plugin, page.parameters, m_folder);
        outcome.started = true;
        QMetaObject::invokeMethod(
            this,
            [this, index, outcome = std::move(outcome)] {
                m_outcomes[size_t(index)] = outcome;
                ++m_done;
                emit pageFinished(index);
            },
            Qt::QueuedConnection);
    }
    QMetaObject::invokeMethod(this, &WindowExportRun::workerDone, Qt::QueuedConnection);
}

void WindowExportRun::workerDone()
{
    if (--m_running > 0)
        return;
    for (std::thread& worker : m_workers)
        worker.join();
    m_workers.clear();
    m_finished = true;
    emit finished();
}

} // namespace host
