/*
 * Turns a map of names and values into form text and puts it into a request as its POST body.
 */
#include "plugin/service/POSTMethod.h"

#include "platform/TextEncoding.h"

namespace tw {

QString formEncodedParameters(const QMap<QString, QString>& parameters)
{
    QString text;
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) {
        if (!text.isEmpty())
            text += QLatin1Char('&');
        QString value = addingPercentEscapes(it.value());
        // Comes after the escaping, so that the "%" of these sequences is not escaped again: "a=b"
        // goes out as "a%3db".
        value.replace(QLatin1String("="), QLatin1String("%3d"));
        value.replace(QLatin1String("&"), QLatin1String("%26"));
        text += it.key() + QLatin1Char('=') + value;
    }
    return text;
}

void setPOSTParameters(TWURLRequest& request, const QMap<QString, QString>& parameters)
{
    request.method = QByteArrayLiteral("POST");
    request.body = formEncodedParameters(parameters).toUtf8();
}

} // namespace tw
