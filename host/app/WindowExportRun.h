#pragma once

#include "host/app/ExportRun.h"
#include "host/app/SiteDocument.h"

#include <QObject>
#include <QStringList>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace host {

// The window's export (or preview) of some of its pages: the export run
// works on a thread of its own, so that the window's thread goes on with its
// usual loop, and tells the window, as queued signals, of each page as it
// starts and ends. Cancel lets the pages in flight finish and starts no other.
class WindowExportRun : public QObject
{
    Q_OBJECT
public:
    struct Page
    {
        HostAbstractPlugin* plugin = nullptr; // the window's object for the page; not used until finished()
        SiteDocument::Page page;              // its parameters
        QString label;                        // the page's title, for the progress
    };

    WindowExportRun(QString base, std::vector<Page> pages, HostPluginClass& pluginClass, QString folder,
                    bool preview, int jobs, QObject* parent = nullptr);
    ~WindowExportRun() override;

    void start();
    void cancel();
    bool isCancelled() const { return m_cancelled; }
    int pageCount() const { return int(m_labels.size()); }
    // Pages that were sent and have ended.
    int pagesDone() const { return m_done; }
    bool wasStarted(int index) const { return m_started[size_t(index)]; }
    const QString& folder() const { return m_folder; }
    const QString& label(int index) const { return m_labels[index]; }
    // Valid for a page once pageFinished was emitted for it; a page never
    // started stays NotWritten.
    const PageExportOutcome& outcome(int index) const { return m_outcomes[size_t(index)]; }
    // Valid once finished() was emitted.
    const ExportRun::Summary& summary() const { return m_summary; }

signals:
    void pageStarted(int index);
    void pageFinished(int index);
    void finished();

private:
    void runOnThisThread();

    SiteDocument m_document; // what the run reads, kept as it was at the start
    std::vector<HostAbstractPlugin*> m_plugins;
    HostPluginClass& m_pluginClass;
    bool m_preview;
    int m_jobs;
    QStringList m_labels;
    QString m_folder;
    // Made on the run's thread, which it then wakes; guarded by m_mutex.
    ExportRun* m_run = nullptr;
    std::mutex m_mutex;
    bool m_cancelled = false; // main thread
    std::vector<PageExportOutcome> m_outcomes;
    std::vector<bool> m_started;
    ExportRun::Summary m_summary;
    std::thread m_thread;
    int m_done = 0;
};

} // namespace host
