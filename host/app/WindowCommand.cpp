#include "host/app/HostCommands.h"
#include "host/app/OpenSite.h"
#include "platform/Alerts.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QTabWidget>
#include <cstdio>
#include <memory>

namespace host {

int runWindow(const QString& bundlePath, const QString& documentPath)
{
    tw::QtAlertPresenter alerts;
    tw::setAlertPresenter(&alerts);

    OpenSite site;
    QString error;
    if (!openSite(site, bundlePath, documentPath, true, true, &error)) {
        std::fprintf(stderr, "tidewell-host: %s\n", qPrintable(error));
        return 1;
    }
    SiteDocument& document = site.document;
    std::vector<std::unique_ptr<HostAbstractPlugin>>& plugins = site.plugins;
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("%1 - tidewell-host").arg(documentPath));
    auto* tabs = new QTabWidget(&window);
    window.setCentralWidget(tabs);

    bool modified = false;
    auto track = [&](HostAbstractPlugin* plugin) {
        plugin->setDocumentWindow(&window);
        plugin->setChangeHandler([&] {
            modified = true;
            window.setWindowModified(true);
            window.statusBar()->showMessage(QStringLiteral("Page settings changed"), 2000);
        });
        if (QWidget* view = plugin->userInteractionAndEditingView())
            tabs->addTab(view, QStringLiteral("Page %1").arg(tabs->count() + 1));
    };
    for (const std::unique_ptr<HostAbstractPlugin>& plugin : plugins)
        track(plugin.get());

    auto save = [&] {
        QString saveError;
        if (!saveSite(site, documentPath, &saveError)) {
            QMessageBox::critical(&window, QStringLiteral("Save failed"), saveError);
            return;
        }
        modified = false;
        window.setWindowModified(false);
        window.statusBar()->showMessage(QStringLiteral("Saved %1").arg(documentPath), 3000);
    };

    QMenu* file = window.menuBar()->addMenu(QStringLiteral("&File"));
    QAction* addPage = file->addAction(QStringLiteral("&New Calendar Page"));
    QObject::connect(addPage, &QAction::triggered, [&] {
        HostAbstractPlugin* plugin = site.loader.pluginClass()->createPlugin();
        if (!plugin)
            return;
        plugins.emplace_back(plugin);
        SiteDocument::Page page;
        page.parameters.insert(QStringLiteral("title"), QStringLiteral("Calendar"));
        page.parameters.insert(QStringLiteral("name"), QStringLiteral("calendar%1.html").arg(plugins.size()));
        page.parameters.insert(QStringLiteral("filesfoldername"),
                               QStringLiteral("calendar%1_files").arg(plugins.size()));
        document.pages.push_back(page);
        track(plugin);
        modified = true;
    });
    QAction* saveAction = file->addAction(QStringLiteral("&Save"));
    saveAction->setShortcut(QKeySequence::Save);
    QObject::connect(saveAction, &QAction::triggered, save);
    QAction* exportAction = file->addAction(QStringLiteral("&Export..."));
    QObject::connect(exportAction, &QAction::triggered, [&] {
        const QString folder = QFileDialog::getExistingDirectory(&window, QStringLiteral("Export into"));
        if (folder.isEmpty())
            return;
        save();
        const int status = runExport(bundlePath, documentPath, folder, false, 0);
        window.statusBar()->showMessage(
            status == 0 ? QStringLiteral("Exported into %1").arg(folder)
                        : QStringLiteral("Export finished with problems (see the terminal)"),
            5000);
    });
    file->addSeparator();
    QAction* quit = file->addAction(QStringLiteral("&Quit"));
    quit->setShortcut(QKeySequence::Quit);
    QObject::connect(quit, &QAction::triggered, &window, &QWidget::close);

    window.resize(900, 700);
    window.show();
    const int status = QApplication::exec();
    if (modified)
        save();
    // The views belong to the plug-in objects; take them out of the tabs first.
    while (tabs->count()) {
        QWidget* view = tabs->widget(0);
        tabs->removeTab(0);
        view->setParent(nullptr);
    }
    tw::setAlertPresenter(nullptr);
    return status;
}

} // namespace host
