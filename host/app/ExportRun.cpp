#include "host/app/ExportRun.h"

#include "platform/SafeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QRegularExpression>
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

/// The language the page's content is written in: the one its calendar page
/// gives its calendar (the hidden "lang" field); English when there is none.
QString contentLanguage(const QString& content)
{
    static const QRegularExpression field(QStringLiteral(
        "<input name=\"lang\" type=\"hidden\" value=\"([A-Za-z]{2,8}(?:[-_][A-Za-z0-9]{1,8})*)\""));
    const QRegularExpressionMatch found = field.match(content);
    return found.hasMatch() ? found.captured(1).replace(u'_', u'-') : QStringLiteral("en");
}

QString pageDocument(const QString& title, const QString& content, const QString& sidebar)
{
    return QStringLiteral("<!DOCTYPE html>\n<html lang=\"%2\">\n<head>\n<meta charset=\"utf-8\">\n"
                          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                          "<title>%1</title>\n</head>\n<body>\n<main>\n<h1>%1</h1>\n"
                          "<div id=\"content\">\n")
               .arg(title.toHtmlEscaped(), contentLanguage(content)) +
           content + QStringLiteral("\n</div>\n</main>\n<aside id=\"sidebar\">\n") + sidebar +
           QStringLiteral("\n</aside>\n</body>\n</html>\n");
}

// Whether a regular file (never a link) at `path` embeds the calendar.
bool holdsCalendar(const QString& path)
{
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile())
        return false;
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.readAll().contains(kCalendarMarker.toUtf8());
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

    std::mutex mutex;
    std::condition_variable pageReady;
    int opened = 0;           // pages opened so far
    int toOpen = 0;           // pages that will be opened; shrinks on cancel
    int next = 0;             // the next page a worker takes
    std::deque<Event> events; // waiting to be delivered
    QObject wake;             // lives on the running thread
    tw::SyncBatch written;    // the files written, synced together at the end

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

int ExportRun::defaultJobs(int pageCount)
{
    return std::clamp(pageCount, 1, kMaxDefaultJobs);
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
    // Nothing is written through a link: a linked folder or file inside the
    // export folder would put the page or its files somewhere else.
    tw::SafeWriteOptions writing;
    writing.confineTo = m_options.outputFolder;
    writing.syncNow = false;
    writing.batch = &m_shared->written;

    QStringList notes;
    const std::optional<QStringList> files = plugin.extraFilesNeededInExportFolder(params);
    const QString content = plugin.contentHTML(params);
    const QString sidebar = plugin.sidebarHTML(params);
    notes.append(plugin.exportProblems(params));
    const bool showsCalendar = content.contains(kCalendarMarker);
    if (!showsCalendar)
        notes.prepend(QCoreApplication::translate("host::ExportRun", "the page shows no calendar: %1")
                          .arg(visibleText(content)));

    const QString target = pageFolder + u'/' + location.fileName;
    // The export folder is what gets published: a page that works is not
    // replaced by one that shows only why the calendar is missing.
    if (!showsCalendar && holdsCalendar(target)) {
        outcome.state = PageExportOutcome::State::Failed;
        outcome.keptPrevious = true;
        outcome.problems = notes;
        outcome.problems.append(QCoreApplication::translate(
            "host::ExportRun", "the previous page was kept; export again once the calendar can be shown"));
        return outcome;
    }

    if (files) {
        const QString filesPath = QDir::cleanPath(pageFolder + u'/' + location.filesFolder);
        for (const QString& file : *files) {
            const QString fileTarget = filesPath + u'/' + QFileInfo(file).fileName();
            if (!QFileInfo(file).isFile()) {
                notes.append(QCoreApplication::translate(
                                 "host::ExportRun",
                                 "the extra file %1 does not exist; the page was written without it")
                                 .arg(file));
                continue;
            }
            QString reason;
            if (!tw::copyFileSafely(file, fileTarget, &reason, writing))
                notes.append(QCoreApplication::translate("host::ExportRun", "could not copy %1 to %2: %3")
                                 .arg(file, fileTarget, reason));
        }
    }

    const QByteArray bytes =
        pageDocument(params.value(QStringLiteral("title")).toString(), content, sidebar).toUtf8();
    QString reason;
    if (!tw::writeFileSafely(target, bytes, &reason, writing)) {
        outcome.problems.append(
            QCoreApplication::translate("host::ExportRun", "could not write %1: %2").arg(target, reason));
        if (QFileInfo::exists(target) && !QFileInfo(target).isSymLink())
            outcome.problems.append(
                QCoreApplication::translate("host::ExportRun", "the previous page was kept"));
        outcome.problems.append(notes);
        return outcome;
    }
    outcome.filePath = QFileInfo(target).absoluteFilePath();
    outcome.problems = notes;
    outcome.state = notes.isEmpty() ? PageExportOutcome::State::Written : PageExportOutcome::State::Failed;
    return outcome;
}

ExportRun::Summary ExportRun::run()
{
    Summary summary;
    const int pageCount = static_cast<int>(m_document.pages.size());
    m_outcomes.assign(pageCount, PageExportOutcome());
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
    m_jobs = m_options.jobs > 0 ? m_options.jobs : defaultJobs(pageCount);
    m_jobs = std::min(m_jobs, std::max(1, pageCount));

    Shared& shared = *m_shared;
    shared.toOpen = pageCount;
    std::vector<std::unique_ptr<HostAbstractPlugin>> owned(pageCount);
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
        shared.toOpen = opened;
    }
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
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        deliver();
    }
    for (std::thread& worker : workers)
        worker.join();
    deliver();

    // The pages were written without a sync each; syncing them together
    // makes them all last, and a write that failed late shows.
    QString syncFailure;
    if (!shared.written.syncAll(&syncFailure))
        summary.unsynced = QCoreApplication::translate("host::ExportRun",
                                                       "the exported files could not be synced to disk: %1")
                               .arg(syncFailure);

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
