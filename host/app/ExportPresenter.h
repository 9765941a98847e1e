#pragma once

#include "host/app/WindowExportRun.h"

#include <QObject>
#include <QPointer>
#include <vector>

class QDialog;
class QLabel;
class QProgressBar;
class QWidget;

namespace host {

// What the author sees of an export run from the window: a window-modal
// progress that names the pages on their way and cancels the run, then a
// summary of what was written and what was not.
class ExportPresenter : public QObject
{
    Q_OBJECT
public:
    // The dialogs come up as sheets of `window`.
    explicit ExportPresenter(QWidget* window);
    ~ExportPresenter() override;

    // Follows `run` from before it starts.
    void showProgress(WindowExportRun& run);
    // Once `run` has finished: the progress goes, the summary comes.
    void showSummary(const WindowExportRun& run);
    QDialog* progress() const { return m_progress; }

signals:
    // The summary's Open Folder button.
    void openFolderRequested(const QString& folder);
    // The summary is up.
    void summaryShown(QDialog* summary);

private:
    void updateProgress();
    QString inFlightText(const WindowExportRun& run) const;

    QWidget* m_window;
    QPointer<WindowExportRun> m_run;
    QPointer<QDialog> m_progress;
    QLabel* m_progressCount = nullptr;
    QLabel* m_progressCurrent = nullptr;
    QProgressBar* m_progressBar = nullptr;
    std::vector<int> m_inFlight; // the pages sent and not yet ended, in the order sent
};

} // namespace host
