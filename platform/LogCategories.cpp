/*
 * Defines the logging categories; the QtWarningMsg threshold keeps debug and info lines off until
 * a rule enables them.
 */
#include "platform/LogCategories.h"

namespace tw {

Q_LOGGING_CATEGORY(lcExchange, "tw.exchange", QtWarningMsg)
Q_LOGGING_CATEGORY(lcPublish, "tw.publish", QtWarningMsg)
Q_LOGGING_CATEGORY(lcEditor, "tw.editor", QtWarningMsg)
Q_LOGGING_CATEGORY(lcCore, "tw.core", QtWarningMsg)
Q_LOGGING_CATEGORY(lcHost, "tw.host", QtWarningMsg)
Q_LOGGING_CATEGORY(lcPlatform, "tw.platform", QtWarningMsg)

} // namespace tw
