#pragma once

#include "plugin/service/TWURLConnection.h"

#include <QMap>
#include <QString>

namespace tw {

// Makes `request` a form-encoded POST of `parameters`: "name=value" pairs
// joined by "&", in the map's key order. Each value is URL-escaped in UTF-8,
// then "=" becomes "%3d" and "&" becomes "%26", so no value holds either raw;
// names, plain ASCII words, go unchanged. The body is the UTF-8 text. No
// header field is set here.
void setPOSTParameters(TWURLRequest& request, const QMap<QString, QString>& parameters);

// The form text that setPOSTParameters sends.
QString formEncodedParameters(const QMap<QString, QString>& parameters);

} // namespace tw
