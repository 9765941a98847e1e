#include "host/app/HostCommands.h"
#include "host/app/OpenSite.h"
#include "host/app/WindowPageWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace host {
namespace {

const QString kFailureMarker = QStringLiteral("<div class=\"tidewellError\">");
const QString kCalendarMarker = QStringLiteral("<div class=\"tidewellWrapper\">");

QString htmlEscaped(const QString& text)
{
    return text.toHtmlEscaped();
}

// A folder or file name from the document stays inside the export folder.
bool isSafeRelativePath(const QString& path)
{
    if (path.startsWith(u'/'))
        return false;
    for (const QString& part : path.split(u'/', Qt::SkipEmptyParts)) {
        if (part == QStringLiteral(".."))
            return false;
    }
    return true;
}

struct PageOutcome
{
    QString pagePath;     // relative to the export folder
    QStringList problems; // each a full sentence; empty when all went well
};

// Serialises what the workers print, and draws the progress bar on a terminal.
class Progress
{
public:
    explicit Progress(int total) : m_total(total), m_terminal(::isatty(STDERR_FILENO)) {}

    void pageDone(const PageOutcome& outcome)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_done;
        if (m_terminal)
            std::fputs("\r\033[K", stderr);
        const QString state = outcome.problems.isEmpty() ? QStringLiteral("ok") : QStringLiteral("FAILED");
        std::fprintf(stderr, "[%d/%d] %s %s\n", m_done, m_total, qPrintable(outcome.pagePath),
                     qPrintable(state));
        for (const QString& problem : outcome.problems)
            std::fprintf(stderr, "    %s\n", qPrintable(problem));
        if (m_terminal) {
            const int width = 30;
            const int filled = m_total ? m_done * width / m_total : width;
            std::fprintf(stderr, "[%s%s] %d/%d", std::string(filled, '#').c_str(),
                         std::string(width - filled, ' ').c_str(), m_done, m_total);
            if (m_done == m_total)
                std::fputs("\n", stderr);
        }
        std::fflush(stderr);
    }

private:
    std::mutex m_mutex;
    int m_total;
    int m_done = 0;
    bool m_terminal;
};

PageOutcome exportPage(HostAbstractPlugin& plugin, const SiteDocument& document,
                       const SiteDocument::Page& page, const QString& outputFolder, const QString& mode)
{
    const QVariantMap params = document.pageParameters(page, mode);
    const QString location = params.value(QStringLiteral("location")).toString();
    const QString name = params.value(QStringLiteral("name")).toString();
    const QString filesFolder = params.value(QStringLiteral("filesfoldername")).toString();
    PageOutcome outcome;
    outcome.pagePath = QDir::cleanPath(location + u'/' + name);
    if (outcome.pagePath.startsWith(u'/'))
        outcome.pagePath.remove(0, 1);
    if (name.isEmpty() || name.contains(u'/') || !isSafeRelativePath(location) ||
        !isSafeRelativePath(filesFolder)) {
        outcome.problems.append(
            QStringLiteral("the page's location, name or files folder would leave the export folder"));
        return outcome;
    }
    const QString pageFolder = QDir::cleanPath(outputFolder + u'/' + location);
    if (!QDir().mkpath(pageFolder)) {
        outcome.problems.append(QStringLiteral("could not create the folder %1").arg(pageFolder));
        return outcome;
    }

    if (const std::optional<QStringList> files = plugin.extraFilesNeededInExportFolder(params)) {
        const QString filesPath = QDir::cleanPath(pageFolder + u'/' + filesFolder);
        QDir().mkpath(filesPath);
        for (const QString& file : *files) {
            const QString target = filesPath + u'/' + QFileInfo(file).fileName();
            if (!QFileInfo(file).isFile()) {
                outcome.problems.append(
                    QStringLiteral("the extra file %1 does not exist; the page was written without it")
                        .arg(file));
                continue;
            }
            QFile::remove(target);
            if (!QFile::copy(file, target))
                outcome.problems.append(QStringLiteral("could not copy %1 to %2").arg(file, target));
        }
    }

    const QString content = plugin.contentHTML(params);
    const QString sidebar = plugin.sidebarHTML(params);
    if (content.contains(kFailureMarker))
        outcome.problems.append(
            QStringLiteral("the calendar settings upload failed; the page shows the failure text"));
    else if (!content.contains(kCalendarMarker))
        outcome.problems.append(
            QStringLiteral("the page holds no calendar: %1").arg(content.left(200).simplified()));

    const QString title = params.value(QStringLiteral("title")).toString();
    const QString html =
        QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                       "<title>%1</title>\n</head>\n<body>\n<h1>%1</h1>\n"
                       "<div id=\"content\">\n")
            .arg(htmlEscaped(title)) +
        content + QStringLiteral("\n</div>\n<div id=\"sidebar\">\n") + sidebar +
        QStringLiteral("\n</div>\n</body>\n</html>\n");
    QSaveFile out(pageFolder + u'/' + name);
    if (!out.open(QIODevice::WriteOnly) || out.write(html.toUtf8()) < 0 || !out.commit())
        outcome.problems.append(
            QStringLiteral("could not write %1: %2").arg(out.fileName(), out.errorString()));
    return outcome;
}

} // namespace

int runExport(const QString& bundlePath, const QString& documentPath, const QString& outputFolder,
              bool preview, int jobs)
{
    OpenSite site;
    QString error;
    if (!openSite(site, bundlePath, documentPath, false, false, &error)) {
        std::fprintf(stderr, "tidewell-host: %s\n", qPrintable(error));
        return 1;
    }
    const SiteDocument& document = site.document;
    if (!QDir().mkpath(outputFolder)) {
        std::fprintf(stderr, "tidewell-host: could not create %s\n", qPrintable(outputFolder));
        return 1;
    }
    // Each page is read on the main thread (as its plug-in wants) and handed
    // to a worker as soon as it is open; the worker asks it for its files and
    // HTML, so the round trips to the service overlap with each other and
    // with the reading of the pages that follow.
    const int pageCount = static_cast<int>(document.pages.size());
    if (jobs <= 0)
        jobs = std::max(8, 2 * static_cast<int>(std::thread::hardware_concurrency()));
    jobs = std::min(jobs, std::max(1, pageCount));
    const QString mode = preview ? QStringLiteral("preview") : QStringLiteral("export");

    std::vector<std::unique_ptr<HostAbstractPlugin>> plugins(pageCount);
    Progress progress(pageCount);
    std::vector<PageOutcome> outcomes(pageCount);
    std::mutex readyMutex;
    std::condition_variable readyCondition;
    int ready = 0; // pages opened so far, guarded by readyMutex
    int next = 0;  // the next page a worker takes, guarded by readyMutex
    std::atomic<int> finished{0};
    QEventLoop mainLoop;
    std::vector<std::thread> workers;
    for (int w = 0; w < jobs; ++w) {
        workers.emplace_back([&] {
            for (;;) {
                int i;
                {
                    std::unique_lock lock(readyMutex);
                    readyCondition.wait(lock, [&] { return next < ready || next >= pageCount; });
                    if (next >= pageCount)
                        break;
                    i = next++;
                }
                if (plugins[i])
                    outcomes[i] = exportPage(*plugins[i], document, document.pages[i], outputFolder, mode);
                else
                    outcomes[i].problems.append(QStringLiteral("the page could not be opened"));
                progress.pageDone(outcomes[i]);
            }
            if (++finished == jobs)
                QMetaObject::invokeMethod(&mainLoop, &QEventLoop::quit, Qt::QueuedConnection);
        });
    }
    for (int i = 0; i < pageCount; ++i) {
        plugins[i].reset(
            site.loader.pluginClass()->createPluginWithCoder(HostCoder(document.pages[i].record)));
        {
            std::lock_guard lock(readyMutex);
            ready = i + 1;
        }
        readyCondition.notify_one();
        // Work a worker handed to the main thread runs between two pages.
        QCoreApplication::processEvents();
    }
    readyCondition.notify_all();
    // The main thread keeps its event loop turning until the last page is
    // done: work handed to it by a worker must not wait for the export to end.
    mainLoop.exec();
    for (std::thread& worker : workers)
        worker.join();

    int failed = 0;
    for (const PageOutcome& outcome : outcomes)
        failed += outcome.problems.isEmpty() ? 0 : 1;
    if (failed) {
        std::fprintf(stderr, "tidewell-host: %d of %d page(s) had problems:\n", failed, pageCount);
        for (const PageOutcome& outcome : outcomes) {
            if (!outcome.problems.isEmpty())
                std::fprintf(stderr, "  %s: %s\n", qPrintable(outcome.pagePath),
                             qPrintable(outcome.problems.join("; ")));
        }
    }
    const QString absolute = QDir(outputFolder).absolutePath();
    std::printf("%s %d page(s) into %s\n", preview ? "previewed" : "exported", pageCount,
                qPrintable(absolute));
    for (const PageOutcome& outcome : outcomes)
        std::printf("%s/%s\n", qPrintable(absolute), qPrintable(outcome.pagePath));
    return failed ? 1 : 0;
}

WindowExportRun::Outcome writeWindowPage(HostAbstractPlugin& plugin, const PageParameters& parameters,
                                         const QString& folder)
{
    SiteDocument document;
    document.base = parameters.value(QStringLiteral("base")).toString();
    SiteDocument::Page page;
    page.parameters = parameters;
    PageOutcome outcome =
        exportPage(plugin, document, page, folder, parameters.value(QStringLiteral("mode")).toString());
    return {true, outcome.pagePath, outcome.problems};
}

} // namespace host
