#include "plugin/core/Preferences.h"

#include "platform/PropertyList.h"

#include <QDir>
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
        for (const QVariant& entry : list.toList()) {
            if (entry.typeId() == QMetaType::QString)
                names.append(entry.toString());
        }
        contents.calendarList = names;
    }
    return contents;
}

bool PreferencesFile::write(const QString& path, const CalendarInfo& record,
                            const std::optional<QStringList>& calendarList, QString* error)
{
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
