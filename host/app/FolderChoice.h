#pragma once

#include <QFileDialog>

namespace host {

// The dialog that chooses the folder an export goes into. Qt's folder dialog
// turns away a name that does not exist yet ("Directory not found"); an
// export creates its folder, so a new name in an existing folder is taken.
class FolderChoice final : public QFileDialog
{
    Q_OBJECT
public:
    // Opens in `startFolder` with `proposedName` typed in, ready to accept.
    FolderChoice(QWidget* parent, const QString& title, const QString& startFolder,
                 const QString& proposedName);

    // The folder taken, or empty text when the dialog was cancelled.
    QString chosenFolder() const { return m_chosen; }

    // Where the window's export starts: beside the document, else the home folder.
    static QString startFolderFor(const QString& documentPath);

public slots:
    void accept() override;

private:
    QString m_chosen;
};

} // namespace host
