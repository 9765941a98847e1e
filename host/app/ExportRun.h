#pragma once

#include "host/app/PageLocation.h"
#include "host/app/SiteDocument.h"
#include "host/sdk/HostPluginClass.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace host {

// What became of one page of an export.
struct PageExportOutcome
{
    enum class State {
        Written,    // the page's file holds its calendar and every extra file was copied
        Failed,     // the page's file was written, but without its calendar or an extra file;
                    // or, with keptPrevious, the page that had its calendar was left in place
        NotWritten, // no file: the page was refused, could not be opened or written, or the run was cancelled
    };
    State state = State::NotWritten;
    QString pagePath;          // the page's file relative to the export folder (as named, when refused)
    QString filePath;          // the page's file as written; empty when not written
    QStringList problems;      // each a sentence; the first is the main one
    bool keptPrevious = false; // a page without its calendar was not written over one with it
};

// One export (or preview) of a site's calendar pages into a folder. Pages are
// opened on the thread that calls run(), as the plug-in wants, and each is
// handed to a worker as soon as it is open; the workers ask it for its files
// and HTML, so the waits on the service overlap each other and the opening of
// the pages that follow. The callbacks run on the thread that called run(),
// one call per event, in the order the events happened; run() returns once
// every page has been reported finished, whatever the timing.
class ExportRun
{
public:
    struct Options
    {
        QString outputFolder;
        bool preview = false;
        int jobs = 0; // workers; 0 or less picks defaultJobs()
    };

    struct Summary
    {
        int written = 0;
        int failed = 0;
        int notWritten = 0;
        bool cancelled = false;
        QString problem;  // the whole run could not start (no output folder)
        QString unsynced; // the written pages could not be made to last on disk
    };

    using PageStarted = std::function<void(int page, const QString& pagePath)>;
    using PageFinished = std::function<void(int page, const PageExportOutcome& outcome)>;

    // The pages are opened from `document` through `pluginClass`, unless
    // `openPages` gives one object per page of the document (the caller keeps
    // them, and must not use them until run() returns).
    ExportRun(const SiteDocument& document, HostPluginClass& pluginClass, Options options,
              std::vector<HostAbstractPlugin*> openPages = {});
    ~ExportRun();
    ExportRun(const ExportRun&) = delete;
    ExportRun& operator=(const ExportRun&) = delete;

    void onPageStarted(PageStarted callback) { m_pageStarted = std::move(callback); }
    void onPageFinished(PageFinished callback) { m_pageFinished = std::move(callback); }

    // Runs the export to its end, keeping the calling thread's event loop
    // turning meanwhile. Call once.
    Summary run();

    // From any thread, also from a callback: no page is started after this;
    // those in flight finish, the others are reported not written.
    void cancel();
    bool isCancelled() const { return m_cancelled.load(); }

    const std::vector<PageExportOutcome>& outcomes() const { return m_outcomes; }

    // Workers when none are asked for: one per page, up to kMaxDefaultJobs.
    // Each worker mostly waits for the service's answer, so as many as there
    // are pages keep every upload in flight while the pages are being opened.
    static constexpr int kMaxDefaultJobs = 64;
    static int defaultJobs(int pageCount);

private:
    struct Shared;

    PageExportOutcome exportPage(HostAbstractPlugin& plugin, int index) const;

    const SiteDocument& m_document;
    HostPluginClass& m_pluginClass;
    Options m_options;
    std::vector<HostAbstractPlugin*> m_openPages;
    int m_jobs = 1;
    std::atomic<bool> m_cancelled{false};
    std::vector<PageExportOutcome> m_outcomes;
    PageStarted m_pageStarted;
    PageFinished m_pageFinished;
    std::unique_ptr<Shared> m_shared;
};

} // namespace host
