#pragma once

#include "platform/PropertyListCommon.h"

#include <QByteArray>
#include <QVariant>

namespace tw::plist {

// Reads the binary form (the bytes start with "bplist00") into `out`; the
// graph is checked whole before any value is built.
Scan readBinaryPropertyList(const QByteArray& bytes, QVariant* out);

} // namespace tw::plist
