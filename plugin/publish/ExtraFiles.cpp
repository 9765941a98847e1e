/*
 * Tests a candidate background image from the cheapest check to the dearest and reports the first
 * reason to refuse it.
 */
#include "plugin/publish/ExtraFiles.h"

#include "platform/SystemLog.h"

#include <QFileInfo>
#include <QImage>
#include <QImageReader>

namespace tw {

const char* backgroundImageProblem(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return "the file does not exist";
    if (!info.isFile())
        return "it is not a regular file";
    if (info.size() > kMaxExtraFileBytes)
        return "the file is too large";
    QImageReader reader(path);
    // Makes the reader judge by content, so a text file named "a.png" is refused.
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead())
        return "the file is not an image";
    const QSize size = reader.size();
    // The 64-bit product cannot overflow as int would. A format that reports no size goes straight
    // to the decoding test.
    if (size.isValid() && qint64(size.width()) * size.height() > qint64(16384) * 16384)
        return "the image is too large";
    if (reader.read().isNull())
        return "the image cannot be decoded";
    return nullptr;
}

bool isUsableBackgroundImage(const QString& path)
{
    const char* why = backgroundImageProblem(path);
    if (why)
        systemLog(QStringLiteral("Background image %1 left out of the export: %2")
                      .arg(QFileInfo(path).fileName(), QString::fromLatin1(why)));
    return !why;
}

} // namespace tw
