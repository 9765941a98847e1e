#include "plugin/core/SettingsTable.h"

#include "platform/Bundle.h"
#include "plugin/core/SettingsRecord.h"
#include "protocol/UploadParameters.h"

namespace tw {
namespace {

// A text of a table, never the null text (which the record does not hold).
QString tableText(std::string_view text)
{
    QString value = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    return value.isNull() ? QString("") : value;
}

using D = SettingDefault;
using E = Encoding;
using U = UploadForm;
using namespace Qt::StringLiterals;

// A default of the protocol's table as the record keeps it: a number as a
// boolean or an integer, by the setting's encoding; a text never null.
SettingDefault recordDefault(const protocol::KeptDefault& kept, Encoding encoding)
{
    using K = protocol::KeptDefault::Kind;
    switch (kept.kind) {
    case K::None:
        return D::none();
    case K::Number:
        return encoding == E::Boolean ? D::of(kept.number != 0) : D::of(static_cast<int>(kept.number));
    case K::Text:
        return D::of(tableText(kept.text));
    case K::Localized:
        return D::localized(kept.text);
    }
    return D::none();
}

// The row of a page setting that the plug-in sends as its record keeps it.
Setting sentAsKept(const protocol::UploadParameter& parameter)
{
    const protocol::RecordSetting& kept = *parameter.record;
    const std::string_view key = kept.key.empty() ? parameter.name : kept.key;
    return {tableText(key),
            kept.encoding,
            recordDefault(kept.firstRun, kept.encoding),
            recordDefault(kept.missing, kept.encoding),
            U::Sent,
            parameter.name};
}

// The settings that are not sent as kept: kept only by the plug-in, sent
// as one of the request's own fields, or sent by a rule of their own.
std::vector<Setting> ownSettings()
{
    const QString empty("");
    return {
        // Account.
        {u"accountName"_s, E::Text, D::of(empty), D::none(), U::Sent, protocol::field::login},
        {u"accountID"_s, E::Text, D::of(empty), D::none()},
        {u"useKeyChain"_s, E::Boolean, D::of(true), D::none()},
        // Calendar display.
        {u"weekStart"_s, E::Integer, D::none(), D::localizedInteger("defaultWeekStart"), U::Explicit},
        {u"defaultDayHeight"_s, E::Integer, D::of(kFirstRunDayHeight), D::none()},
        {u"spotColor"_s, E::Colour, D::of(archiveColor(kFirstRunSpotColor)), D::none(), U::Explicit},
        {u"miniToSidebar"_s, E::Boolean, D::of(false), D::none()},
        // Events and views.
        {u"URLOpenNewWindow"_s, E::Boolean, D::none(), D::of(false), U::Explicit, "urlTarget"},
        {u"firstView"_s, E::Integer, D::none(), D::of(0), U::Explicit},
        // Stylesheet and background.
        {u"customCSS"_s, E::Text, D::none(), D::of(empty)},
        {u"bgImagePath"_s, E::Text, D::none(), D::of(empty)},
        {u"bgRepeatX"_s, E::Boolean, D::none(), D::of(false)},
        {u"bgRepeatY"_s, E::Boolean, D::none(), D::of(false)},
        {u"bgUseColor"_s, E::Boolean, D::none(), D::of(false)},
        {u"bgColor"_s, E::Colour, D::none(), D::of(archiveColor(kMissingBgColor))},
        {u"bgPositionX"_s, E::Integer, D::none(), D::of(0)},
        {u"bgPositionY"_s, E::Integer, D::none(), D::of(0)},
        // Written by the first run only; nothing reads it.
        {u"rssLink"_s, E::Text, D::of(empty), D::none()},
        // Values assigned by the service: they never survive loading, so a
        // page is uploaded anew ("create") after every creation of its object.
        {u"pageID"_s, E::Text, D::none(), D::of(empty), U::Sent, protocol::field::pageID, true},
        {u"visitURL"_s, E::Text, D::none(), D::of(empty), U::None, {}, true},
        {u"publishURL"_s, E::Text, D::none(), D::of(empty), U::None, {}, true},
        {u"rssURL"_s, E::Text, D::none(), D::none()},
    };
}

} // namespace

QVariant SettingDefault::resolve(const Bundle& bundle) const
{
    switch (kind) {
    case Kind::None:
        return {};
    case Kind::Value:
        return value;
    case Kind::Localized:
        return bundle.localizedString(tableText(text));
    case Kind::LocalizedInteger:
        return intValueOfText(bundle.localizedString(tableText(text)));
    }
    return {};
}

const std::vector<Setting>& settingsTable()
{
    static const std::vector<Setting> table = [] {
        std::vector<Setting> settings = ownSettings();
        for (const protocol::UploadParameter& parameter : protocol::pageSettingParameters()) {
            if (parameter.record)
                settings.push_back(sentAsKept(parameter));
        }
        return settings;
    }();
    return table;
}

QString Setting::parameterName() const
{
    return uploadName.empty() ? key : tableText(uploadName);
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
        if (setting.key == key)
            return &setting;
    }
    return nullptr;
}

const QString* settingKey(const QString& name)
{
    const Setting* setting = settingFor(name);
    return setting ? &setting->key : nullptr;
}

} // namespace tw
