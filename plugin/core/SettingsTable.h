#pragma once

#include "protocol/UploadParameters.h"

#include <QString>
#include <QVariant>
#include <string_view>
#include <vector>

namespace tw {

class Bundle;

// How a setting's value is kept in the record (colours as ColorArchive.h
// archives them); the protocol's table names it for the settings it sends.
using Encoding = protocol::Encoding;

// A default value of one setting: none, a fixed value, a localized text, or
// the integer value of a localized text.
struct SettingDefault
{
    enum class Kind { None, Value, Localized, LocalizedInteger };
    Kind kind = Kind::None;
    QVariant value;             // Kind::Value
    std::string_view text = {}; // the string-table key of the localized kinds

    static SettingDefault none() { return {}; }
    static SettingDefault of(QVariant v) { return {Kind::Value, std::move(v), {}}; }
    static SettingDefault localized(std::string_view k) { return {Kind::Localized, {}, k}; }
    static SettingDefault localizedInteger(std::string_view k) { return {Kind::LocalizedInteger, {}, k}; }

    bool isSet() const { return kind != Kind::None; }
    // The value itself; localized kinds are looked up in `bundle`.
    QVariant resolve(const Bundle& bundle) const;
};

// How a setting travels in the settings upload. A setting that is `Sent`
// goes in the form of its protocol parameter's kind (flag "1"/"0", number in
// decimal, text; missing text as empty text), or as text when it is one of the
// request's own fields (the login, the page's identifier). The page settings
// sent so are the protocol table's rows with a record setting. Settings whose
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
    QString key;
    Encoding encoding;
    SettingDefault firstRun; // put by the first-run defaults
    SettingDefault missing;  // put by the missing-key check when the key is absent
    UploadForm upload = UploadForm::None;
    std::string_view uploadName = {}; // the parameter's name; the key when empty
    // Reset to `missing` at every load, present or not (the service's values).
    bool resetOnLoad = false;

    // The name the setting is uploaded under.
    QString parameterName() const;
    // The protocol's page setting this one is uploaded as; null when it is not
    // uploaded or is one of the request's own fields.
    const protocol::UploadParameter* pageSettingParameter() const;
};

// Every setting of the record, once: the plug-in's own rows, then one for
// each page setting that the protocol's table says is sent as kept.
const std::vector<Setting>& settingsTable();
// The row of `key`, or null.
const Setting* settingFor(const QString& key);
// The table's own copy of the key `name` (which other tables point to), or
// null when no setting has that key.
const QString* settingKey(const QString& name);

} // namespace tw
