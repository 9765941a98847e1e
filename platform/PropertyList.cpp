/*
 * Turns property-list bytes or files into Qt values and writes such values back to disk. Reading
 * narrows step by step: the file function bounds and loads the bytes, the parser picks a reader by
 * the leading bytes, and the dictionary function keeps a result only if its top level is a map.
 * Writing encodes the whole value in memory before handing the bytes to writeFileSafely(), so a
 * value that can't be encoded leaves the target untouched.
 */
#include "platform/PropertyList.h"
#include "platform/SafeFile.h"

#include "platform/BinaryPropertyListReader.h"
#include "platform/PlainXmlPropertyListReader.h"
#include "platform/PropertyListCommon.h"
#include "platform/XmlPropertyListReader.h"

#include <QFile>
#include <QFileInfo>

namespace tw {

using namespace plist;

namespace {

QString scanFailure(Scan scan)
{
    switch (scan) {
    case Scan::Ok:
        break;
    case Scan::Malformed:
        return QString::fromLatin1(kNotAPropertyList);
    case Scan::TooDeep:
        return QString::fromLatin1(kNestedTooDeeply);
    case Scan::TooLarge:
        return QString::fromLatin1(kTooLarge);
    }
    return {};
}

} // namespace

PropertyListResult parsePropertyList(const QByteArray& bytes)
{
    PropertyListResult result;
    if (bytes.isEmpty())
        return {QVariant(), QString::fromLatin1(kNotAPropertyList)};
    if (bytes.size() > kMaxInputBytes)
        return {QVariant(), QString::fromLatin1(kTooLarge)};

    QVariant value;
    Scan scan = Scan::Malformed;
    if (bytes.startsWith("bplist00")) {
        scan = readBinaryPropertyList(bytes, &value);
    } else if (!readPlainXmlPropertyList(bytes, &value)) {
        // The plain reader may have left a partial value behind when it gave up, so the full
        // reader starts from an empty one.
        value = QVariant();
        scan = readXmlPropertyList(bytes, &value);
    } else {
        scan = Scan::Ok;
    }
    if (scan != Scan::Ok)
        return {QVariant(), scanFailure(scan)};
    // A valid value is the sole sign of success in PropertyListResult, so a read that gave none
    // needs an error text.
    if (!value.isValid())
        return {QVariant(), QString::fromLatin1(kNotAPropertyList)};
    result.value = value;
    return result;
}

PropertyListResult readPropertyListFile(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return {QVariant(), QStringLiteral("The file couldn't be opened because there is no such file.")};
    if (!file.open(QIODevice::ReadOnly))
        return {QVariant(), QStringLiteral("The file couldn't be opened because you don't have permission to "
                                           "view it.")};
    if (file.size() > kMaxInputBytes)
        return {QVariant(), QString::fromLatin1(kTooLarge)};
    // The size seen above may be out of date by now. Reading at most one byte past the limit
    // bounds the memory and still lets parsePropertyList() see that the file is too large.
    const QByteArray bytes = file.read(kMaxInputBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return {QVariant(), QStringLiteral("The file couldn't be read.")};
    return parsePropertyList(bytes);
}

QVariantMap readPropertyListDictionary(const QString& path)
{
    const PropertyListResult result = readPropertyListFile(path);
    if (result.value.typeId() != QMetaType::QVariantMap)
        return {};
    return result.value.toMap();
}

QByteArray storedPropertyList(const QVariant& value, QString* error)
{
    QString xmlFailure;
    QByteArray xml = xmlPropertyList(value, &xmlFailure);
    if (!xml.isEmpty())
        return xml;
    // Text XML cannot carry, or shared values it would copy past what a
    // reader takes: the binary form keeps both. Anything else fails there
    // too, with its own reason.
    QString binaryFailure;
    QByteArray binary = binaryPropertyList(value, &binaryFailure);
    // The caller's error is set only when both forms fail; the XML reason stands in if the binary
    // writer gave none.
    if (binary.isEmpty())
        setError(error, binaryFailure.isEmpty() ? xmlFailure : binaryFailure);
    return binary;
}

bool writePropertyListFileAtomically(const QString& path, const QVariant& value, QString* error)
{
    QString failure;
    const QByteArray bytes = storedPropertyList(value, &failure);
    if (bytes.isEmpty()) {
        setError(error, failure);
        return false;
    }
    QString reason;
    if (!writeFileSafely(path, bytes, &reason)) {
        // Both texts go into one arg() call, so a file name such as a%2.plist isn't itself taken
        // for a placeholder.
        setError(
            error,
            QStringLiteral("The file “%1” couldn't be saved: %2.").arg(QFileInfo(path).fileName(), reason));
        return false;
    }
    return true;
}

} // namespace tw
