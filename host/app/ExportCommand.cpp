#include "host/app/ExportRun.h"
#include "host/app/HostCommands.h"
#include "host/app/OpenSite.h"

#include <QDir>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace host {
namespace {

const char* stateWord(PageExportOutcome::State state)
{
    switch (state) {
    case PageExportOutcome::State::Written:
        return "ok";
    case PageExportOutcome::State::Failed:
        return "FAILED";
    case PageExportOutcome::State::NotWritten:
        return "NOT WRITTEN";
    }
    return "";
}

// One line per finished page on standard error, and a progress bar there when
// it is a terminal.
class Progress
{
public:
    explicit Progress(int total) : m_total(total), m_terminal(::isatty(STDERR_FILENO)) {}

    void pageDone(const PageExportOutcome& outcome)
    {
        ++m_done;
        // The last bar was left without a line end, so it is wiped first and the page's line takes
        // its place.
        if (m_terminal)
            std::fputs("\r\033[K", stderr);
        std::fprintf(stderr, "[%d/%d] %s %s\n", m_done, m_total, qPrintable(outcome.pagePath),
                     stateWord(outcome.state));
        for (const QString& problem : outcome.problems)
            std::fprintf(stderr, "    %s\n", qPrintable(problem));
        if (m_terminal) {
            const int width = 30;
            // With 3 of 7 pages done this is 3 * 30 / 7 = 12, giving 12 marks and 18 spaces. A
            // total of zero gives a full bar instead of a division by zero.
            const int filled = m_total ? m_done * width / m_total : width;
            std::fprintf(stderr, "[%s%s] %d/%d", std::string(filled, '#').c_str(),
                         std::string(width - filled, ' ').c_str(), m_done, m_total);
            if (m_done == m_total)
                std::fputs("\n", stderr);
        }
        std::fflush(stderr);
    }

private:
    int m_total;
    int m_done = 0;
    bool m_terminal;
};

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
    ExportRun::Options options;
    options.outputFolder = outputFolder;
    options.preview = preview;
    options.jobs = jobs;
    ExportRun exportRun(document, *site.loader.pluginClass(), options);
    Progress progress(static_cast<int>(document.pages.size()));
    exportRun.onPageFinished([&](int, const PageExportOutcome& outcome) { progress.pageDone(outcome); });
    const ExportRun::Summary summary = exportRun.run();
    if (!summary.problem.isEmpty()) {
        std::fprintf(stderr, "tidewell-host: %s\n", qPrintable(summary.problem));
        return 1;
    }

    const int troubled = summary.failed + summary.notWritten;
    if (!summary.unsynced.isEmpty())
        std::fprintf(stderr, "tidewell-host: %s\n", qPrintable(summary.unsynced));
    if (troubled) {
        std::fprintf(stderr, "tidewell-host: %d of %zu page(s) had problems:\n", troubled,
                     document.pages.size());
        for (const PageExportOutcome& outcome : exportRun.outcomes()) {
            if (outcome.state != PageExportOutcome::State::Written)
                std::fprintf(stderr, "  %s (%s): %s\n", qPrintable(outcome.pagePath),
                             outcome.keptPrevious                                ? "previous page kept"
                             : outcome.state == PageExportOutcome::State::Failed ? "written"
                                                                                 : "not written",
                             qPrintable(outcome.problems.join(QStringLiteral("; "))));
        }
    }
    // Standard output holds what is now in the folder: the summary, then
    // every file that was written, and nothing else.
    std::printf("%s into %s: %d written, %d failed, %d not written\n", preview ? "previewed" : "exported",
                qPrintable(QDir(outputFolder).absolutePath()), summary.written, summary.failed,
                summary.notWritten);
    for (const PageExportOutcome& outcome : exportRun.outcomes()) {
        if (!outcome.filePath.isEmpty())
            std::printf("%s\n", qPrintable(outcome.filePath));
    }
    return troubled || !summary.unsynced.isEmpty() ? 1 : 0;
}

} // namespace host
