/*
 * Writes the pages of a site document as HTML files, using several worker threads. run() opens the
 * pages one by one on its own thread, and workers take them in order, write them through
 * exportPage and queue events in Shared. run() delivers those events between openings and then
 * waits until each page has been counted as finished, so both callbacks run on its thread. A
 * cancel lets pages already being written finish and reports the others as not exported. The
 * counters in Shared are not reset, so one object serves one run.
 */
#include "host/app/ExportRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace host {
namespace {

// Content without this text still gets written, but its page counts as failed.
const QString kCalendarMarker = QStringLiteral("<div class=\"tidewellWrapper\">");

// The text a reader of the page sees in place of the calendar: the content
// without its stylesheet and markup.
QString visibleText(const QString& html)
{
    // Stylesheets have to go before the tags: removing only the tags would leave the CSS rules
    // standing as text.
    static const QRegularExpression style(QStringLiteral("<style\\b.*?</style>"),
                                          QRegularExpression::DotMatchesEverythingOption |
                                              QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    QString text = html;
    text.remove(style);
    // A space, not nothing, keeps neighbouring cells apart: "<td>Mon</td><td>Tue</td>" ends as
    // "Mon Tue" once simplified() has run.
    text.replace(tag, QStringLiteral(" "));
    // The ampersand is decoded last. Done first, "&amp;lt;" would become "&lt;" and then "<",
    // though the reader sees "&lt;".
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
        .replace(QStringLiteral("&#39;"), QStringLiteral("'"))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    text = text.simplified();
    if (text.size() > 300)
        text = text.left(300) + QStringLiteral("...");
    return text;
}

// The title is plain text and is escaped here, while content and sidebar are already HTML and go
// in as they are. They are joined on after arg(), so a "%1" inside them is not taken for a
// placeholder.
QString pageDocument(const QString& title, const QString& content, const QString& sidebar)
{
    return QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
                          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                          "<title>%1</title>\n</head>\n<body>\n<h1>%1</h1>\n"
                          "<div id=\"content\">\n")
               .arg(title.toHtmlEscaped()) +
           content + QStringLiteral("\n</div>\n<div id=\"sidebar\">\n") + sidebar +
           QStringLiteral("\n</div>\n</body>\n</html>\n");
}

} // namespace

// What the workers and the thread that runs the export share. Workers take
// pages in order as they are opened; every event of theirs goes into
// `events`, and a posted call then wakes the running thread, which delivers
// the events itself. Since each page's end is one such event, counted where
// it is delivered, the run ends exactly when the last one has been seen.
struct ExportRun::Shared
{
    struct Event
    {
        // For a start event, where finished is false, only the page index means something; the
        // outcome is empty.
        int page;
        bool finished;
        PageExportOutcome outcome;
    };

    // Guards opened, toOpen, next and events. Throughout a run, next never passes opened.
    std::mutex mutex;
    std::condition_variable pageReady;
    int opened = 0;           // pages opened so far
    int toOpen = 0;           // pages that will be opened; shrinks on cancel
    int next = 0;             // the next page a worker takes
    std::deque<Event> events; // waiting to be delivered
    QObject wake;             // lives on the running thread

    void push(Event event)
    {
        {
            std::lock_guard lock(mutex);
            events.push_back(std::move(event));
        }
        // The call does nothing itself; posting it makes a waiting processEvents() return. It
        // comes after the event is queued, so the woken thread is sure to find that event.
        QMetaObject::invokeMethod(
            &wake, [] {}, Qt::QueuedConnection);
    }
};

// An empty openPages makes run() open and delete the pages itself. Otherwise it holds one object
// per page in document order, which stay the caller's and must live until run() returns.
ExportRun::ExportRun(const SiteDocument& document, HostPluginClass& pluginClass, Options options,
                     std::vector<HostAbstractPlugin*> openPages)
    : m_document(document), m_pluginClass(pluginClass), m_options(std::move(options)),
      m_openPages(std::move(openPages)), m_shared(std::make_unique<Shared>())
{
}

ExportRun::~ExportRun() = default;

int ExportRun::defaultJobs()
{
    // hardware_concurrency() may return 0 when the count is unknown, and 8 then applies. Four
    // cores also give 8, twelve give 24.
    return std::max(8, 2 * static_cast<int>(std::thread::hardware_concurrency()));
}

// May be called from a callback during the run. A call before run() counts too, since the flag is
// not reset there: no page is opened and each is reported as cancelled.
void ExportRun::cancel()
{
    m_cancelled = true;
    {
        std::lock_guard lock(m_shared->mutex);
    }
    m_shared->pageReady.notify_all();
    // Without this the running thread could stay asleep waiting for events.
    QMetaObject::invokeMethod(
        &m_shared->wake, [] {}, Qt::QueuedConnection);
}

// Runs on a worker thread. Early returns leave the outcome's state and filePath at their defaults;
// what goes wrong without stopping the page is gathered in notes and makes it Failed although its
// file exists.
PageExportOutcome ExportRun::exportPage(HostAbstractPlugin& plugin, int index) const
{
    const SiteDocument::Page& page = m_document.pages[index];
    const QVariantMap params = m_document.pageParameters(page, m_options.preview ? QStringLiteral("preview")
                                                                                 : QStringLiteral("export"));
    const PageLocation location = PageLocation::fromParameters(params);
    PageExportOutcome outcome;
    outcome.pagePath = location.displayName;
    if (!location.isAllowed()) {
        outcome.problems.append(location.problem);
        return outcome;
    }
    const QString pageFolder = QDir::cleanPath(m_options.outputFolder + u'/' + location.folder);
    if (!QDir().mkpath(pageFolder)) {
        outcome.problems.append(
            QCoreApplication::translate("host::ExportRun", "could not create the folder %1").arg(pageFolder));
        return outcome;
    }

    QStringList notes;
    // No value means the page needs no files folder. An empty list still creates one.
    if (const std::optional<QStringList> files = plugin.extraFilesNeededInExportFolder(params)) {
        const QString filesPath = QDir::cleanPath(pageFolder + u'/' + location.filesFolder);
        if (!QDir().mkpath(filesPath))
            notes.append(
                QCoreApplication::translate("host::ExportRun", "could not create the files folder %1")
                    .arg(filesPath));
        for (const QString& file : *files) {
            const QString target = filesPath + u'/' + QFileInfo(file).fileName();
            if (!QFileInfo(file).isFile()) {
                notes.append(QCoreApplication::translate(
                                 "host::ExportRun",
                                 "the extra file %1 does not exist; the page was written without it")
                                 .arg(file));
                continue;
            }
            // QFile::copy does not overwrite, so a copy left by an earlier export has to be
            // removed first.
            QFile::remove(target);
            if (!QFile::copy(file, target))
                notes.append(QCoreApplication::translate("host::ExportRun", "could not copy %1 to %2")
                                 .arg(file, target));
        }
    }

    const QString content = plugin.contentHTML(params);
    const QString sidebar = plugin.sidebarHTML(params);
    // This note goes ahead of those about files, and the visible text usually tells why the
    // calendar is absent.
    if (!content.contains(kCalendarMarker))
        notes.prepend(QCoreApplication::translate("host::ExportRun", "the page shows no calendar: %1")
                          .arg(visibleText(content)));

    const QString target = pageFolder + u'/' + location.fileName;
    QSaveFile out(target);
    const QByteArray bytes =
        pageDocument(params.value(QStringLiteral("title")).toString(), content, sidebar).toUtf8();
    // QSaveFile writes to a temporary file and replaces the target only in commit(). If one of
    // these steps fails, the later ones are skipped and a page from an earlier export stays as it
    // was.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        outcome.problems.append(QCoreApplication::translate("host::ExportRun", "could not write %1: %2")
                                    .arg(target, out.errorString()));
        outcome.problems.append(notes);
        return outcome;
    }
    outcome.filePath = QFileInfo(target).absoluteFilePath();
    outcome.problems = notes;
    outcome.state = notes.isEmpty() ? PageExportOutcome::State::Written : PageExportOutcome::State::Failed;
    return outcome;
}

// Blocks until each page has ended, but keeps handling events meanwhile, so other code on this
// thread can run and call cancel().
ExportRun::Summary ExportRun::run()
{
    Summary summary;
    const int pageCount = static_cast<int>(m_document.pages.size());
    m_outcomes.assign(pageCount, PageExportOutcome());
    // The paths are filled in beforehand because start events, cancelled pages and pages that
    // could not be opened take them from here.
    for (int i = 0; i < pageCount; ++i)
        m_outcomes[i].pagePath = PageLocation::fromParameters(m_document.pages[i].parameters).displayName;
    if (!m_openPages.empty() && static_cast<int>(m_openPages.size()) != pageCount) {
        summary.problem = QCoreApplication::translate("host::ExportRun",
                                                      "the export was given %1 open page(s) for %2 page(s)")
                              .arg(m_openPages.size())
                              .arg(pageCount);
        summary.notWritten = pageCount;
        return summary;
    }
    if (!QDir().mkpath(m_options.outputFolder)) {
        summary.problem =
            QCoreApplication::translate("host::ExportRun", "could not create %1").arg(m_options.outputFolder);
        summary.notWritten = pageCount;
        return summary;
    }
    m_jobs = m_options.jobs > 0 ? m_options.jobs : defaultJobs();
    // No more workers than pages, but at least one: 3 pages with a default of 8 jobs give 3
    // workers.
    m_jobs = std::min(m_jobs, std::max(1, pageCount));

    Shared& shared = *m_shared;
    // Has to be set before the first worker starts. With toOpen still 0, a worker would find
    // nothing left to do and return at once.
    shared.toOpen = pageCount;
    std::vector<std::unique_ptr<HostAbstractPlugin>> owned(pageCount);
    // Sized once and not resized later, because the workers read its elements while this thread
    // fills in others.
    std::vector<HostAbstractPlugin*> pages(pageCount, nullptr);

    std::vector<std::thread> workers;
    for (int w = 0; w < m_jobs; ++w) {
        workers.emplace_back([this, &shared, &pages] {
            for (;;) {
                int i;
                {
                    std::unique_lock lock(shared.mutex);
                    shared.pageReady.wait(
                        lock, [&] { return shared.next < shared.opened || shared.next >= shared.toOpen; });
                    // Both tests matter after a cancel: a page that was opened but not taken must
                    // still get its finished event, or run() would wait for it without end.
                    if (shared.next >= shared.toOpen && shared.next >= shared.opened)
                        return;
                    i = shared.next++;
                }
                if (m_cancelled) {
                    PageExportOutcome outcome;
                    outcome.pagePath = m_outcomes[i].pagePath;
                    outcome.problems.append(QCoreApplication::translate(
                        "host::ExportRun", "the export was cancelled before this page"));
                    shared.push({i, true, std::move(outcome)});
                    continue;
                }
                shared.push({i, false, {}});
                PageExportOutcome outcome;
                if (pages[i]) {
                    outcome = exportPage(*pages[i], i);
                } else {
                    outcome.pagePath = m_outcomes[i].pagePath;
                    outcome.problems.append(
                        QCoreApplication::translate("host::ExportRun", "the page could not be opened"));
                }
                shared.push({i, true, std::move(outcome)});
            }
        });
    }

    int finished = 0;
    // The events are swapped out under the lock and handled after it is released. A callback may
    // therefore call cancel(), which locks the same mutex.
    auto deliver = [&] {
        std::deque<Shared::Event> events;
        {
            std::lock_guard lock(shared.mutex);
            events.swap(shared.events);
        }
        for (Shared::Event& event : events) {
            if (!event.finished) {
                if (m_pageStarted)
                    m_pageStarted(event.page, m_outcomes[event.page].pagePath);
                continue;
            }
            ++finished;
            // The worker queued this event as its last act for the page, so this thread may now
            // replace the outcome and delete the object.
            m_outcomes[event.page] = std::move(event.outcome);
            // A page's object is done with once its page is: let it go now,
            // so that a large site never holds every page at once.
            owned[event.page].reset();
            if (m_pageFinished)
                m_pageFinished(event.page, m_outcomes[event.page]);
        }
    };

    // Pages are opened here, one after the other, while the workers already
    // export those opened before.
    if (m_openPages.empty())
        m_pluginClass.beginOpeningPages();
    int opened = 0;
    for (; opened < pageCount && !m_cancelled; ++opened) {
        if (m_openPages.empty()) {
            owned[opened].reset(
                m_pluginClass.createPluginWithCoder(HostCoder(m_document.pages[opened].record)));
            pages[opened] = owned[opened].get();
        } else {
            pages[opened] = m_openPages[opened];
        }
        {
            // The page pointer is stored before this lock and read by a worker after it has held
            // the same lock, so a worker that sees the new count also sees the pointer.
            std::lock_guard lock(shared.mutex);
            shared.opened = opened + 1;
        }
        shared.pageReady.notify_one();
        // Work a worker handed to this thread, and the events so far.
        QCoreApplication::processEvents();
        deliver();
    }
    if (m_openPages.empty())
        m_pluginClass.endOpeningPages();
    {
        std::lock_guard lock(shared.mutex);
        // Unchanged after a full run, lower after a cancel. If 6 of 10 pages were opened and 4
        // taken, workers report pages 4 and 5 as cancelled and the loop below ends 6 to 9.
        shared.toOpen = opened;
    }
    // Idle workers are asleep at this point and must all wake to see that no more pages will come.
    shared.pageReady.notify_all();
    // Pages a cancel kept from being opened end here.
    for (int i = opened; i < pageCount; ++i) {
        m_outcomes[i].problems = QStringList{
            QCoreApplication::translate("host::ExportRun", "the export was cancelled before this page")};
        ++finished;
        if (m_pageFinished)
            m_pageFinished(i, m_outcomes[i]);
    }
    while (finished < pageCount) {
        // Also handles calls that workers post to this thread, so a worker waiting for such a call
        // can go on.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        deliver();
    }
    // The workers hold references to local variables of this method, so they must have ended
    // before it returns.
    for (std::thread& worker : workers)
        worker.join();
    deliver();

    // Also true when the cancel came too late to stop a page; the counts tell what was written.
    summary.cancelled = m_cancelled;
    for (const PageExportOutcome& outcome : m_outcomes) {
        switch (outcome.state) {
        case PageExportOutcome::State::Written:
            ++summary.written;
            break;
        case PageExportOutcome::State::Failed:
            ++summary.failed;
            break;
        case PageExportOutcome::State::NotWritten:
            ++summary.notWritten;
            break;
        }
    }
    return summary;
}

} // namespace host
