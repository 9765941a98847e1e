#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

namespace tw::protocol {

/// The fields of a request that are not page settings: the plug-in's
/// credentials and build number (every request), the action and the page's
/// identifier (the settings upload). The service checks them by rules of
/// their own and keeps none of them with the page.
namespace field {
inline constexpr const char* action = "action";
inline constexpr const char* login = "login";
inline constexpr const char* password = "password";
inline constexpr const char* pluginBuildNumber = "pluginBuildNumber";
inline constexpr const char* pageID = "pageID";
} // namespace field

/// The fields of a settings upload besides its page settings.
inline constexpr std::array<std::string_view, 5> kUploadRequestFields{
    field::action, field::login, field::password, field::pluginBuildNumber, field::pageID};

/// What a well-formed value of a page setting looks like.
enum class ValueKind {
    Text,       // any text within the length
    Name,       // one line, printed as written: no control or direction-override characters
    Flag,       // "0" or "1"
    Number,     // a decimal integer within [min, max]
    Choice,     // one of `choices`
    Colour,     // "#" and six hexadecimal digits
    Interval,   // an interval unit: event, day, week or month, singular or plural, any case
    TargetName, // a link target: letters, digits, "_" and "-"
    ZoneName,   // a time zone's name: letters, digits, "_", "-", "+" and "/"
};

/// How the page script receives a setting in its data.
enum class ScriptValue {
    Boolean,     // true or false: the setting's truth
    Text,        // the text, as a JSON string
    ChoiceIndex, // a number: the setting's place among `choices` (0 when it is none of them)
};

/// How the plug-in keeps a setting in its page settings record.
enum class Encoding {
    Text,
    Boolean, // written as a boolean by the defaults; the editor may write 0/1
    Integer,
    Colour, // archived colour data
};

/// A default of a setting the plug-in keeps, in plain values: a flag's truth
/// or an integer, a text, or the localized text under a string-table key.
struct KeptDefault
{
    enum class Kind { None, Number, Text, Localized };
    Kind kind = Kind::None;
    long long number = 0;       // Kind::Number
    std::string_view text = {}; // Kind::Text; the string-table key of Kind::Localized

    static constexpr KeptDefault none() { return {}; }
    static constexpr KeptDefault of(long long n) { return {Kind::Number, n, {}}; }
    static constexpr KeptDefault of(std::string_view t) { return {Kind::Text, 0, t}; }
    static constexpr KeptDefault localized(std::string_view k) { return {Kind::Localized, 0, k}; }
};

/// A page setting that the plug-in keeps in its record and sends as kept, in
/// the form of the parameter's kind: the record's key, how the record keeps
/// it and the defaults of its record (first run, and the missing-key check
/// for a record that lacks it).
struct RecordSetting
{
    std::string_view key = {}; // empty: the parameter's name
    Encoding encoding = Encoding::Text;
    KeptDefault firstRun = {};
    KeptDefault missing = {};
};

/// One page setting of the settings upload: the name it is sent under, what
/// the service accepts, the name under which the page script gets it, and
/// how the plug-in keeps it when it sends it from its record as kept.
struct UploadParameter
{
    std::string_view name;
    ValueKind kind;
    std::size_t maxLength = 1024;
    long long min = 0;
    long long max = 0;
    std::initializer_list<std::string_view> choices = {};
    std::string_view scriptName = {}; // empty: the script's data does not carry it as it is
    ScriptValue scriptValue = ScriptValue::Text;
    // None for what the plug-in composes: the host's page, the time zone and
    // the settings whose upload value has a rule of its own.
    std::optional<RecordSetting> record = std::nullopt;
};

/// Every page setting of a "create" or "update" upload, in the order in which
/// the page script's data lists those it carries.
std::span<const UploadParameter> pageSettingParameters();
/// The page setting sent as `name`, or null.
const UploadParameter* pageSettingParameter(std::string_view name);

} // namespace tw::protocol
