#pragma once

#include <QString>

namespace tw {

// The largest background image copied into an export.
inline constexpr qint64 kMaxExtraFileBytes = qint64(32) * 1024 * 1024;

// Whether the file at `path` is one the page can use as its background: a
// regular file of at most kMaxExtraFileBytes whose content decodes as an
// image, whatever its name says. A document names this file, and a shared
// document must not get any other local file copied into the export; so
// anything else is left out, with a log line that says why.
bool isUsableBackgroundImage(const QString& path);

// Why the file at `path` is not usable as the background, or null when it is;
// the same test as isUsableBackgroundImage, without the log line.
const char* backgroundImageProblem(const QString& path);

} // namespace tw
