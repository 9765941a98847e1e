#pragma once

#include <QByteArray>
#include <optional>

namespace tw {

// A calibrated RGB colour in single precision, as the settings keep it.
struct TWColor
{
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
    float alpha = 1.0f;
    friend bool operator==(const TWColor&, const TWColor&) = default;
};

// The archived form: exactly 16 bytes, red, green, blue, alpha as IEEE-754
// single-precision floats, big-endian. Data of any other length is no colour.
QByteArray archiveColor(const TWColor& color);
std::optional<TWColor> unarchiveColor(const QByteArray& data);

} // namespace tw
