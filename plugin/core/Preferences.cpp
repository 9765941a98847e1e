/*
 * Loads and saves one property-list file that holds the settings record and an optional calendar
 * list. read sorts the file into missing, unreadable or loaded, and write relies on the same
 * verdict: it first calls keepUnreadableFileAside, which moves a file judged unreadable to a free
 * name, and goes on only if that succeeds. No state is kept between calls, so each save parses an
 * existing file again.
 */
#include "plugin/core/Preferences.h"

#include "platform/PropertyList.h"
#include "platform/SystemLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <unistd.h>

namespace tw {

QString PreferencesFile::path()
{
    QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty())
        home = QDir::homePath();
    return home + QStringLiteral("/Library/Preferences/com.tidewell.plist");
}

PreferencesFile::Contents PreferencesFile::read(const QString& path)
{
    Contents contents;
    if (!QFileInfo::exists(path))
        return contents;
    const PropertyListResult parsed = readPropertyListFile(path);
    // A file that parses but has, say, an array at its top level counts as unreadable too.
    if (!parsed || parsed.value.typeId() != QMetaType::QVariantMap) {
        contents.state = State::Unreadable;
        return contents;
    }
    contents.state = State::Loaded;
    const QVariantMap top = parsed.value.toMap();
    const QVariant info = top.value(QStringLiteral("calendarInfo"));
    if (info.typeId() == QMetaType::QVariantMap)
        contents.record = info.toMap();
    const QVariant list = top.value(QStringLiteral("calendarList"));
    if (list.typeId() == QMetaType::QVariantList) {
        QStringList names;
        // Entries that are not text are dropped one by one: "Work", 5, "Home" gives Work and Home.
        // An empty list still sets calendarList, which is not the same as an absent one.
        for (const QVariant& entry : list.toList()) {
            if (entry.typeId() == QMetaType::QString)
                names.append(entry.toString());
        }
        contents.calendarList = names;
    }
    return contents;
}

bool PreferencesFile::keepUnreadableFileAside(const QString& path, QString* error)
{
    if (!QFileInfo::exists(path) || read(path).state != State::Unreadable)
        return true;
    QString aside = path + QStringLiteral(".unreadable");
    // exists follows links and is false for a broken one, so isSymLink is needed as well to see
    // that a name is taken. With .unreadable and .unreadable-2 both present, the file becomes
    // .unreadable-3.
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
        aside = path + QStringLiteral(".unreadable-%1").arg(n);
    if (!QFile::rename(path, aside)) {
        if (error)
            *error = QStringLiteral("The unreadable preferences file could not be kept aside.");
        systemLog(QStringLiteral("Preferences not saved: the unreadable file could not be kept aside"));
        return false;
    }
    systemLog(
        QStringLiteral("Preferences file could not be read; kept as %1").arg(QFileInfo(aside).fileName()));
    return true;
}

bool PreferencesFile::write(const QString& path, const CalendarInfo& record,
                            const std::optional<QStringList>& calendarList, QString* error)
{
    // An existing file that cannot be read may still hold the author's
    // account and settings: it is renamed, never overwritten.
    if (!keepUnreadableFileAside(path, error))
        return false;
    // The new contents are built from these two keys alone; other top-level entries of the old
    // file are not carried over.
    QVariantMap top;
    top.insert(QStringLiteral("calendarInfo"), record);
    if (calendarList) {
        QVariantList names;
        for (const QString& name : *calendarList)
            names.append(name);
        top.insert(QStringLiteral("calendarList"), names);
    }
    const bool written = writePropertyListFileAtomically(path, top, error);
    ::sync();
    return written;
}

} // namespace tw
