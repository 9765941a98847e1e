/*
 * Turns a colour into 16 bytes and back by passing each float's bits through a 32-bit integer, so
 * the result doesn't depend on the host's byte order.
 */
#include "platform/ColorArchive.h"

#include <QtEndian>

#include <cstring>

namespace tw {

namespace {

constexpr qsizetype kArchivedColorSize = 16;

// `out` needs room for four bytes: 1.0f has the bits 0x3f800000 and is stored as 3f 80 00 00.
void putFloat(char* out, float value)
{
    quint32 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    qToBigEndian(bits, out);
}

float getFloat(const char* in)
{
    const quint32 bits = qFromBigEndian<quint32>(in);
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

QByteArray archiveColor(const TWColor& color)
{
    QByteArray data(kArchivedColorSize, Qt::Uninitialized);
    putFloat(data.data(), color.red);
    putFloat(data.data() + 4, color.green);
    putFloat(data.data() + 8, color.blue);
    putFloat(data.data() + 12, color.alpha);
    return data;
}

std::optional<TWColor> unarchiveColor(const QByteArray& data)
{
    if (data.size() != kArchivedColorSize)
        return std::nullopt;
    const char* p = data.constData();
    return TWColor{getFloat(p), getFloat(p + 4), getFloat(p + 8), getFloat(p + 12)};
}

} // namespace tw
