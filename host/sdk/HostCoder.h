#pragma once

#include <QVariant>
#include <QVariantMap>
#include <optional>

namespace host {

// The document coder: each page's share of the host document is exactly one
// object, a property-list value (in practice one dictionary). encodeObject
// replaces what an earlier call wrote; decodeObject returns nullopt when the
// page has nothing stored.
class HostCoder
{
public:
    HostCoder() = default;
    explicit HostCoder(QVariant stored) : m_object(std::move(stored)) {}

    void encodeObject(const QVariant& object) { m_object = object; }
    std::optional<QVariant> decodeObject() const
    {
        if (!m_object.isValid())
            return std::nullopt;
        return m_object;
    }

    bool isEmpty() const { return !m_object.isValid(); }
    const QVariant& storedObject() const { return m_object; }

private:
    QVariant m_object;
};

} // namespace host
