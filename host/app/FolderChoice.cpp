#include "host/app/FolderChoice.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

namespace host {

FolderChoice::FolderChoice(QWidget* parent, const QString& title, const QString& startFolder,
                           const QString& proposedName)
    : QFileDialog(parent, title, startFolder)
{
    setObjectName(QStringLiteral("exportFolderDialog"));
    // Qt's own dialog, so that the accept rule below is the one that runs.
    setOption(QFileDialog::DontUseNativeDialog);
    setOption(QFileDialog::ShowDirsOnly);
    setFileMode(QFileDialog::Directory);
    setAcceptMode(QFileDialog::AcceptSave);
    setLabelText(QFileDialog::Accept, tr("Export"));
    if (!proposedName.isEmpty())
        selectFile(proposedName);
}

QString FolderChoice::startFolderFor(const QString& documentPath)
{
    const QString beside = documentPath.isEmpty() ? QString() : QFileInfo(documentPath).absolutePath();
    return !beside.isEmpty() && QFileInfo(beside).isDir() ? beside : QDir::homePath();
}

void FolderChoice::accept()
{
    // What the author typed wins over what the folder list may still have
    // selected (it fills itself in the background).
    const auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    const QString text = edit ? edit->text().trimmed() : QString();
    const QString typed = text.isEmpty() ? selectedFiles().value(0) : directory().absoluteFilePath(text);
    const QFileInfo info(typed);
    const bool newInExisting = !typed.isEmpty() && !info.exists() && QFileInfo(info.absolutePath()).isDir();
    if (newInExisting || info.isDir()) {
        // An existing folder, or a new one in an existing folder: the export makes it.
        m_chosen = info.absoluteFilePath();
        // Past the file dialog's own check, which refuses a folder that does not exist yet.
        QDialog::accept(); // NOLINT(bugprone-parent-virtual-call)
        return;
    }
    // Anything else gets Qt's own answer (a folder that cannot be made there).
    QFileDialog::accept();
    m_chosen = result() == QDialog::Accepted ? selectedFiles().value(0) : QString();
}

} // namespace host
