#pragma once

#include "platform/ColorArchive.h"

#include <QString>
#include <QVariantMap>

namespace tw {

// The stateless text toolbox: clean-up of typed text, the page's public
// address, URL escaping, the export stamp, colour notation and the credential
// digest. Every operation is a pure function of its arguments (the stamp also
// of tw::clock()) and may run on any thread.
class TWStrings
{
public:
    TWStrings() = delete;

    // Lower-case ASCII letters and digits only: "My Calendar #1" -> "mycalendar1".
    static QString normalizeString(const QString& text);
    // ASCII letters, digits, ".", "_" and "-" only, case kept:
    // "Summer photo (2).JPG" -> "Summerphoto2.JPG".
    static QString normalizeStringLax(const QString& text);
    // ASCII, lower case, without U+0020 spaces; everything else stays:
    // "Cat=Sport & Year=2008" -> "cat=sport&year=2008".
    static QString normalizeStringURLParams(const QString& text);
    // URL percent escapes on the UTF-8 bytes (see addingPercentEscapes); a
    // null string gives a null string.
    static QString addPercentEscapeInString(const QString& text);
    // The page's public address from the host's page parameters `base`,
    // `location` and `name`, with single slashes between them, escaped.
    static QString pageURL(const QVariantMap& params);
    // The current local date and time as year, month, day, hour, minute and
    // second in plain decimal, run together: "200835973".
    static QString myDateString();
    // "#rrggbb": each component times 256 in single precision, truncated.
    static QString getCSSFromColor(const TWColor& color);
    // Two lower-case hex digits; above 255 counts as 255, below 0 as 0.
    static QString int2hex(int n);
    // The protocol's credential digest of the two (protocol/CredentialDigest.h).
    static QString makeDigestFromAccount(const QString& account, const QString& password);
};

} // namespace tw
