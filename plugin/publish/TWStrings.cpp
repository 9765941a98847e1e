#include "plugin/publish/TWStrings.h"

#include "platform/Clock.h"
#include "platform/TextEncoding.h"

namespace tw {
namespace {

bool isASCIIAlphanumeric(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
}

template <typename Keep> QString keepOnly(const QString& ascii, Keep keep)
{
    QString result;
    result.reserve(ascii.size());
    for (const QChar c : ascii) {
        if (keep(c))
            result.append(c);
    }
    return result;
}

QString paramText(const QVariantMap& params, const QString& key)
{
    const auto it = params.constFind(key);
    return it == params.constEnd() ? QString() : it->toString();
}

// A component in 0..1 as the integer 0..256 that the notation is made of:
// multiplied by 256 in single precision and truncated toward zero. Values
// that cannot be converted (NaN, out of range) are held to 0..256.
int scaledComponent(float component)
{
    const float scaled = component * 256.0f;
    if (!(scaled > 0.0f)) // also NaN
        return 0;
    if (scaled >= 256.0f)
        return 256;
    return static_cast<int>(scaled);
}

} // namespace

QString TWStrings::normalizeString(const QString& text)
{
    return keepOnly(lossyASCII(text), isASCIIAlphanumeric).toLower();
}

QString TWStrings::normalizeStringLax(const QString& text)
{
    return keepOnly(lossyASCII(text),
                    [](QChar c) { return isASCIIAlphanumeric(c) || c == u'.' || c == u'_' || c == u'-'; });
}

QString TWStrings::normalizeStringURLParams(const QString& text)
{
    return keepOnly(lossyASCII(text), [](QChar c) { return c != u' '; }).toLower();
}

QString TWStrings::addPercentEscapeInString(const QString& text)
{
    return addingPercentEscapes(text);
}

QString TWStrings::pageURL(const QVariantMap& params)
{
    QString url;
    const QString base = paramText(params, QStringLiteral("base"));
    if (!base.isEmpty()) {
        url += base;
        if (!url.endsWith(u'/'))
            url += u'/';
    }
    const QString location = paramText(params, QStringLiteral("location"));
    if (!location.isEmpty()) {
        url += location.startsWith(u'/') ? QStringView(location).mid(1) : QStringView(location);
        // A location of just "/" without a base is the site's root: no slash is
        // added to the still empty text, so the address stays relative, as
        // when no location is given.
        if (!url.isEmpty() && !url.endsWith(u'/'))
            url += u'/';
    }
    const QString name = paramText(params, QStringLiteral("name"));
    if (!name.isEmpty())
        url += name.startsWith(u'/') ? QStringView(name).mid(1) : QStringView(name);
    return addPercentEscapeInString(url);
}

QString TWStrings::myDateString()
{
    const Clock& c = clock();
    const QDateTime local = c.now().toTimeZone(c.timeZone());
    const QDate date = local.date();
    const QTime time = local.time();
    return QString::asprintf("%d%d%d%d%d%d", date.year(), date.month(), date.day(), time.hour(),
                             time.minute(), time.second());
}

QString TWStrings::getCSSFromColor(const TWColor& color)
{
    return QStringLiteral("#") + int2hex(scaledComponent(color.red)) + int2hex(scaledComponent(color.green)) +
           int2hex(scaledComponent(color.blue));
}

QString TWStrings::int2hex(int n)
{
    if (n > 255)
        n = 255;
    if (n < 0)
        n = 0; // never a colour component; held to the smallest value
    static constexpr char kHex[] = "0123456789abcdef";
    const char digits[] = {kHex[n >> 4], kHex[n & 0x0f]};
    return QString::fromLatin1(digits, 2);
}

} // namespace tw
