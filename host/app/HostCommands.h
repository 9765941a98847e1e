#pragma once

#include <QStringList>

namespace host {

// The verbs of tidewell-host. Each returns the process exit status and writes
// what the user should see to standard output / standard error.
int runInfo(const QString& bundlePath);
// `options`: name and value pairs of the new page's options, as the command
// line's table admits them (--base, --title, --location, --name, --files-folder).
int runNew(const QString& bundlePath, const QString& documentPath, const QStringList& options);
int runShow(const QString& bundlePath, const QString& documentPath);
int runExport(const QString& bundlePath, const QString& documentPath, const QString& outputFolder,
              bool preview, int jobs);
// Validates the account of page `page` (1-based) through its settings view;
// the password is read as tw::cli::readPassword reads it.
int runAccount(const QString& bundlePath, const QString& documentPath, int page, const QString& user);
// Reloads the calendar list of page `page` and, when `choice` is given, chooses it.
int runCalendar(const QString& bundlePath, const QString& documentPath, int page, const QString& choice);
int runWindow(const QString& bundlePath, const QString& documentPath);

} // namespace host
