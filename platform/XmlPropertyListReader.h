#pragma once

#include "platform/PropertyListCommon.h"

#include <QByteArray>
#include <QLatin1String>
#include <QString>
#include <QVariant>

#include <utility>

namespace tw::plist {

// The elements that hold a value in their text.
enum class Leaf { None, String, Integer, Real, True, False, Date, Data };

template <typename Name> Leaf leafOf(Name name)
{
    static constexpr std::pair<const char*, Leaf> kLeaves[] = {
        {"string", Leaf::String}, {"integer", Leaf::Integer}, {"real", Leaf::Real}, {"true", Leaf::True},
        {"false", Leaf::False},   {"date", Leaf::Date},       {"data", Leaf::Data}};
    for (const auto& [tag, leaf] : kLeaves) {
        if (name == QLatin1String(tag))
            return leaf;
    }
    return Leaf::None;
}

// The value of a leaf element from its text, as both XML readers make it.
Scan xmlLeafValue(Leaf leaf, const QString& text, QVariant* out);

// Reads the XML form, in UTF-8, UTF-16 or another encoding its declaration
// names, with a streaming reader; whatever it reads, this is the answer.
Scan readXmlPropertyList(const QByteArray& bytes, QVariant* out);

} // namespace tw::plist
