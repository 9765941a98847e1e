// Both ends of the settings upload read the protocol's one table: every setting
// the plug-in uploads has its entry, every entry is sent and accepted as sent,
// every name given to the page script is one the script reads, and the
// bundle's addresses and build number are the protocol's.
#include "platform/Bundle.h"
#include "platform/PropertyList.h"
#include "plugin/core/SettingsRecord.h"
#include "plugin/core/SettingsTable.h"
#include "plugin/publish/CalendarUpload.h"
#include "protocol/BuildNumber.h"
#include "protocol/Endpoints.h"
#include "protocol/UploadParameters.h"
#include "refservice/Protocol.h"

#include <QFile>
#include <QRegularExpression>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

using namespace tw;

namespace {

// The match is exact and case-sensitive. A name found in this list is an accompanying field of the
// request, and the first test requires such a name, when sent as stored, to have no page setting
// entry as well.
bool isRequestField(const QString& name)
{
    const std::string text = name.toStdString();
    return std::ranges::find(protocol::kUploadRequestFields, text) != protocol::kUploadRequestFields.end();
}

// The record's encodings that a parameter kind is sent from as the record keeps it.
bool carries(Encoding encoding, protocol::ValueKind kind)
{
    using K = protocol::ValueKind;
    // ValueKind::Choice is accepted for no encoding. A parameter of that kind therefore has to
    // come from a setting whose upload form is something other than Sent.
    switch (encoding) {
    case Encoding::Boolean:
        return kind == K::Flag;
    case Encoding::Integer:
        return kind == K::Number;
    case Encoding::Text:
        // The record keeps a plain string for all three kinds, so the encoding alone can't tell
        // them apart.
        return kind == K::Text || kind == K::Name || kind == K::Interval;
    // A colour is never accepted as sent unchanged, so a Colour setting marked UploadForm::Sent
    // fails the first test.
    case Encoding::Colour:
        return false;
    }
    return false;
}

std::set<std::string> pageSettingNames()
{
    // A repeated name is reported but doesn't stop the loop. The set keeps it once, so its size is
    // the number of distinct names, which the upload test relies on when it compares sizes.
    std::set<std::string> names;
    for (const protocol::UploadParameter& parameter : protocol::pageSettingParameters())
        EXPECT_TRUE(names.emplace(parameter.name).second) << "twice in the table: " << parameter.name;
    return names;
}

} // namespace

TEST(ProtocolTable, EveryUploadedSettingHasAProtocolEntry)
{
    for (const Setting& setting : settingsTable()) {
        // Settings that stay in the record alone need no entry in the protocol.
        if (setting.upload == UploadForm::None)
            continue;
        const QString name = setting.parameterName();
        SCOPED_TRACE(setting.key.toStdString() + " sent as " + name.toStdString());
        const protocol::UploadParameter* parameter = setting.pageSettingParameter();
        // A request field is checked and left here, because the null entry expected for it would
        // fail the assertion below.
        if (setting.upload == UploadForm::Sent && isRequestField(name)) {
            EXPECT_EQ(parameter, nullptr);
            EXPECT_EQ(setting.encoding, Encoding::Text);
            continue;
        }
        // This has to be a fatal check: the entry's kind is read next, and a null pointer must not
        // get that far. The first setting without an entry therefore ends the test.
        ASSERT_NE(parameter, nullptr) << "the protocol has no such page setting";
        // For the other upload forms only the presence of an entry is asked for, since the
        // record's encoding need not match the kind sent.
        if (setting.upload == UploadForm::Sent) {
            EXPECT_TRUE(carries(setting.encoding, parameter->kind))
                << "the record keeps another kind of value";
        }
    }
}

TEST(ProtocolTable, EveryEntryIsSentAndAcceptedAsSent)
{
    const Bundle bundle(QStringLiteral(TW_BUNDLE_DIR));
    const std::set<std::string> names = pageSettingNames();
    // A fixed zone and a fixed time keep the upload's values independent of the machine and the
    // day the test runs.
    const QTimeZone zone("America/New_York");
    const QDateTime now(QDate(2011, 7, 1), QTime(12, 0), zone);
    // The space in the base address is there on purpose: the value has to pass validation and come
    // back exactly as sent.
    const QVariantMap host{{"title", "Club Events"},
                           {"base", "http://example.org/my site/"},
                           {"location", "/events/"},
                           {"name", "index.html"}};
    struct Case
    {
        const char* name;
        std::function<void(CalendarInfo&)> change;
    };
    const Case cases[] = {
        {"first-run defaults", [](CalendarInfo&) {}},
        {"every choice the other way",
         [](CalendarInfo& r) {
             // Only Boolean settings can be turned over generically. The loop reads each flag
             // through recordFlag and stores the opposite; settings of other encodings need a
             // value chosen by hand, as below.
             for (const Setting& s : settingsTable())
                 if (s.encoding == Encoding::Boolean)
                     r.insert(s.key, !recordFlag(r, s.key));
             r.insert(key::weekStart, 1);
             r.insert(key::firstView, 1);
             r.insert(key::rssPastInterval, QStringLiteral("Months"));
             r.insert(key::pageID, QStringLiteral("0123abcd"));
         }},
        {"an older record without the optional settings",
         [](CalendarInfo& r) {
             // Settings without a first-run value are the ones an older record may lack. The
             // upload must still send every name in the table when they are gone.
             for (const Setting& s : settingsTable())
                 if (!s.firstRun.isSet())
                     r.remove(s.key);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CalendarInfo record = firstRunDefaults(bundle);
        // Missing keys are filled in before the case changes the record. In the other order the
        // keys removed by the last case could be put back and the case would test nothing.
        checkForMissingKeys(record, bundle);
        record.insert(key::accountName, QStringLiteral("chessclub"));
        c.change(record);
        const QMap<QString, QString> sent = calendarUploadParameters(
            record, true, host, QStringLiteral("secret1"), protocol::pluginBuildNumber(), zone, now);

        refservice::Params params;
        std::set<std::string> sentSettings;
        for (auto it = sent.cbegin(); it != sent.cend(); ++it) {
            params.emplace(it.key().toStdString(), it.value().toStdString());
            // Request fields are kept out of this set, so that it can be compared with the page
            // setting names alone.
            if (!isRequestField(it.key()))
                sentSettings.insert(it.key().toStdString());
        }
        for (std::string_view field : protocol::kUploadRequestFields)
            EXPECT_TRUE(params.count(std::string(field))) << "request field not sent: " << field;
        // Set equality checks both directions: a setting sent without an entry fails, and so does
        // an entry that is never sent.
        EXPECT_EQ(sentSettings, names) << "the upload and the protocol's table name other settings";

        refservice::Params kept;
        std::string error;
        EXPECT_TRUE(refservice::validatePageSettings(params, &kept, &error)) << error;
        // Validation must hand back each value unchanged. The size check after the loop catches a
        // setting that was accepted but left out of the result.
        for (const auto& [name, value] : kept)
            EXPECT_EQ(value, params.at(name)) << name;
        EXPECT_EQ(kept.size(), names.size());
    }
}

TEST(ProtocolTable, EveryScriptNameIsReadByTheScript)
{
    QFile script(QStringLiteral(TW_SOURCE_DIR "/refservice/web/calendar.js"));
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    const QString source = QString::fromUtf8(script.readAll());
    std::set<std::string_view> scriptNames;
    for (const protocol::UploadParameter& parameter : protocol::pageSettingParameters()) {
        // An entry with an empty script name isn't given to the page script, so there is nothing
        // to look for.
        if (parameter.scriptName.empty())
            continue;
        EXPECT_TRUE(scriptNames.insert(parameter.scriptName).second) << "twice: " << parameter.scriptName;
        const QString name =
            QString::fromLatin1(parameter.scriptName.data(), qsizetype(parameter.scriptName.size()));
        // The word boundaries demand the whole name: for an entry named "rss", a script containing
        // only "D.rssLink" would not match.
        EXPECT_TRUE(source.contains(QRegularExpression(QStringLiteral("\\bD\\.%1\\b").arg(name))))
            << "the script never reads D." << parameter.scriptName;
        // An index only makes sense for a value picked from a list, and likewise a script Boolean
        // below must come from a flag.
        if (parameter.scriptValue == protocol::ScriptValue::ChoiceIndex) {
            EXPECT_EQ(parameter.kind, protocol::ValueKind::Choice) << parameter.name;
        }
        if (parameter.scriptValue == protocol::ScriptValue::Boolean) {
            EXPECT_EQ(parameter.kind, protocol::ValueKind::Flag) << parameter.name;
        }
    }
}

TEST(ProtocolTable, TheBundleNamesTheProtocolsEndpointsAndBuildNumber)
{
    const QVariantMap serverInfo =
        readPropertyListDictionary(QStringLiteral(TW_BUNDLE_DIR "/Contents/Resources/ServerInfo.plist"));
    for (const protocol::Endpoint& endpoint : protocol::kEndpoints) {
        const QString key =
            QString::fromLatin1(endpoint.serverInfoKey.data(), qsizetype(endpoint.serverInfoKey.size()));
        const QString path = QString::fromLatin1(endpoint.path.data(), qsizetype(endpoint.path.size()));
        const QString address = serverInfo.value(key).toString();
        EXPECT_TRUE(address.section(u'?', 0, 0).endsWith(path))
            << key.toStdString() << ": " << address.toStdString();
    }
    const QVariantMap info = readPropertyListDictionary(QStringLiteral(TW_BUNDLE_DIR "/Contents/Info.plist"));
    // The build number is compared as text, so a different spelling of the same number, such as a
    // leading zero, fails too.
    EXPECT_EQ(info.value(QStringLiteral("com.tidewell.plugin.buildnumber")).toString(),
              QString::fromStdString(protocol::pluginBuildNumberText()));
}
