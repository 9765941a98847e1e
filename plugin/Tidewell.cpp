#include "plugin/Tidewell.h"
#include "plugin/publish/ExtraFiles.h"

#include "platform/Alerts.h"
#include "platform/Bundle.h"
#include "platform/MainThread.h"
#include "platform/SystemLog.h"
#include "plugin/TidewellClass.h"
#include "plugin/core/Preferences.h"
#include "plugin/core/TWSystemVersion.h"
#include "plugin/editor/SettingsView.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QWidget>

namespace tw {

Tidewell::Tidewell(TidewellClass& pluginClass) : m_class(pluginClass)
{
    Q_ASSERT(m_class.pluginBundle());
    QString error;
    m_view = SettingsView::load(bundle().pathForResource(QStringLiteral("Tidewell"), QStringLiteral("ui")),
                                &error);
    // The page must still publish without its view, so loading goes on.
    if (!m_view)
        systemLog(error);
    awakeFromNib();
}

Tidewell::~Tidewell() = default;

const Bundle& Tidewell::bundle() const
{
    return *m_class.pluginBundle();
}

void Tidewell::awakeFromNib()
{
    m_systemVersionOK = true;
    if (!TWSystemVersion::systemVersionEqualsOrBetterThanMajor(10, 4, 0)) {
        m_systemVersionOK = false;
        if (m_view)
            m_view->showSystemTooOld();
        beep();
        return;
    }
    connectActions();
    setupVersionString();
    m_resources = PluginResources::load(bundle());
    m_calendarInfo.clear();
    m_calendarList.reset();
    loadPrefs();
    syncUIOnData();
    if (m_view)
        m_view->fillCalendarMenu(m_calendarList.value_or(QStringList()),
                                 recordText(m_calendarInfo, key::calendarName));
}

void Tidewell::connectActions()
{
    if (!m_view)
        return;
    // Only the author's own actions reach the handlers: values set by the
    // program never emit these signals.
    if (auto* button = m_view->outlet<QAbstractButton>(QStringLiteral("validateAccountButton")))
        QObject::connect(button, &QAbstractButton::clicked, button, [this] { validateAccountAction(); });
    if (auto* menu = m_view->outlet<QComboBox>(QStringLiteral("calendarMenu")))
        QObject::connect(menu, &QComboBox::activated, menu, [this](int index) { calendarMenuAction(index); });
    if (auto* button = m_view->outlet<QAbstractButton>(QStringLiteral("lostPasswordButton")))
        QObject::connect(button, &QAbstractButton::clicked, button, [this] { lostPasswordAction(); });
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
    if (m_view)
        m_view->setVersionText(bundle().localizedString(QStringLiteral("build1")) +
                               asText(info.value(QStringLiteral("CFBundleVersion"))) +
                               bundle().localizedString(QStringLiteral("build2")) + asText(written) +
                               bundle().localizedString(QStringLiteral("build3")));
}

void Tidewell::checkForMissingKeys()
{
    tw::checkForMissingKeys(m_calendarInfo, bundle());
}

void Tidewell::loadPrefs()
{
    m_calendarList.reset();
    const QString path = PreferencesFile::path();
    PreferencesFile::Contents contents = PreferencesFile::read(path);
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
    m_password.getPassword(m_calendarInfo);
}

void Tidewell::savePrefs()
{
    QString error;
    if (!PreferencesFile::write(PreferencesFile::path(), m_calendarInfo, m_calendarList, &error))
        systemLog(QStringLiteral("Tidewell could not write its preferences file: %1").arg(error));
}

void Tidewell::fixWeekStart()
{
    const int weekStart = m_resources.weekStartForLanguage(recordText(m_calendarInfo, key::calendarLanguage));
    m_calendarInfo.insert(key::weekStart, weekStart);
    syncUIOnData();
}

void Tidewell::syncUIOnData()
{
    if (m_view)
        m_view->syncUIOnData(m_calendarInfo, m_password.password(), bundle());
}

Tidewell* Tidewell::initWithCoder(TidewellClass& pluginClass, const host::HostCoder& coder)
{
    Tidewell* plugin = nullptr;
    // The object, its widgets and the record are main-thread things: the
    // decoding runs there, and the calling thread waits for it.
    performOnMainThreadAndWait([&] {
        if (!pluginClass.pluginBundle())
            return;
        plugin = new Tidewell(pluginClass);
        plugin->safeInitWithCoder(coder);
    });
    return plugin;
}

void Tidewell::safeInitWithCoder(const host::HostCoder& coder)
{
    if (!m_systemVersionOK)
        return;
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
    m_password.getPassword(m_calendarInfo);
    syncUIOnData();
}

void Tidewell::encodeWithCoder(host::HostCoder& coder)
{
    if (!m_systemVersionOK)
        return;
    coder.encodeObject(m_calendarInfo);
    savePrefs();
}

QWidget* Tidewell::userInteractionAndEditingView()
{
    return m_view ? m_view->root() : nullptr;
}

std::optional<QStringList> Tidewell::extraFilesNeededInExportFolder(const host::PageParameters&)
{
    if (!m_systemVersionOK)
        return std::nullopt;
    const QString path = recordText(m_calendarInfo, key::bgImagePath);
    if (path.isEmpty() || !isUsableBackgroundImage(path))
        return std::nullopt;
    return QStringList{path};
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
