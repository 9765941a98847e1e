/*
 * Finds files inside a bundle folder and loads its Info.plist and string table lazily, each behind
 * a loaded flag. Looking up a text goes through table(), which picks the language from the
 * environment and the .lproj folders present, with the development region from Info.plist as
 * fallback. One process-wide mutex guards this cached state for all bundles; it is not recursive,
 * so a method must not hold it while calling another that locks it.
 */
#include "platform/Bundle.h"

#include "platform/LogCategories.h"
#include "platform/PropertyList.h"
#include "platform/StringsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <mutex>

namespace tw {

namespace {

// Lazy loading may happen on the host's request threads as well as on the
// main thread; one lock for all bundles keeps Bundle copyable.
std::mutex& loadMutex()
{
    static std::mutex mutex;
    return mutex;
}

QString processEnvironment(const char* name)
{
    return qEnvironmentVariable(name);
}

// A language name from the environment becomes part of a path, so only plain
// tags ("fr", "pt_BR", "zh-Hans") are taken.
bool isLanguageTag(const QString& tag)
{
    // Neither a slash nor a dot can match, so a tag stays a single folder name.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z]{1,8}([_-][A-Za-z0-9]{1,8})*$"));
    return pattern.match(tag).hasMatch();
}

void appendLanguage(QStringList* languages, const QString& value)
{
    QString tag = value.trimmed();
    // "fr_FR.UTF-8@euro": drop the modifier, then the character set.
    const qsizetype at = tag.indexOf(u'@');
    if (at >= 0)
        tag.truncate(at);
    const qsizetype dot = tag.indexOf(u'.');
    if (dot >= 0)
        tag.truncate(dot);
    // C and POSIX would pass the pattern, yet name no language. The check follows the truncation,
    // so "C.UTF-8" is dropped too.
    if (tag.isEmpty() || tag == QLatin1String("C") || tag == QLatin1String("POSIX") || !isLanguageTag(tag))
        return;
    if (!languages->contains(tag))
        languages->append(tag);
    // Only the part before the first separator is added: "zh-Hans-CN" gives itself and "zh", but
    // not "zh-Hans".
    const qsizetype separator = tag.indexOf(QRegularExpression(QStringLiteral("[_-]")));
    if (separator > 0) {
        const QString base = tag.left(separator);
        if (!languages->contains(base))
            languages->append(base);
    }
}

} // namespace

Bundle::Bundle(QString path, Environment environment)
    : m_path(std::move(path)),
      m_environment(environment ? std::move(environment) : Environment(processEnvironment))
{
}

QString Bundle::resourcesPath() const
{
    return m_path + QStringLiteral("/Contents/Resources");
}

QString Bundle::executableFolder() const
{
    return m_path + QStringLiteral("/Contents/Linux");
}

QString Bundle::pathForResource(const QString& name, const QString& type) const
{
    if (name.isEmpty())
        return {};
    const QString fileName = type.isEmpty() ? name : name + u'.' + type;
    QString path = resourcesPath() + u'/' + fileName;
    const QFileInfo info(path);
    if (!info.isFile())
        return {};
    return path;
}

const QVariantMap& Bundle::infoDictionary() const
{
    std::lock_guard<std::mutex> lock(loadMutex());
    if (!m_infoLoaded) {
        m_info = readPropertyListDictionary(m_path + QStringLiteral("/Contents/Info.plist"));
        // Set even when the dictionary came back empty, so a file that appears later is not picked
        // up.
        m_infoLoaded = true;
    }
    return m_info;
}

QString Bundle::developmentRegion() const
{
    const QVariant region = infoDictionary().value(QStringLiteral("CFBundleDevelopmentRegion"));
    if (region.typeId() == QMetaType::QString && !region.toString().isEmpty())
        return region.toString();
    return QStringLiteral("en");
}

QStringList Bundle::preferredLanguages(const Environment& environment)
{
    const Environment env = environment ? environment : Environment(processEnvironment);
    QStringList languages;
    // A base goes in right after its tag, so "fr_FR:fr_CA" gives fr_FR, fr, fr_CA: plain French
    // comes before the second variant.
    const QStringList list = env("LANGUAGE").split(u':', Qt::SkipEmptyParts);
    for (const QString& item : list)
        appendLanguage(&languages, item);
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        appendLanguage(&languages, env(name));
    return languages;
}

QString Bundle::language() const
{
    table(); // chooses the language
    std::lock_guard<std::mutex> lock(loadMutex());
    return m_language;
}

QString Bundle::localizedString(const QString& key) const
{
    const QHash<QString, QString>& strings = table();
    const auto it = strings.constFind(key);
    // An entry whose text is empty yields that empty text; only a missing key falls back to
    // itself.
    return it == strings.cend() ? key : it.value();
}

const QHash<QString, QString>& Bundle::table() const
{
    // Has to come before the lock: it reaches infoDictionary(), which takes the same mutex, and
    // would deadlock.
    const QString region = developmentRegion();
    std::lock_guard<std::mutex> lock(loadMutex());
    if (m_tableLoaded)
        return m_table;
    // Set before loading, so a missing or unreadable table is tried once; later calls return the
    // empty table without another warning.
    m_tableLoaded = true;
    m_language = region;
    const QStringList preferred = preferredLanguages(m_environment);
    for (const QString& language : preferred) {
        // Only the folder is tested. A language with an .lproj but no Localizable.strings is still
        // chosen, and its keys then come back as themselves.
        if (QFileInfo(resourcesPath() + u'/' + language + QStringLiteral(".lproj")).isDir()) {
            m_language = language;
            break;
        }
    }
    QFile file(resourcesPath() + u'/' + m_language + QStringLiteral(".lproj/Localizable.strings"));
    if (!file.exists())
        return m_table;
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcPlatform, "The string table of language %s could not be opened.",
                  qUtf8Printable(m_language));
        return m_table;
    }
    QString error;
    m_table = parseStringsFile(file.readAll(), &error);
    if (!error.isEmpty())
        qCWarning(lcPlatform, "The string table of language %s is malformed (%s); its texts are not used.",
                  qUtf8Printable(m_language), qUtf8Printable(error));
    return m_table;
}

} // namespace tw
