#pragma once

#include "plugin/core/SettingsRecord.h"
#include "plugin/editor/Bindings.h"
#include "plugin/editor/EditorContext.h"
#include "plugin/editor/EditorPage.h"
#include "plugin/editor/SettingsView.h"

#include <QDialog>
#include <QFileDialog>
#include <QObject>
#include <QPointer>

class QAbstractButton;

namespace tw {

// What the settings view's buttons do, and a picture dropped on its image
// view: the account buttons, help and home page, copying the link, the
// background image (choose, drop, clear, and the warning under it) and the
// expert link-parameters sheet.
class SettingsActions final : public QObject, private EditorContext
{
public:
    // Makes the expert sheet of the view's expert panel.
    SettingsActions(SettingsView& view, EditorPage& page);
    ~SettingsActions() override;

    // The action of the binding's button.
    void buttonPressed(const Binding& binding, QAbstractButton* button);
    // A picture file dropped on the image view.
    void bgImageDropped(const QString& path);
    // The warning under the image: why the stored background cannot be used
    // (missing, not an image...), hidden when it can.
    void showBackgroundProblem();

    // The background image's file panel while it is open, else null.
    QFileDialog* fileDialog() const { return m_fileDialog; }
    // The expert link-parameters sheet (open while expertURLAction runs).
    QDialog* expertSheet() const { return m_expertSheet; }

private:
    void helpButtonAction(QAbstractButton* button);
    void twCalButtonAction();
    void copyURLAction();
    void bgClearAction();
    // Opens the file panel; bgPanelDidEnd runs when it closes.
    void bgChooseFileAction();
    void bgPanelDidEnd(int returnCode, const QString& path);
    // The name rule of background images: ASCII letters, digits, '.', '_', '-'.
    static bool isAcceptedImageName(const QString& path);
    void badImageNameAlert() const;
    void prepareExpertSheet();
    // Opens the sheet and waits for OK or Cancel.
    void expertURLAction(QAbstractButton* button);

    QPointer<QDialog> m_expertSheet;
    QPointer<QFileDialog> m_fileDialog;
    bool m_wantCancel = false;
};

} // namespace tw
