#include "host/app/HostCommands.h"
#include "host/app/OpenSite.h"
#include "platform/Alerts.h"
#include "platform/Bundle.h"
#include "platform/SecretStore.h"
#include "platform/SystemLog.h"
#include "platform/commandline/CommandLine.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

// Verbs that act on a page's settings view as the author would: type into its
// fields, press its buttons, choose from its menus. The plug-in's own actions
// then do the work, and the document is saved afterwards.
namespace host {
namespace {

// While `account` opens the page, the plug-in's first-run welcome (enter
// the account in the Account tab) would describe what the command is about
// to do: it is left out; any other alert passes through.
class WelcomeFilter final : public tw::AlertPresenter
{
public:
    explicit WelcomeFilter(const QString& bundlePath)
        : m_welcome(tw::Bundle(bundlePath).localizedString(QStringLiteral("firstRunTitle"))),
          m_previous(tw::setAlertPresenter(this))
    {
    }
    ~WelcomeFilter() override { tw::setAlertPresenter(m_previous); }
    WelcomeFilter(const WelcomeFilter&) = delete;
    WelcomeFilter& operator=(const WelcomeFilter&) = delete;

    void runAlert(tw::AlertStyle style, const QString& title, const QString& message) override
    {
        if (title != m_welcome)
            m_previous->runAlert(style, title, message);
    }
    void beep() override { m_previous->beep(); }

private:
    QString m_welcome;
    tw::AlertPresenter* m_previous;
};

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

// Watches one of the page's actions as the author would see it: the alerts it
// shows (still printed on standard error), the log lines it writes (still
// written there), and whether it told the host that the page changed. The
// last alert or line then names why an action did not succeed.
class ActionWitness final : public tw::AlertPresenter
{
public:
    explicit ActionWitness(HostAbstractPlugin& plugin) : m_plugin(plugin)
    {
        m_previousPresenter = tw::setAlertPresenter(this);
        m_previousSink = tw::setLogSink([this](const QString& line) {
            // A debug line (nothing to act on) names no reason and stays off
            // the terminal, as without a witness.
            const tw::LogLevel level = tw::currentLogLevel();
            if (level == tw::LogLevel::Default)
                m_reason = line;
            tw::systemLogWrite(level, line);
        });
        plugin.setChangeHandler([this] { m_changed = true; });
    }
    ~ActionWitness() override
    {
        m_plugin.setChangeHandler({});
        tw::setLogSink(m_previousSink);
        tw::setAlertPresenter(m_previousPresenter);
    }

    void runAlert(tw::AlertStyle style, const QString& title, const QString& message) override
    {
        m_reason = message.isEmpty() ? title : title + QStringLiteral(": ") + message;
        m_previousPresenter->runAlert(style, title, message);
    }
    void beep() override { m_previousPresenter->beep(); }

    // Starts watching the next action afresh.
    void clear()
    {
        m_changed = false;
        m_reason.clear();
    }
    bool pageChanged() const { return m_changed; }
    QString reason(const QString& fallback) const { return m_reason.isEmpty() ? fallback : m_reason; }

private:
    HostAbstractPlugin& m_plugin;
    tw::AlertPresenter* m_previousPresenter = nullptr;
    tw::LogSink m_previousSink;
    bool m_changed = false;
    QString m_reason;
};

// The page to act on, when its view shows its settings. A page on a system
// the plug-in does not support shows only a notice in their place; its text
// is then the reason, and nothing is typed or pressed.
HostAbstractPlugin* pageAt(OpenSite& site, int page, QString* error)
{
    if (page < 1 || page > static_cast<int>(site.plugins.size())) {
        *error = QStringLiteral("the document has no page %1").arg(page);
        return nullptr;
    }
    HostAbstractPlugin* plugin = site.plugins[page - 1].get();
    QWidget* view = plugin->userInteractionAndEditingView();
    QWidget* tabs = view ? view->findChild<QWidget*>(QStringLiteral("myTabView")) : nullptr;
    if (tabs && tabs->isHidden()) {
        QStringList notice;
        for (const char* name : {"systemAlertField1", "systemAlertField2"}) {
            auto* field = view->findChild<QLabel*>(QString::fromLatin1(name));
            if (field && !field->isHidden())
                notice.append(field->text());
        }
        *error = QStringLiteral("page %1 shows no settings: %2").arg(page).arg(notice.join(u' '));
        return nullptr;
    }
    return plugin;
}

// Whether the secret store holds `password` for the page's account, as the
// next export will look it up. The plug-in only logs a store that refused it,
// so the verb reads the entry back rather than trusting the validation.
bool passwordKept(const QVariantMap& record, const QString& password)
{
    if (!record.value(QStringLiteral("useKeyChain")).toBool())
        return true;
    QByteArray account = record.value(QStringLiteral("accountName")).toString().toUtf8();
    QByteArray expected = password.toUtf8();
    // The store is given the bytes up to the first zero byte.
    account.truncate(account.indexOf('\0') >= 0 ? account.indexOf('\0') : account.size());
    expected.truncate(expected.indexOf('\0') >= 0 ? expected.indexOf('\0') : expected.size());
    QByteArray found;
    const bool kept = tw::secret::findGenericPassword("Tidewell", account, &found) == tw::secret::kSuccess &&
                      found == expected;
    found.fill('\0');
    expected.fill('\0');
    return kept;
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
    QLineEdit* userField = nullptr;
    QLineEdit* passwordField = nullptr;
    QAbstractButton* validate = nullptr;
    HostAbstractPlugin* plugin = nullptr;
    {
        const WelcomeFilter quiet(bundlePath);
        if (!openSite(site, bundlePath, documentPath, false, true, &error))
            return fail(error);
        plugin = pageAt(site, page, &error);
        if (!plugin)
            return fail(error);
        userField = control<QLineEdit>(*plugin, "usernameField");
        passwordField = control<QLineEdit>(*plugin, "passwordField");
        validate = control<QAbstractButton>(*plugin, "validateAccountButton");
    }
    if (!userField || !passwordField || !validate)
        return fail(QStringLiteral("the page's settings view has no account section"));
    userField->setText(user);
    passwordField->setText(password);
    QString reason;
    {
        ActionWitness witness(*plugin);
        validate->click();
        reason = witness.reason(QStringLiteral("the service gave no publishing address"));
    }
    // The name and password were taken over even when the service refused
    // them, as in the settings view: the document keeps them.
    if (!saveSite(site, documentPath, &error))
        return fail(error);
    // Only a validation the service accepted fills the publishing address,
    // which opening the page always empties.
    if (site.document.pages[page - 1].record.toMap().value(QStringLiteral("publishURL")).toString().isEmpty())
        return fail(QStringLiteral("the account was not validated: %1").arg(reason));
    const QVariantMap record = site.document.pages[page - 1].record.toMap();
    std::printf("account %s validated; publishing address %s\n",
                qPrintable(record.value(QStringLiteral("accountName")).toString()),
                qPrintable(record.value(QStringLiteral("publishURL")).toString()));
    std::fflush(stdout);
    if (!passwordKept(record, password))
        return fail(QStringLiteral("the password could not be kept in the secret store: the next export will "
                                   "not find it (start a secret service and run account again)"));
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
    ActionWitness witness(*plugin);
    // The last item reloads the account's calendars from the service; the
    // page tells the host it changed only when the service gave the list.
    const int refresh = menu->count() - 1;
    menu->setCurrentIndex(refresh);
    emit menu->activated(refresh);
    if (!witness.pageChanged())
        return fail(QStringLiteral("the calendar list was not reloaded: %1")
                        .arg(witness.reason(QStringLiteral("the service did not give the list"))));
    QStringList names;
    for (int i = 0; i < menu->count() - 2; ++i)
        names.append(menu->itemText(i));
    if (!choice.isEmpty()) {
        const int index = menu->findText(choice, Qt::MatchExactly);
        if (index < 0 || index >= menu->count() - 2)
            return fail(QStringLiteral("the account has no calendar named %1 (it has: %2)")
                            .arg(choice, names.join(QStringLiteral(", "))));
        menu->setCurrentIndex(index);
        emit menu->activated(index);
    }
    if (!saveSite(site, documentPath, &error))
        return fail(error);
    std::printf("calendars: %s\n", qPrintable(names.join(u' ')));
    std::printf(
        "page %d shows calendar %s\n", page,
        qPrintable(
            site.document.pages[page - 1].record.toMap().value(QStringLiteral("calendarName")).toString()));
    return 0;
}

} // namespace host
