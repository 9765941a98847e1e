#include "host/app/DocumentWindow.h"
#include "host/app/HostCommands.h"
#include "platform/Alerts.h"

#include <QApplication>
#include <QLocale>
#include <cstdio>

namespace host {

int runWindow(const QString& bundlePath, const QString& documentPath)
{
    // Open Recent lives in the host's own settings (~/.config/Tidewell/tidewell-host.conf).
    QCoreApplication::setOrganizationName(QStringLiteral("Tidewell"));
    installHostTranslation(QLocale());
    QApplication::setApplicationDisplayName(
        QCoreApplication::translate("host::DocumentWindow", "Tidewell Host"));
    auto window = std::make_unique<DocumentWindow>(bundlePath);
    // The window is up before the plug-in loads, so that a first-run alert
    // comes up as a sheet on it.
    window->show();
    QString error;
    if (!window->start(documentPath, &error)) {
        std::fprintf(stderr, "tidewell-host: %s\n", qPrintable(error));
        window->runSheet(tw::AlertStyle::Critical,
                         QCoreApplication::translate("host::DocumentWindow", "The site could not be opened"),
                         error);
        return 1;
    }
    return QApplication::exec();
}

} // namespace host
