#pragma once

#include "plugin/core/SettingsRecord.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace tw {

// The preferences file: the record of the page saved last and the account's
// calendar list, in $HOME/Library/Preferences/com.tidewell.plist.
class PreferencesFile
{
public:
    enum class State {
        Missing,    // no file: the first run
        Loaded,     // a property-list dictionary was read
        Unreadable, // a file that is not a property-list dictionary
    };

    struct Contents
    {
        State state = State::Missing;
        CalendarInfo record;                     // the dictionary under "calendarInfo"
        std::optional<QStringList> calendarList; // the texts under "calendarList"
    };

    // The path with the home folder expanded ($HOME, else the user's home).
    static QString path();

    // Reads the file. Entries of the wrong type under the two keys count as absent.
    static Contents read(const QString& path);

    // Writes the XML property list atomically, then flushes the file-system
    // buffers whether the write succeeded or not. `calendarList` is left out of
    // the file when absent.
    // An existing file that cannot be read is first renamed to
    // "<name>.unreadable" (or "<name>.unreadable-2" and on, when taken), with a
    // log line; if that fails nothing is written.
    static bool write(const QString& path, const CalendarInfo& record,
                      const std::optional<QStringList>& calendarList, QString* error = nullptr);

private:
    static bool keepUnreadableFileAside(const QString& path, QString* error);
};

} // namespace tw
