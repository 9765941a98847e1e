#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>

namespace tw {

// A bundle folder laid out as
//   Contents/Info.plist
//   Contents/Resources/<name>.<type>
//   Contents/Resources/<lang>.lproj/Localizable.strings
// Everything is read when first asked for and then kept.
class Bundle
{
public:
    using Environment = std::function<QString(const char* name)>;

    // `environment` defaults to the process environment; tests pass their own.
    explicit Bundle(QString path, Environment environment = {});

    QString bundlePath() const { return m_path; }
    QString resourcesPath() const;
    QString executableFolder() const; // Contents/Linux

    // Full path of Contents/Resources/<name>.<type>, or empty when no such file.
    QString pathForResource(const QString& name, const QString& type) const;

    // Contents/Info.plist as a dictionary; empty when missing or unreadable.
    const QVariantMap& infoDictionary() const;
    QString developmentRegion() const; // CFBundleDevelopmentRegion, "en" when absent

    // The language whose table is searched: the first of the user's languages
    // (LANGUAGE, LC_ALL, LC_MESSAGES, LANG, in that order) that has an .lproj
    // folder, else the development region.
    QString language() const;

    // The text for `key` in the default table of the user's language, or the
    // key itself when the table has no entry.
    QString localizedString(const QString& key) const;

    // The user's languages from the environment, most preferred first
    // ("fr_FR.UTF-8" gives "fr_FR" then "fr").
    static QStringList preferredLanguages(const Environment& environment);

private:
    const QHash<QString, QString>& table() const;

    QString m_path;
    Environment m_environment;
    mutable bool m_infoLoaded = false;
    mutable QVariantMap m_info;
    mutable bool m_tableLoaded = false;
    mutable QHash<QString, QString> m_table;
    mutable QString m_language;
};

} // namespace tw
