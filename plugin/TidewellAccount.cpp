#include "platform/Alerts.h"
#include "platform/Bundle.h"
#include "platform/SystemLog.h"
#include "plugin/Tidewell.h"
#include "plugin/TidewellClass.h"
#include "plugin/editor/SettingsEditor.h"
#include "plugin/publish/TWStrings.h"
#include "plugin/service/ErrorText.h"
#include "plugin/service/ServiceExchange.h"
#include "protocol/Answers.h"
#include "protocol/UploadParameters.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QUrl>

// The account operations of the settings view: validating the account, the
// lost-password page, and the calendar menu with its refresh from the service.
// They run on the main thread as actions of the view.
namespace tw {
namespace {

QMap<QString, QString> commonParameters(const CalendarInfo& record, const QString& password, int buildNumber)
{
    const QString account = recordText(record, key::accountName);
    return {
        {QLatin1String(protocol::field::login), account.isNull() ? QString("") : account},
        {QLatin1String(protocol::field::password), TWStrings::makeDigestFromAccount(account, password)},
        {QLatin1String(protocol::field::pluginBuildNumber), QString::number(buildNumber)},
    };
}

// The settings view shows that the service is being asked, for as long as it is.
class ExchangeBusy
{
public:
    explicit ExchangeBusy(SettingsEditor* editor) : m_editor(editor)
    {
        if (m_editor)
            m_editor->setExchangeBusy(true);
    }
    ~ExchangeBusy()
    {
        if (m_editor)
            m_editor->setExchangeBusy(false);
    }
    ExchangeBusy(const ExchangeBusy&) = delete;
    ExchangeBusy& operator=(const ExchangeBusy&) = delete;

private:
    SettingsEditor* m_editor;
};

void noConnectionAlert(const Bundle& bundle)
{
    beep();
    runInformationalAlertPanel(bundle.localizedString(QStringLiteral("noConnectionTitle")),
                               bundle.localizedString(QStringLiteral("noConnectionMessage")));
}

} // namespace

QString Tidewell::localized(const char* key) const
{
    return bundle().localizedString(QString::fromLatin1(key));
}

// The text keys are built from the situation: "serverDown" looks up serverDownTitle and
// serverDownMessage, so a new situation needs both texts in the bundle.
void Tidewell::alert(AlertStyle style, const char* situation, bool withBeep)
{
    if (withBeep)
        beep();
    // The joined QByteArray is a temporary that lives until the end of the statement, long enough
    // for localized to turn it into a QString.
    const QString title = localized((QByteArray(situation) + "Title").constData());
    const QString message = localized((QByteArray(situation) + "Message").constData());
    switch (style) {
    case AlertStyle::Plain:
        runAlertPanel(title, message);
        break;
    case AlertStyle::Critical:
        runCriticalAlertPanel(title, message);
        break;
    case AlertStyle::Informational:
        runInformationalAlertPanel(title, message);
        break;
    }
}

void Tidewell::validateAccountAction()
{
    QLineEdit* passwordField = m_editor ? m_editor->passwordField() : nullptr;
    QLineEdit* usernameField = m_editor ? m_editor->usernameField() : nullptr;
    if (!passwordField || !usernameField)
        return;
    const QString password = passwordField->text();
    if (password.size() < 6) {
        alert(AlertStyle::Critical, "passwordTooShort");
        return;
    }
    if (password != TWStrings::normalizeString(password)) {
        alert(AlertStyle::Critical, "badCharInPassword");
        return;
    }
    const QString account = TWStrings::normalizeString(usernameField->text());
    usernameField->setText(account);
    if (account.size() < 3) {
        alert(AlertStyle::Critical, "accountTooShort");
        return;
    }
    // Name and password are taken over before the service answers: a
    // rejected account leaves them in place (the store gets back the
    // password that worked, see validateAccount).
    m_calendarInfo.insert(key::accountName, account);
    m_password.setPassword(password);
    m_password.savePassword(m_calendarInfo);
    if (PasswordLookups* lookups = m_class.passwordLookups())
        lookups->forget(account.toUtf8());
    validateAccount();
    broadcastPluginChanged();
}

void Tidewell::validateAccount()
{
    QMap<QString, QString> parameters =
        commonParameters(m_calendarInfo, m_password.password(), m_class.pluginBuildNumber());
    parameters.insert(QLatin1String(protocol::field::action), QLatin1String(protocol::action::validate));
    const Result<ServiceReply> reply = [&] {
        const ExchangeBusy busy(m_editor.get());
        return askService(m_resources.serverAddress(serverkey::accountURL), parameters);
    }();
    if (!reply && reply.code() == ErrorCode::Cancelled) {
        alert(AlertStyle::Critical, "serverDown");
        return;
    }
    if (!reply) {
        const QString description = errorText(reply.error());
        systemLog(QStringLiteral("error validating account: %1").arg(description));
        if (reply.code() == ErrorCode::Offline) {
            noConnectionAlert(bundle());
        } else {
            beep();
            runInformationalAlertPanel(localized("connectionErrorTitle"), description);
        }
        return;
    }
    if (reply->isEmpty()) {
        systemLog(QStringLiteral("Tidewell: unknown error validating account (error is nil)."));
        alert(AlertStyle::Informational, "unknownError");
        return;
    }
    if (!reply->answer()) {
        alert(AlertStyle::Informational, "unknownError");
        return;
    }
    const QVariantMap& answer = *reply->answer();
    const QString result = reply->result();
    if (result == QLatin1String(protocol::result::ok)) {
        const QVariant publishURL = answer.value(QLatin1String(protocol::answer::publishURL));
        if (QLineEdit* field = m_editor ? m_editor->URLField() : nullptr)
            field->setText(publishURL.toString());
        for (const QString* k : {&key::publishURL, &key::accountID}) {
            const QVariant value = answer.value(*k);
            if (value.typeId() == QMetaType::QString)
                m_calendarInfo.insert(*k, value.toString());
            else
                m_calendarInfo.remove(*k);
        }
        m_password.passwordAccepted(m_calendarInfo);
        broadcastPluginChanged();
        alert(AlertStyle::Informational, "goodValidation", false);
        // A valid account's calendars are what the author wants next: the
        // menu is filled now, without a trip to "Refresh calendar list".
        refreshCalendarList();
        return;
    }
    systemLog(QStringLiteral("Tidewell Server returned \"%1\"").arg(result));
    if (result == QLatin1String(protocol::result::badBuildNumber)) {
        alert(AlertStyle::Plain, "badBuildNumber");
    } else if (result == QLatin1String(protocol::result::invalidLogin)) {
        // The password that worked stays in the store for the account's
        // other documents; the typed one stays in the field.
        m_password.restoreRefusedPassword(m_calendarInfo);
        if (PasswordLookups* lookups = m_class.passwordLookups())
            lookups->forget(recordText(m_calendarInfo, key::accountName).toUtf8());
        alert(AlertStyle::Plain, "badValidation");
    } else {
        beep();
        runAlertPanel(localized("internalServerErrorTitle"), result);
    }
}

void Tidewell::lostPasswordAction()
{
    QString address = m_resources.serverAddress(serverkey::lostPasswordURL);
    const QString accountID = recordText(m_calendarInfo, key::accountID);
    // Both placeholders must be replaced before the QUrl is built, as a percent sign has its own
    // meaning in a URL. With "en" as the language, %language% becomes "&lang=en"; an empty account
    // ID just removes its placeholder.
    address.replace(QStringLiteral("%language%"), QStringLiteral("&lang=") + localized("defaultLanguage"));
    address.replace(QStringLiteral("%accountID%"), accountID);
    const QUrl url(address);
    if (address.isEmpty() || !url.isValid()) {
        systemLog(QStringLiteral("Tidewell has no valid lost-password address."));
        return;
    }
    QDesktopServices::openUrl(url);
}

void Tidewell::calendarMenuAction(int index)
{
    QComboBox* menu = m_editor ? m_editor->calendarMenu() : nullptr;
    if (!menu || index < 0 || index >= menu->count())
        return;
    if (index == menu->count() - 1) {
        refreshCalendarList();
        // The command is no calendar: whatever the outcome, the menu shows the
        // page's calendar again, so that choosing the command once more acts.
        if (menu->currentIndex() == menu->count() - 1) {
            const QSignalBlocker block(menu);
            const int kept = menu->findText(recordText(m_calendarInfo, key::calendarName), Qt::MatchExactly);
            menu->setCurrentIndex(kept >= 0 && kept < menu->count() - 2 ? kept : 0);
        }
        return;
    }
    m_calendarInfo.insert(key::calendarName, menu->itemText(index));
    m_editor->updateCalendarHint(menu->itemText(index));
    broadcastPluginChanged();
}

void Tidewell::refreshCalendarList()
{
    QComboBox* menu = m_editor ? m_editor->calendarMenu() : nullptr;
    if (!menu)
        return;
    const QString kept = recordText(m_calendarInfo, key::calendarName);
    const Result<ServiceReply> reply = [&] {
        const ExchangeBusy busy(m_editor.get());
        return askService(
            m_resources.serverAddress(serverkey::calendarListURL),
            commonParameters(m_calendarInfo, m_password.password(), m_class.pluginBuildNumber()));
    }();
    auto selectFirst = [menu] {
        const QSignalBlocker block(menu);
        menu->setCurrentIndex(0);
    };
    if (!reply && reply.code() == ErrorCode::Offline) {
        selectFirst();
        noConnectionAlert(bundle());
        return;
    }
    if (!reply || !reply->answer())
        return;
    const QString result = reply->result();
    const QVariant calendars = reply->answer()->value(QLatin1String(protocol::answer::calendars));
    static const std::pair<const char*, const char*> refusals[] = {
        {protocol::result::badBuildNumber, "badCalBadBuildNumber"},
        {protocol::result::invalidLogin, "badCalInvalidLogin"},
        {protocol::result::invalidParameters, "badCalInvalidParameters"},
    };
    if (result == QLatin1String(protocol::result::ok) && calendars.typeId() != QMetaType::QVariantList) {
        selectFirst();
        beep();
        runAlertPanel(localized("badCalListResponse"), localized("badCalListError"));
        return;
    }
    for (const auto& [value, message] : refusals) {
        if (result == QLatin1String(value)) {
            selectFirst();
            beep();
            runAlertPanel(localized("badCalListResponse"), localized(message));
            return;
        }
    }
    if (result != QLatin1String(protocol::result::ok))
        return;

    QStringList names;
    for (const QVariant& entry : calendars.toList()) {
        const QVariant file = entry.toMap().value(QLatin1String(protocol::answer::filename));
        if (file.typeId() != QMetaType::QString)
            continue; // an entry without a file name names no calendar
        QString name = file.toString();
        const qsizetype dot = name.lastIndexOf(u'.');
        if (dot > 0 && !name.mid(dot).contains(u'/'))
            name.truncate(dot);
        names.append(name);
    }
    if (names.isEmpty()) {
        beep();
        runAlertPanel(localized("noCalendarTitle"), localized("noCalendarMessage"));
        names = QStringList{localized("noCalendar")};
    }
    // The same filling as at view loading; a calendar no longer listed gives
    // way to the first one.
    if (!m_editor->fillCalendarMenu(names, kept))
        selectFirst();
    const int selection = menu->currentIndex();
    m_calendarList = names;
    m_calendarInfo.insert(key::calendarName, menu->itemText(selection));
    m_editor->updateCalendarHint(menu->itemText(selection));
    broadcastPluginChanged();
}

} // namespace tw
