/*
 * Builds the widget tree of the settings view from a definition file and ties the names in the
 * binding table to live widgets. Loading runs once: the file is opened, the loader creates the
 * widgets, and each binding is looked up and stored in a map. Later calls read that map and not
 * the tree, so a widget added after loading is not found through it. The tree has no parent
 * widget, so the view deletes it itself.
 */
#include "plugin/editor/SettingsView.h"

#include "platform/LogCategories.h"
#include "plugin/editor/Bindings.h"
#include "plugin/editor/TWImageView.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QUiLoader>

namespace tw {
namespace {

// Makes the view's own widget classes by name.
class ViewLoader final : public QUiLoader
{
public:
    QWidget* createWidget(const QString& className, QWidget* parent, const QString& name) override
    {
        // QUiLoader does not know this class, so it is made here. The object name must be set by
        // hand, because load finds outlets by it.
        if (className == QLatin1String("TWImageView")) {
            auto* view = new TWImageView(parent);
            view->setObjectName(name);
            return view;
        }
        return QUiLoader::createWidget(className, parent, name);
    }
};

} // namespace

std::unique_ptr<SettingsView> SettingsView::load(const QString& uiPath, QString* error)
{
    QFile file(uiPath);
    if (uiPath.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("The settings view definition %1 could not be opened.").arg(uiPath);
        return nullptr;
    }
    ViewLoader loader;
    // Relative resources in the definition, such as icons, are looked up from its own folder and
    // not from the process's current directory.
    loader.setWorkingDirectory(QFileInfo(uiPath).absoluteDir());
    QWidget* root = loader.load(&file);
    if (!root) {
        if (error)
            *error = QStringLiteral("The settings view definition could not be loaded: %1")
                         .arg(loader.errorString());
        return nullptr;
    }
    std::unique_ptr<SettingsView> view(new SettingsView);
    view->m_root = root;
    for (const Binding& binding : bindingTable()) {
        const QString name = QString::fromLatin1(binding.outlet);
        // findChild searches descendants only, so the root is compared by name first.
        QWidget* widget = root->objectName() == name ? root : root->findChild<QWidget*>(name);
        // A widget of the right name but the wrong class counts as missing too; subclasses pass.
        // Loading still succeeds, so callers must expect a null outlet.
        if (!widget || !widget->inherits(binding.className)) {
            view->m_missing.append(name);
            qCWarning(lcEditor, "Settings view outlet %s (%s) is missing from the view definition.",
                      binding.outlet, binding.className);
            continue;
        }
        view->m_outlets.insert(name, widget);
    }
    // The calendar menu's first fixed item only separates the calendars from
    // the refresh command: it cannot be chosen as a calendar.
    if (auto* menu = view->outlet<QComboBox>(QStringLiteral("calendarMenu")); menu && menu->count() >= 2) {
        if (auto* model = qobject_cast<QStandardItemModel*>(menu->model()))
            model->item(menu->count() - 2)->setEnabled(false);
    }
    return view;
}

SettingsView::~SettingsView()
{
    // The guarded pointer is null if the tree was already destroyed elsewhere, and deleting null
    // does nothing.
    delete m_root.data();
}

QWidget* SettingsView::outlet(const QString& name) const
{
    // Null both for a name that was never bound and for a widget destroyed since loading.
    return m_outlets.value(name).data();
}

void SettingsView::showSystemTooOld()
{
    // Only the notice stays: the help is about settings not shown, and the
    // version line is never filled.
    for (const char* name : {"myTabView", "helpButton", "versionField"}) {
        if (auto* widget = outlet(QString::fromLatin1(name)))
            widget->hide();
    }
    for (const char* name : {"systemAlertField1", "systemAlertField2"}) {
        if (auto* field = outlet(QString::fromLatin1(name)))
            field->show();
    }
}

void SettingsView::setVersionText(const QString& text)
{
    if (auto* field = outlet<QLabel>(QStringLiteral("versionField")))
        field->setText(text);
}

QList<QWidget*> SettingsView::allWidgets() const
{
    QList<QWidget*> widgets;
    if (!m_root)
        return widgets;
    widgets.append(m_root);
    widgets.append(m_root->findChildren<QWidget*>());
    return widgets;
}

} // namespace tw
