#pragma once

#include <QStringList>

namespace host {

// The verbs of tidewell-host. Each returns the process exit status and writes
// what the user should see to standard output / standard error.
int runInfo(const QString& bundlePath);
int runNew(const QString& bundlePath, const QString& documentPath, const QStringList& options);
int runShow(const QString& bundlePath, const QString& documentPath);
int runExport(const QString& bundlePath, const QString& documentPath, const QString& outputFolder, bool preview,
              int jobs);
int runWindow(const QString& bundlePath, const QString& documentPath);

} // namespace host
