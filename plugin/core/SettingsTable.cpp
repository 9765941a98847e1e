#include "plugin/core/SettingsTable.h"

#include "platform/Bundle.h"
#include "plugin/core/SettingsRecord.h"
#include "protocol/UploadParameters.h"

namespace tw {

QVariant SettingDefault::resolve(const Bundle& bundle) const
{
    switch (kind) {
    case Kind::None:
        return {};
    case Kind::Value:
        return value;
    case Kind::Localized:
        return bundle.localizedString(QString::fromLatin1(text));
    case Kind::LocalizedInteger:
        return intValueOfText(bundle.localizedString(QString::fromLatin1(text)));
    }
    return {};
}

const std::vector<Setting>& settingsTable()
{
    using D = SettingDefault;
    using E = Encoding;
    using U = UploadForm;
    const QString empty("");
    static const std::vector<Setting> table = {
        // Account.
        {&key::accountName, E::Text, D::of(empty), D::none(), U::Sent, protocol::field::login},
        {&key::accountID, E::Text, D::of(empty), D::none()},
        {&key::useKeyChain, E::Boolean, D::of(true), D::none()},
        // Calendar choice and display.
        {&key::calendarName, E::Text, D::localized("noCalendar"), D::none(), U::Sent},
        {&key::calendarLanguage, E::Text, D::localized("defaultLanguage"), D::none(), U::Sent},
        {&key::weekStart, E::Integer, D::none(), D::localizedInteger("defaultWeekStart"), U::Explicit},
        {&key::calendarDescription, E::Text, D::of(empty), D::none(), U::Sent, "description"},
        {&key::descriptionIsHTML, E::Boolean, D::none(), D::of(false), U::Sent},
        {&key::shortWeekdayNames, E::Boolean, D::of(false), D::none(), U::Sent},
        {&key::showWeekNumbers, E::Boolean, D::of(false), D::none(), U::Sent},
        {&key::defaultDayHeight, E::Integer, D::of(kFirstRunDayHeight), D::none()},
        {&key::spotColor, E::Colour, D::of(archiveColor(kFirstRunSpotColor)), D::none(), U::Explicit},
        {&key::miniToSidebar, E::Boolean, D::of(false), D::none()},
        // Events and views.
        {&key::tooltipInfo, E::Integer, D::of(0), D::none(), U::Sent},
        {&key::showURL, E::Integer, D::of(0), D::none(), U::Sent},
        {&key::URLOpenNewWindow, E::Boolean, D::none(), D::of(false), U::Explicit, "urlTarget"},
        {&key::defaultURLParams, E::Text, D::none(), D::of(empty), U::Sent},
        {&key::hideEventTitle, E::Boolean, D::none(), D::of(false), U::Sent},
        {&key::hiddenEventTitle, E::Text, D::none(), D::of(empty), U::Sent, "defaultEventTitle"},
        {&key::authorizeMonthCalendarView, E::Boolean, D::none(), D::of(true), U::Sent},
        {&key::authorizeMonthListView, E::Boolean, D::none(), D::of(true), U::Sent},
        {&key::firstView, E::Integer, D::none(), D::of(0), U::Explicit},
        // Stylesheet and background.
        {&key::customCSS, E::Text, D::none(), D::of(empty)},
        {&key::bgImagePath, E::Text, D::none(), D::of(empty)},
        {&key::bgRepeatX, E::Boolean, D::none(), D::of(false)},
        {&key::bgRepeatY, E::Boolean, D::none(), D::of(false)},
        {&key::bgUseColor, E::Boolean, D::none(), D::of(false)},
        {&key::bgColor, E::Colour, D::none(), D::of(archiveColor(kMissingBgColor))},
        {&key::bgPositionX, E::Integer, D::none(), D::of(0)},
        {&key::bgPositionY, E::Integer, D::none(), D::of(0)},
        // RSS feed and webcal subscription.
        {&key::rssActive, E::Boolean, D::of(false), D::none(), U::Sent},
        {&key::rssRepeat, E::Boolean, D::of(false), D::none(), U::Sent},
        {&key::rssPastNumber, E::Integer, D::of(2), D::none(), U::Sent},
        {&key::rssPastInterval, E::Text, D::of(QStringLiteral("event")), D::none(), U::Sent},
        {&key::rssNextNumber, E::Integer, D::of(10), D::none(), U::Sent},
        {&key::rssNextInterval, E::Text, D::of(QStringLiteral("event")), D::none(), U::Sent},
        {&key::rssIncludeInfo, E::Integer, D::of(0), D::none(), U::Sent},
        {&key::rssIncludeURL, E::Integer, D::of(0), D::none(), U::Sent},
        {&key::rssLabel, E::Text, D::localized("rssDefaultLabel"), D::none(), U::Sent},
        {&key::rssLabelIsHTML, E::Boolean, D::of(false), D::of(false), U::Sent},
        // Written by the first run only; nothing reads it.
        {&key::rssLink, E::Text, D::of(empty), D::none()},
        {&key::webcalActive, E::Boolean, D::of(false), D::none(), U::Sent},
        {&key::webcalLabel, E::Text, D::localized("webcalDefaultLabel"), D::none(), U::Sent},
        {&key::webcalLabelIsHTML, E::Boolean, D::of(false), D::of(false), U::Sent},
        // Values assigned by the service: they never survive loading, so a
        // page is uploaded anew ("create") after every creation of its object.
        {&key::pageID, E::Text, D::none(), D::of(empty), U::Sent, protocol::field::pageID, true},
        {&key::visitURL, E::Text, D::none(), D::of(empty), U::None, nullptr, true},
        {&key::publishURL, E::Text, D::none(), D::of(empty), U::None, nullptr, true},
        {&key::rssURL, E::Text, D::none(), D::none()},
    };
    return table;
}

QString Setting::parameterName() const
{
    return uploadName ? QString::fromLatin1(uploadName) : *key;
}

const protocol::UploadParameter* Setting::pageSettingParameter() const
{
    if (upload == UploadForm::None)
        return nullptr;
    return protocol::pageSettingParameter(parameterName().toStdString());
}

const Setting* settingFor(const QString& key)
{
    for (const Setting& setting : settingsTable()) {
        if (*setting.key == key)
            return &setting;
    }
    return nullptr;
}

} // namespace tw
