#pragma once

#include <QString>
#include <QVariant>
#include <vector>

namespace tw::protocol {
struct UploadParameter;
}

namespace tw {

class Bundle;

// How a setting's value is kept in the record.
enum class Encoding {
    Text,
    Boolean, // written as a boolean by the defaults; the editor may write 0/1
    Integer,
    Colour, // archived colour data (ColorArchive.h)
};

// A default value of one setting: none, a fixed value, a localized text, or
// the integer value of a localized text.
struct SettingDefault
{
    enum class Kind { None, Value, Localized, LocalizedInteger };
    Kind kind = Kind::None;
    QVariant value;             // Kind::Value
    const char* text = nullptr; // the string-table key of the localized kinds

    static SettingDefault none() { return {}; }
    static SettingDefault of(QVariant v) { return {Kind::Value, std::move(v), nullptr}; }
    static SettingDefault localized(const char* k) { return {Kind::Localized, {}, k}; }
    static SettingDefault localizedInteger(const char* k) { return {Kind::LocalizedInteger, {}, k}; }

    bool isSet() const { return kind != Kind::None; }
    // The value itself; localized kinds are looked up in `bundle`.
    QVariant resolve(const Bundle& bundle) const;
};

// How a setting travels in the settings upload. A setting that is `Sent`
// goes in the form of its protocol parameter's kind (flag "1"/"0", number in
// decimal, text; missing text as empty text), or as text when it is one of the
// request's own fields (the login, the page's identifier). Settings whose
// upload value has a rule of its own (week start, first view, link target,
// colour) say `Explicit` and are composed by the upload itself.
enum class UploadForm {
    None, // not uploaded
    Sent,
    Explicit,
};

// One setting of the page record.
struct Setting
{
    const QString* key;
    Encoding encoding;
    SettingDefault firstRun; // put by the first-run defaults
    SettingDefault missing;  // put by the missing-key check when the key is absent
    UploadForm upload = UploadForm::None;
    const char* uploadName = nullptr; // the parameter's name; the key when null
    // Reset to `missing` at every load, present or not (the service's values).
    bool resetOnLoad = false;

    // The name the setting is uploaded under.
    QString parameterName() const;
    // The protocol's page setting this one is uploaded as; null when it is not
    // uploaded or is one of the request's own fields.
    const protocol::UploadParameter* pageSettingParameter() const;
};

// Every setting of the record, once.
const std::vector<Setting>& settingsTable();
// The row of `key`, or null.
const Setting* settingFor(const QString& key);

} // namespace tw
