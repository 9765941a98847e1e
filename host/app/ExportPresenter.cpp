#include "host/app/ExportPresenter.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <functional>

namespace host {

namespace {
// The progress of an export: closing it (Escape, the title bar) asks to cancel.
class ProgressDialog final : public QDialog
{
public:
    using QDialog::QDialog;
    std::function<void()> onCancel;

protected:
    void reject() override
    {
        if (onCancel)
            onCancel();
    }
};
} // namespace

ExportPresenter::ExportPresenter(QWidget* window) : QObject(window), m_window(window) {}

ExportPresenter::~ExportPresenter() = default;

void ExportPresenter::showProgress(WindowExportRun& run)
{
    m_run = &run;
    m_inFlight.clear();
    connect(&run, &WindowExportRun::pageStarted, this, [this](int index) {
        m_inFlight.push_back(index);
        updateProgress();
    });
    connect(&run, &WindowExportRun::pageFinished, this, [this](int index) {
        std::erase(m_inFlight, index);
        updateProgress();
    });
    auto* dialog = new ProgressDialog(m_window);
    dialog->setObjectName(QStringLiteral("exportProgress"));
    dialog->setWindowTitle(tr("Exporting"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    m_progressCount = new QLabel(dialog);
    m_progressCount->setObjectName(QStringLiteral("progressCount"));
    m_progressBar = new QProgressBar(dialog);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_progressBar->setRange(0, m_run->pageCount());
    m_progressBar->setAccessibleName(tr("Pages exported"));
    m_progressCurrent = new QLabel(dialog);
    m_progressCurrent->setObjectName(QStringLiteral("progressCurrent"));
    m_progressCurrent->setWordWrap(true);
    m_progressCurrent->setMinimumWidth(380);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, dialog);
    QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("cancelExportButton"));
    cancel->setText(tr("Cancel"));
    layout->addWidget(m_progressCount);
    layout->addWidget(m_progressBar);
    layout->addWidget(m_progressCurrent);
    layout->addWidget(buttons);
    auto cancelRun = [this, cancel] {
        if (!m_run || m_run->isCancelled())
            return;
        m_run->cancel();
        cancel->setEnabled(false);
        updateProgress();
    };
    dialog->onCancel = cancelRun;
    connect(cancel, &QPushButton::clicked, dialog, cancelRun);
    m_progress = dialog;
    updateProgress();
    dialog->open();
}

void ExportPresenter::updateProgress()
{
    if (!m_progress || !m_run)
        return;
    const WindowExportRun& run = *m_run;
    m_progressCount->setText(tr("%1 of %n pages exported", nullptr, run.pageCount()).arg(run.pagesDone()));
    m_progressBar->setValue(run.pagesDone());
    const QString sending = inFlightText(run);
    if (run.isCancelled())
        m_progressCurrent->setText(sending.isEmpty() ? tr("Cancelling...")
                                                     : tr("Cancelling: waiting for %1").arg(sending));
    else
        m_progressCurrent->setText(sending.isEmpty() ? tr("Starting...") : tr("Sending %1").arg(sending));
    // The line keeps the room it needs: the dialog grows with it, never clips it.
    m_progress->adjustSize();
}

// The pages on their way, by name: the first two, then how many more, so the
// line stays short however many pages are in flight.
QString ExportPresenter::inFlightText(const WindowExportRun& run) const
{
    constexpr int kNamed = 2;
    QStringList names;
    for (int index : m_inFlight) {
        if (names.size() == kNamed)
            break;
        names.append(run.label(index));
    }
    const int more = int(m_inFlight.size()) - int(names.size());
    if (more <= 0)
        return names.join(QStringLiteral(", "));
    return tr("%1 and %n more", nullptr, more).arg(names.join(QStringLiteral(", ")));
}

void ExportPresenter::showSummary(const WindowExportRun& run)
{
    if (m_progress)
        m_progress->deleteLater();
    m_progress = nullptr;

    int written = 0;
    int notStarted = 0;
    auto* dialog = new QDialog(m_window);
    dialog->setObjectName(QStringLiteral("exportSummary"));
    dialog->setWindowTitle(tr("Export finished"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    auto* heading = new QLabel(dialog);
    heading->setObjectName(QStringLiteral("summaryHeading"));
    heading->setWordWrap(true);
    auto* failures = new QListWidget(dialog);
    failures->setObjectName(QStringLiteral("failedPages"));
    failures->setAccessibleName(tr("Pages with problems"));
    failures->setWordWrap(true);
    for (int i = 0; i < run.pageCount(); ++i) {
        const PageExportOutcome& outcome = run.outcome(i);
        if (!run.wasStarted(i) && run.isCancelled()) {
            ++notStarted;
            continue;
        }
        if (outcome.state == PageExportOutcome::State::Written) {
            ++written;
            continue;
        }
        failures->addItem(
            tr("%1 (%2): %3")
                .arg(run.label(i), outcome.pagePath, outcome.problems.join(QStringLiteral("; "))));
    }
    // The pages a cancel left out say one thing together, in one line.
    if (notStarted > 0)
        failures->addItem(tr("%n pages were not exported: the export was cancelled.", nullptr, notStarted));
    if (!run.summary().problem.isEmpty())
        heading->setText(tr("The export could not start: %1.").arg(run.summary().problem));
    else if (run.isCancelled())
        heading->setText(
            tr("The export was cancelled. %1 of %n pages were exported into %2.", nullptr, run.pageCount())
                .arg(written)
                .arg(run.folder()));
    else if (failures->count() == 0)
        heading->setText(
            tr("All %n pages were exported into %1.", nullptr, run.pageCount()).arg(run.folder()));
    else
        heading->setText(
            tr("%1 of %n pages were exported into %2. These pages have problems:", nullptr, run.pageCount())
                .arg(written)
                .arg(run.folder()));
    if (!run.summary().unsynced.isEmpty())
        heading->setText(heading->text() + u'\n' + tr("Warning: %1.").arg(run.summary().unsynced));
    failures->setVisible(failures->count() > 0);
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* openFolder = buttons->addButton(tr("Open Folder"), QDialogButtonBox::ActionRole);
    openFolder->setObjectName(QStringLiteral("openFolderButton"));
    // Return closes the summary; it opens the folder only when that button is pressed.
    openFolder->setAutoDefault(false);
    QPushButton* close = buttons->addButton(QDialogButtonBox::Close);
    close->setText(tr("Close"));
    close->setObjectName(QStringLiteral("closeSummaryButton"));
    close->setDefault(true);
    const QString& folder = run.folder();
    connect(openFolder, &QPushButton::clicked, this, [this, folder] { emit openFolderRequested(folder); });
    connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    layout->addWidget(heading);
    layout->addWidget(failures, 1);
    layout->addWidget(buttons);
    dialog->resize(560, failures->count() ? 360 : 140);
    dialog->open();
    emit summaryShown(dialog);
}

} // namespace host
