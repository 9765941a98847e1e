#pragma once

#include <QLoggingCategory>

// The diagnostic categories, one per subsystem, for qCDebug, qCWarning and
// qCCritical. Debug lines stay off unless a rule turns them on, as in
// QT_LOGGING_RULES="tw.exchange.debug=true"; warnings are on. The system log
// (SystemLog) keeps the fixed lines of the author's failures; these are for
// whoever looks into how the plug-in, the host and the platform work.
namespace tw {

Q_DECLARE_LOGGING_CATEGORY(lcExchange) // tw.exchange: the service client's requests and answers
Q_DECLARE_LOGGING_CATEGORY(lcPublish)  // tw.publish: the settings upload and the page's HTML
Q_DECLARE_LOGGING_CATEGORY(lcEditor)   // tw.editor: the settings view and its bindings
Q_DECLARE_LOGGING_CATEGORY(lcCore)     // tw.core: the plug-in object, resources and preferences
Q_DECLARE_LOGGING_CATEGORY(lcHost)     // tw.host: the stand-in host and its plug-in loading
Q_DECLARE_LOGGING_CATEGORY(lcPlatform) // tw.platform: bundles, property lists and the other stand-ins

} // namespace tw
