#pragma once

#include "platform/PropertyListCommon.h"

#include <QByteArray>
#include <QVariant>

namespace tw::plist {

// Reads the plain XML that xmlPropertyList() writes, faster than the
// streaming reader. False, with `out` to be discarded, for any document not
// of that form: readXmlPropertyList() then gives the answer.
bool readPlainXmlPropertyList(const QByteArray& bytes, QVariant* out);

} // namespace tw::plist
