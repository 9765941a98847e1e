#include "plugin/publish/ExtraFiles.h"

#include "platform/SystemLog.h"

#include <QFileInfo>
#include <QImage>
#include <QImageReader>

namespace tw {

bool isUsableBackgroundImage(const QString& path)
{
    const QFileInfo info(path);
    const auto leftOut = [&](const char* why) {
        systemLog(QStringLiteral("Background image %1 left out of the export: %2")
                      .arg(info.fileName(), QString::fromLatin1(why)));
        return false;
    };
    if (!info.exists())
        return leftOut("the file does not exist");
    if (!info.isFile())
        return leftOut("it is not a regular file");
    if (info.size() > kMaxExtraFileBytes)
        return leftOut("the file is too large");
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead())
        return leftOut("the file is not an image");
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > qint64(16384) * 16384)
        return leftOut("the image is too large");
    if (reader.read().isNull())
        return leftOut("the image cannot be decoded");
    return true;
}

} // namespace tw
