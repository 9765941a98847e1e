#include "plugin/Tidewell.h"
#include "plugin/publish/ExtraFiles.h"

#include "platform/Alerts.h"
#include "platform/Bundle.h"
#include "platform/MainThread.h"
#include "platform/SystemLog.h"
#include "plugin/TidewellClass.h"
#include "plugin/core/Preferences.h"
#include "plugin/core/TWSystemVersion.h"
#include "plugin/editor/SettingsEditor.h"

#include <QFileInfo>

#include <QWidget>

namespace tw {
namespace {

// The value `read` gives, read only once while `slot` (a batch's) is there.
template <typename T, typename Read> T readOnceInBatch(std::optional<T>* slot, Read read)
{
    if (!slot)
        return read();
    if (!*slot)
        *slot = read();
    return **slot;
}

} // namespace

// The page as its settings editor sees it.
class Tidewell::EditorLink final : public EditorPage
{
public:
    explicit EditorLink(Tidewell& page) : m_page(page) {}
    CalendarInfo& calendarInfo() override { return m_page.m_calendarInfo; }
    PasswordStorage& passwordStorage() override { return m_page.m_password; }
    const Bundle& bundle() const override { return m_page.bundle(); }
    void pageChanged() override { m_page.broadcastPluginChanged(); }
    void fixWeekStart() override { m_page.fixWeekStart(); }
    void validateAccountAction() override { m_page.validateAccountAction(); }
    void lostPasswordAction() override { m_page.lostPasswordAction(); }
    void calendarMenuAction(int index) override { m_page.calendarMenuAction(index); }
    QWidget* documentWindow() const override { return m_page.documentWindow(); }
    QString serviceLink(const QString& address) const override
    {
        return m_page.m_resources.service.moved(address);
    }

private:
    Tidewell& m_page;
};

Tidewell::Tidewell(TidewellClass& pluginClass) : Tidewell(pluginClass, Origin::NewPage) {}

Tidewell::Tidewell(TidewellClass& pluginClass, Origin origin)
    : m_class(pluginClass), m_editorLink(new EditorLink(*this))
{
    Q_ASSERT(m_class.pluginBundle());
    awakeFromNib(origin);
}

Tidewell::~Tidewell() = default;

const Bundle& Tidewell::bundle() const
{
    return *m_class.pluginBundle();
}

// Everything of the view loading that concerns the record runs when the
// object is made, so a page publishes and alerts the same whether or not the
// host ever shows its view; the widgets wait for makeView.
void Tidewell::awakeFromNib(Origin origin)
{
    // Pages opened together share what each would read again from the same files.
    PageOpeningBatch* batch = m_class.openingBatch();
    m_systemVersionOK = true;
    if (!readOnceInBatch(batch ? &batch->systemVersionOK : nullptr,
                         [] { return TWSystemVersion::systemVersionEqualsOrBetterThanMajor(10, 4, 0); })) {
        m_systemVersionOK = false;
        beep();
        return;
    }
    setupVersionString();
    m_resources = readOnceInBatch(batch ? &batch->resources : nullptr,
                                  [this] { return PluginResources::load(bundle()); });
    m_calendarInfo.clear();
    m_calendarList.reset();
    // A page from a document reads the password of the document's account
    // once its record is in: the preferences' one would be thrown away.
    loadPrefs(origin == Origin::NewPage);
}

SettingsEditor* Tidewell::editor()
{
    if (!m_viewLoaded)
        makeView();
    return m_editor.get();
}

SettingsView* Tidewell::settingsView()
{
    SettingsEditor* settingsEditor = editor();
    return settingsEditor ? &settingsEditor->view() : nullptr;
}

// The widget half of the view loading, on the host's first request for the
// view: loading the definition, the notice of an unsupported system, the
// version text, the settings shown and the calendar menu filled.
void Tidewell::makeView()
{
    m_viewLoaded = true;
    QString error;
    m_editor = SettingsEditor::load(
        bundle().pathForResource(QStringLiteral("Tidewell"), QStringLiteral("ui")), *m_editorLink, &error);
    if (!m_editor) {
        systemLog(error);
        return;
    }
    if (!m_systemVersionOK) {
        m_editor->showSystemTooOld();
        return;
    }
    m_editor->setVersionText(m_versionText);
    syncUIOnData();
    m_editor->fillCalendarMenu(m_calendarList.value_or(QStringList()),
                               recordText(m_calendarInfo, key::calendarName));
}

void Tidewell::setupVersionString()
{
    const QVariantMap info = bundle().infoDictionary();
    const QVariant written = info.value(QStringLiteral("com.tidewell.plugin.buildnumber"));
    const int buildNumber = integerValue(written);
    if (buildNumber != m_class.pluginBuildNumber()) {
        beep();
        runAlertPanel(bundle().localizedString(QStringLiteral("badBuildNumberTitle")),
                      bundle().localizedString(QStringLiteral("badBuildNumberMessage")));
        m_class.setPluginBuildNumber(0);
    }
    auto asText = [](const QVariant& v) {
        if (v.typeId() == QMetaType::QString)
            return v.toString();
        if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
            return QString::number(v.toLongLong());
        return QString();
    };
    m_versionText = bundle().localizedString(QStringLiteral("build1")) +
                    asText(info.value(QStringLiteral("CFBundleVersion"))) +
                    bundle().localizedString(QStringLiteral("build2")) + asText(written) +
                    bundle().localizedString(QStringLiteral("build3"));
}

void Tidewell::checkForMissingKeys()
{
    tw::checkForMissingKeys(m_calendarInfo, bundle());
}

void Tidewell::loadPrefs(bool readPassword)
{
    m_calendarList.reset();
    PageOpeningBatch* batch = m_class.openingBatch();
    PreferencesFile::Contents contents =
        batch && batch->preferences ? *batch->preferences : PreferencesFile::read(PreferencesFile::path());
    if (batch && contents.state != PreferencesFile::State::Missing)
        batch->preferences = contents;
    switch (contents.state) {
    case PreferencesFile::State::Loaded:
        m_calendarInfo = contents.record;
        m_calendarList = contents.calendarList;
        checkForMissingKeys();
        break;
    case PreferencesFile::State::Unreadable:
        // Counts as a file without entries: no greeting and no save; the next
        // document save rewrites it.
        systemLog(QStringLiteral("Tidewell could not read its preferences file; using the defaults."));
        m_calendarInfo.clear();
        m_calendarList = QStringList();
        checkForMissingKeys();
        break;
    case PreferencesFile::State::Missing:
        m_calendarInfo = firstRunDefaults(bundle());
        checkForMissingKeys();
        m_calendarList = QStringList{bundle().localizedString(QStringLiteral("noCalendar"))};
        runAlertPanel(bundle().localizedString(QStringLiteral("firstRunTitle")),
                      bundle().localizedString(QStringLiteral("firstRunMessage")));
        savePrefs();
        break;
    }
    if (readPassword)
        m_password.getPassword(m_calendarInfo, m_class.passwordLookups());
}

void Tidewell::savePrefs()
{
    if (PageOpeningBatch* batch = m_class.openingBatch())
        batch->preferences.reset();
    QString error;
    if (!PreferencesFile::write(PreferencesFile::path(), m_calendarInfo, m_calendarList, &error))
        systemLog(QStringLiteral("Tidewell could not write its preferences file: %1").arg(error));
}

void Tidewell::fixWeekStart()
{
    const int weekStart = m_resources.weekStartForLanguage(recordText(m_calendarInfo, key::calendarLanguage));
    m_calendarInfo.insert(key::weekStart, weekStart);
    if (m_editor)
        m_editor->selectWeekStartCell(weekStart);
}

void Tidewell::syncUIOnData()
{
    if (m_editor)
        m_editor->syncUIOnData();
}

Tidewell* Tidewell::initWithCoder(TidewellClass& pluginClass, const host::HostCoder& coder)
{
    Tidewell* plugin = nullptr;
    // The object, its widgets and the record are main-thread things: the
    // decoding runs there, and the calling thread waits for it.
    performOnMainThreadAndWait([&] {
        if (!pluginClass.pluginBundle())
            return;
        plugin = new Tidewell(pluginClass, Origin::Document);
        plugin->safeInitWithCoder(coder);
    });
    return plugin;
}

void Tidewell::safeInitWithCoder(const host::HostCoder& coder)
{
    if (!m_systemVersionOK) {
        // An inert page reads none of its settings, but keeps what the
        // document holds for it so that saving the document there loses nothing.
        m_inertRecord = coder.decodeObject();
        return;
    }
    // The document's record replaces the preferences' one whole, so no value
    // from the preferences leaks into keys the document lacks.
    m_calendarInfo.clear();
    if (const std::optional<QVariant> stored = coder.decodeObject()) {
        if (stored->typeId() == QMetaType::QVariantMap)
            m_calendarInfo = stored->toMap();
        else
            systemLog(QStringLiteral(
                "Tidewell found a page record of the wrong type in the document; using the defaults."));
    }
    checkForMissingKeys();
    m_password.getPassword(m_calendarInfo, m_class.passwordLookups());
    syncUIOnData();
}

void Tidewell::encodeWithCoder(host::HostCoder& coder)
{
    if (!m_systemVersionOK) {
        if (m_inertRecord)
            coder.encodeObject(*m_inertRecord);
        return;
    }
    coder.encodeObject(m_calendarInfo);
    savePrefs();
}

QWidget* Tidewell::userInteractionAndEditingView()
{
    SettingsEditor* settingsEditor = editor();
    return settingsEditor ? settingsEditor->root() : nullptr;
}

std::optional<QStringList> Tidewell::extraFilesNeededInExportFolder(const host::PageParameters&)
{
    if (!m_systemVersionOK)
        return std::nullopt;
    const QString path = recordText(m_calendarInfo, key::bgImagePath);
    if (path.isEmpty())
        return std::nullopt;
    // A file that is gone is still named: the host then reports the page as
    // written without it. Any other file that is no usable image is never
    // handed to the host to copy.
    const QFileInfo file(path);
    if (!file.exists() && !file.isSymLink())
        return QStringList{path};
    if (!isUsableBackgroundImage(path))
        return std::nullopt;
    return QStringList{path};
}

QStringList Tidewell::exportProblems(const host::PageParameters&)
{
    if (!m_systemVersionOK)
        return {};
    const QString path = recordText(m_calendarInfo, key::bgImagePath);
    // A file that is gone is reported by the host, which was asked to copy it.
    if (path.isEmpty() || (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()))
        return {};
    const char* problem = backgroundImageProblem(path);
    if (!problem)
        return {};
    return {bundle()
                .localizedString(QStringLiteral("bgImageExportProblem"))
                .arg(QFileInfo(path).fileName(), bundle().localizedString(QString::fromLatin1(problem)))};
}

void Tidewell::setDocumentWindow(QWidget* window)
{
    m_class.setHostWindow(window);
}

QWidget* Tidewell::documentWindow() const
{
    return m_class.hostWindow();
}

} // namespace tw
