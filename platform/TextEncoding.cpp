#include "platform/TextEncoding.h"

#include <QByteArray>
#include <QChar>
#include <QList>

namespace tw {
namespace {

// The ASCII characters that stay as they are in an escaped address: letters,
// digits, the unreserved marks and the reserved characters of RFC 2396.
//
// Three characters are escaped although a URL may hold them:
// - "#" becomes "%23". Our addresses are built from folder and page names
//   that the author chose and are then sent to the service as a parameter
//   value; a "#" in a page name must stay part of the name, not end the path
//   and turn the rest into a fragment on the service's side.
// - "[" and "]" become "%5B" and "%5D". RFC 2396 counts them among the
//   "unwise" characters that a URL does not hold; a later RFC lets them in
//   only around an IPv6 literal host. In our addresses they can only come from
//   a folder or page name, where they are data, so they are escaped like the
//   other unwise characters ("{", "}", "|", ...).
constexpr bool keptAsIs(char16_t c)
{
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
        return true;
    switch (c) {
    // unreserved marks
    case u'-':
    case u'_':
    case u'.':
    case u'!':
    case u'~':
    case u'*':
    case u'\'':
    case u'(':
    case u')':
    // reserved characters
    case u';':
    case u'/':
    case u'?':
    case u':':
    case u'@':
    case u'&':
    case u'=':
    case u'+':
    case u'$':
    case u',':
        return true;
    default:
        return false;
    }
}

bool isCombiningMark(char32_t ucs4)
{
    switch (QChar::category(ucs4)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

bool isAllASCII(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0x7f)
            return false;
    }
    return true;
}

} // namespace

QString addingPercentEscapes(const QString& text)
{
    if (text.isNull())
        return QString();
    static constexpr char kHex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QString result;
    result.reserve(utf8.size());
    for (const char byte : utf8) {
        const auto b = static_cast<unsigned char>(byte);
        if (b < 0x80 && keptAsIs(b)) {
            result.append(QChar(b));
        } else {
            result.append(u'%');
            result.append(QChar(kHex[b >> 4]));
            result.append(QChar(kHex[b & 0x0f]));
        }
    }
    return result;
}

QString lossyASCII(const QString& text)
{
    if (text.isNull())
        return QString();
    if (isAllASCII(text))
        return text;
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString result;
    result.reserve(decomposed.size());
    // Walk by code point, so that a character outside the basic plane gives
    // one "?" and not one for each half of its surrogate pair.
    for (const uint ucs4 : decomposed.toUcs4()) {
        if (ucs4 < 0x80)
            result.append(QChar(static_cast<char16_t>(ucs4)));
        else if (!isCombiningMark(ucs4))
            result.append(u'?');
    }
    return result;
}

} // namespace tw
