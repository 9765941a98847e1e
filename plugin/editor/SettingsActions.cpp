/*
 * Carries out what the view's buttons, the image drop and the expert sheet ask for. buttonPressed
 * picks the handler from the row's action; the image and parameter handlers write to the record
 * and tell the page that it changed. The warning under the image is worked out from the record, so
 * a path has to be stored before showBackgroundProblem runs. The expert sheet is built once in the
 * constructor and reused, while a new file panel is made for each choice.
 */
#include "plugin/editor/SettingsActions.h"

#include "platform/Alerts.h"
#include "platform/SystemLog.h"
#include "plugin/editor/ControlLooks.h"
#include "plugin/publish/ExtraFiles.h"
#include "plugin/publish/TWStrings.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

namespace tw {

SettingsActions::SettingsActions(SettingsView& view, EditorPage& page) : EditorContext(view, page)
{
    prepareExpertSheet();
}

// The sheet is created without a parent and gets one only when shown, so it is deleted here, as is
// a file panel that is still open.
SettingsActions::~SettingsActions()
{
    delete m_expertSheet.data();
    delete m_fileDialog.data();
}

void SettingsActions::showBackgroundProblem()
{
    auto* warning = outlet<QLabel>("bgImageWarning");
    if (!warning)
        return;
    const QString path = recordText(record(), key::bgImagePath);
    // The result is a string-table key naming the problem, or null when there is none; an empty
    // path counts as no problem.
    const char* problem = path.isEmpty() ? nullptr : backgroundImageProblem(path);
    // Both arguments go into one arg call, so a file name such as a%2.png is not itself taken for
    // a placeholder.
    warning->setText(problem ? localized(QStringLiteral("bgImageProblem"))
                                   .arg(QFileInfo(path).fileName(), localized(QString::fromLatin1(problem)))
                             : QString());
    warning->setVisible(problem != nullptr);
}

void SettingsActions::buttonPressed(const Binding& binding, QAbstractButton* button)
{
    switch (binding.action) {
    case ButtonAction::None:
        break;
    case ButtonAction::ValidateAccount:
        m_page.validateAccountAction();
        break;
    case ButtonAction::LostPassword:
        m_page.lostPasswordAction();
        break;
    case ButtonAction::ExpertOK:
        if (m_expertSheet)
            m_expertSheet->accept();
        break;
    case ButtonAction::ExpertCancel:
        // Tells expertURLAction, still waiting in exec, to drop the text.
        m_wantCancel = true;
        if (m_expertSheet)
            m_expertSheet->reject();
        break;
    case ButtonAction::CopyURL:
        copyURLAction();
        break;
    case ButtonAction::Help:
        helpButtonAction(button);
        break;
    case ButtonAction::HomePage:
        twCalButtonAction();
        break;
    case ButtonAction::ClearImage:
        bgClearAction();
        break;
    case ButtonAction::ExpertURL:
        expertURLAction(button);
        break;
    case ButtonAction::ChooseImage:
        bgChooseFileAction();
        break;
    }
}

void SettingsActions::helpButtonAction(QAbstractButton* button)
{
    const QString address = m_page.serviceLink(
        localized(tagOf(button) == 50 ? QStringLiteral("HelpCSSURL") : QStringLiteral("HelpURL")));
    if (!QDesktopServices::openUrl(QUrl(address)))
        systemLog(QStringLiteral("Tidewell could not open its help page."));
}

void SettingsActions::twCalButtonAction()
{
    if (!QDesktopServices::openUrl(QUrl(m_page.serviceLink(localized(QStringLiteral("HomeURL"))))))
        systemLog(QStringLiteral("Tidewell could not open the service's home page."));
}

void SettingsActions::copyURLAction()
{
    QLineEdit* field = outlet<QLineEdit>("URLField");
    const QString address = field ? field->text() : QString();
    if (address.isEmpty()) {
        beep();
        return;
    }
    // Plain text only, replacing whatever the clipboard held.
    auto* data = new QMimeData;
    data->setText(address);
    // The clipboard takes ownership of data, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
}

bool SettingsActions::isAcceptedImageName(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    // Only the file name counts, not its folder: /pics/sky.png is tested as sky.png and passes if
    // normalising leaves it unchanged. A path ending in a slash has no name and fails.
    return !name.isEmpty() && TWStrings::normalizeStringLax(name) == name;
}

void SettingsActions::badImageNameAlert() const
{
    beep();
    runAlertPanel(localized(QStringLiteral("badImageNameTitle")),
                  localized(QStringLiteral("badImageNameMessage")));
}

void SettingsActions::bgImageDropped(const QString& path)
{
    auto* pathField = outlet<QLabel>("bgImagePathField");
    auto* image = outlet<QLabel>("bgImageView");
    if (!isAcceptedImageName(path)) {
        badImageNameAlert();
        // The view and the path text are emptied; the stored path stays.
        showImageFile(image, QString());
        showImagePath(pathField, QString(""));
        return;
    }
    showImagePath(pathField, path);
    record().insert(key::bgImagePath, path);
    m_page.pageChanged();
    // Shown at once: the author sees what was dropped.
    showImageFile(image, path);
    showBackgroundProblem();
}

void SettingsActions::bgChooseFileAction()
{
    // At most one panel exists: an earlier one goes before a new one opens.
    delete m_fileDialog.data();
    QWidget* parent = m_page.documentWindow() ? m_page.documentWindow() : m_view.root()->window();
    auto* dialog = new QFileDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(QStringLiteral("%1 (*.jpg *.jpeg *.gif *.png *.JPG *.JPEG *.GIF *.PNG)")
                              .arg(localized(QStringLiteral("Background image"))));
    dialog->setWindowModality(Qt::WindowModal);
    // open returns at once, so the choice arrives here. value(0) yields an empty string when
    // nothing is selected, which bgPanelDidEnd ignores.
    connect(dialog, &QFileDialog::finished, this,
            [this, dialog](int code) { bgPanelDidEnd(code, dialog->selectedFiles().value(0)); });
    m_fileDialog = dialog;
    dialog->open();
}

void SettingsActions::bgPanelDidEnd(int returnCode, const QString& path)
{
    if (returnCode != QDialog::Accepted || path.isEmpty())
        return;
    // A refused name changes nothing here, unlike a refused drop, which empties the view.
    if (!isAcceptedImageName(path)) {
        badImageNameAlert();
        return;
    }
    record().insert(key::bgImagePath, path);
    m_page.pageChanged();
    showImagePath(outlet<QLabel>("bgImagePathField"), path);
    // A file that cannot be read as an image leaves the view as it was; the
    // warning under it says why the page cannot use it.
    showImageFile(outlet<QLabel>("bgImageView"), path);
    showBackgroundProblem();
}

// The expert panel of the view definition becomes the content of a dialog,
// shown as a window-modal sheet.
void SettingsActions::prepareExpertSheet()
{
    // Without the panel m_expertSheet stays unset, and expertURLAction then does nothing.
    QWidget* panel = outlet<QWidget>("expertURLWindow");
    if (!panel)
        return;
    auto* sheet = new QDialog;
    sheet->setObjectName(QStringLiteral("expertURLSheet"));
    if (auto* box = qobject_cast<QGroupBox*>(panel)) {
        sheet->setWindowTitle(box->title());
        box->setTitle(QString());
        box->setFlat(true);
    }
    auto* layout = new QVBoxLayout(sheet);
    layout->addWidget(panel);
    panel->show();
    if (auto* ok = outlet<QPushButton>("expertURLOKButton"))
        ok->setDefault(true);
    m_expertSheet = sheet;
}

void SettingsActions::expertURLAction(QAbstractButton* button)
{
    auto* field = outlet<QLineEdit>("expertURLField");
    if (!m_expertSheet || !field)
        return;
    // Cleared for each run, or one cancelled sheet would make the next OK count as a cancel.
    m_wantCancel = false;
    field->setText(recordText(record(), key::defaultURLParams));
    // The flags are passed again because setParent without them would turn the dialog into a plain
    // child widget.
    m_expertSheet->setParent(button->window(), m_expertSheet->windowFlags() | Qt::Sheet);
    // Set before exec, which makes a dialog without a modality application-modal.
    m_expertSheet->setWindowModality(Qt::WindowModal);
    // Typing goes into the field, replacing its text, never to the button
    // pressed the last time the sheet was up (Space or Return would end it).
    field->selectAll();
    field->setFocus(Qt::OtherFocusReason);
    // Queued so that it runs inside exec's event loop, once the sheet is up; naming field as
    // context drops the call if the field is gone.
    QMetaObject::invokeMethod(
        field,
        [field] {
            field->setFocus(Qt::OtherFocusReason);
            field->selectAll();
        },
        Qt::QueuedConnection);
    // Only OK ends the sheet with its text: closing it otherwise is a cancel.
    if (m_expertSheet->exec() != QDialog::Accepted)
        m_wantCancel = true;
    if (m_wantCancel)
        return;
    // The text is normalised on its way into the record, so the field shows the stored form the
    // next time the sheet opens.
    record().insert(key::defaultURLParams, TWStrings::normalizeStringURLParams(field->text()));
    m_page.pageChanged();
}

void SettingsActions::bgClearAction()
{
    showImagePath(outlet<QLabel>("bgImagePathField"), QString(""));
    if (auto* image = outlet<QLabel>("bgImageView"))
        showImageFile(image, QString());
    record().insert(key::bgImagePath, QString(""));
    // Runs after the insert, so it reads the empty path and hides the warning.
    showBackgroundProblem();
    m_page.pageChanged();
}

} // namespace tw
