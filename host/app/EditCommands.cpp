#include "host/app/HostCommands.h"
#include "host/app/OpenSite.h"
#include "platform/commandline/CommandLine.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QWidget>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

// Verbs that act on a page's settings view as the author would: type into its
// fields, press its buttons, choose from its menus. The plug-in's own actions
// then do the work, and the document is saved afterwards.
namespace host {
namespace {

template <typename T> T* control(HostAbstractPlugin& plugin, const char* name)
{
    QWidget* view = plugin.userInteractionAndEditingView();
    return view ? view->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

int fail(const QString& message)
{
    std::fprintf(stderr, "tidewell-host: %s\n", qPrintable(message));
    return 1;
}

HostAbstractPlugin* pageAt(OpenSite& site, int page, QString* error)
{
    if (page < 1 || page > static_cast<int>(site.plugins.size())) {
        *error = QStringLiteral("the document has no page %1").arg(page);
        return nullptr;
    }
    return site.plugins[page - 1].get();
}

} // namespace

int runAccount(const QString& bundlePath, const QString& documentPath, int page, const QString& user)
{
    // Only the line end is removed: a space the author typed is part of the password.
    const std::optional<std::string> line = tw::cli::readPassword("Password: ");
    if (!line)
        return fail(QStringLiteral("no password on standard input"));
    const QString password = QString::fromStdString(*line);

    OpenSite site;
    QString error;
    if (!openSite(site, bundlePath, documentPath, false, true, &error))
        return fail(error);
    HostAbstractPlugin* plugin = pageAt(site, page, &error);
    if (!plugin)
        return fail(error);
    auto* userField = control<QLineEdit>(*plugin, "usernameField");
    auto* passwordField = control<QLineEdit>(*plugin, "passwordField");
    auto* validate = control<QAbstractButton>(*plugin, "validateAccountButton");
    if (!userField || !passwordField || !validate)
        return fail(QStringLiteral("the page's settings view has no account section"));
    userField->setText(user);
    passwordField->setText(password);
    validate->click();
    if (!saveSite(site, documentPath, &error))
        return fail(error);
    const QVariantMap record = site.document.pages[page - 1].record.toMap();
    const QString publishURL = record.value(QStringLiteral("publishURL")).toString();
    if (publishURL.isEmpty())
        return fail(QStringLiteral("the account was not validated (see the messages above)"));
    std::printf("account %s validated; publishing address %s\n",
                qPrintable(record.value(QStringLiteral("accountName")).toString()), qPrintable(publishURL));
    return 0;
}

int runCalendar(const QString& bundlePath, const QString& documentPath, int page, const QString& choice)
{
    OpenSite site;
    QString error;
    if (!openSite(site, bundlePath, documentPath, false, true, &error))
        return fail(error);
    HostAbstractPlugin* plugin = pageAt(site, page, &error);
    if (!plugin)
        return fail(error);
    auto* menu = control<QComboBox>(*plugin, "calendarMenu");
    if (!menu || menu->count() < 1)
        return fail(QStringLiteral("the page's settings view has no calendar menu"));
    // The last item reloads the account's calendars from the service.
    const int refresh = menu->count() - 1;
    menu->setCurrentIndex(refresh);
    emit menu->activated(refresh);
    std::printf("calendars:");
    for (int i = 0; i < menu->count() - 2; ++i)
        std::printf(" %s", qPrintable(menu->itemText(i)));
    std::printf("\n");
    if (!choice.isEmpty()) {
        const int index = menu->findText(choice, Qt::MatchExactly);
        if (index < 0 || index >= menu->count() - 2)
            return fail(QStringLiteral("the account has no calendar named %1").arg(choice));
        menu->setCurrentIndex(index);
        emit menu->activated(index);
    }
    if (!saveSite(site, documentPath, &error))
        return fail(error);
    std::printf(
        "page %d shows calendar %s\n", page,
        qPrintable(
            site.document.pages[page - 1].record.toMap().value(QStringLiteral("calendarName")).toString()));
    return 0;
}

} // namespace host
