#pragma once

#include <QString>

namespace tw {

// The platform's URL escaping in UTF-8: every character that RFC 2396 does not
// allow in a URL becomes "%XX" (upper-case hex) for each byte of its UTF-8 form;
// "%" itself is escaped, letters, digits, unreserved marks and reserved
// characters stay. A null string gives a null string.
QString addingPercentEscapes(const QString& text);

// The platform's lossy conversion to 7-bit ASCII: decomposes (NFKD) and drops
// combining marks, so "é" becomes "e"; any other character without an ASCII
// form becomes "?". ASCII passes unchanged.
QString lossyASCII(const QString& text);

} // namespace tw
