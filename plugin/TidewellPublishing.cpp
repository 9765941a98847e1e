#include "platform/Bundle.h"
#include "plugin/Tidewell.h"
#include "plugin/TidewellClass.h"
#include "plugin/publish/CalendarStylesheet.h"
#include "plugin/publish/CalendarUpload.h"
#include "plugin/publish/PageHTML.h"
#include "plugin/publish/TWStrings.h"
#include "plugin/service/ErrorText.h"

// What the page gives the host at preview and export. Runs on whatever thread
// the host asks on and touches no widget.
namespace tw {
namespace {

bool isPreview(const host::PageParameters& params)
{
    return params.value(QStringLiteral("mode")).toString() == QStringLiteral("preview");
}

} // namespace

Result<void> Tidewell::uploadSettings(bool preview, const host::PageParameters& params)
{
    UploadContext context;
    context.password = m_password.password();
    context.calendarURL = m_resources.serverAddress(serverkey::calendarURL);
    context.buildNumber = m_class.pluginBuildNumber();
    context.bundle = &bundle();
    return uploadCalendarSettings(m_calendarInfo, preview, params, context);
}

QString Tidewell::updateCalendarForMode(bool preview, const host::PageParameters& params)
{
    const Result<void> upload = uploadSettings(preview, params);
    return upload ? QString("") : errorText(upload.error());
}

QString Tidewell::contentHTML(const host::PageParameters& params)
{
    if (!m_systemVersionOK)
        return bundle().localizedString(QStringLiteral("badSystemVersionHTML"));
    const QString stylesheet = composeStylesheet(m_resources.calendarCSS, m_calendarInfo, params);
    const bool preview = isPreview(params);
    if (const Result<void> upload = uploadSettings(preview, params); !upload)
        return stylesheet + errorText(upload.error());

    CalendarMarkup markup;
    markup.visitURL = recordText(m_calendarInfo, key::visitURL);
    markup.rssURL = recordText(m_calendarInfo, key::rssURL);
    markup.redirectURL = m_resources.serverAddress(serverkey::redirectURL);
    markup.defaultLanguage = bundle().localizedString(QStringLiteral("defaultLanguage"));
    markup.preview = preview;
    markup.rssActive = recordFlag(m_calendarInfo, key::rssActive);
    markup.miniToSidebar = recordFlag(m_calendarInfo, key::miniToSidebar);
    if (params.contains(QStringLiteral("title")))
        markup.pageTitle = params.value(QStringLiteral("title")).toString();
    if (!preview)
        markup.stamp = TWStrings::myDateString();
    return stylesheet + calendarContentHTML(markup);
}

QString Tidewell::sidebarHTML(const host::PageParameters& params)
{
    if (!m_systemVersionOK)
        return QString("");
    const bool preview = isPreview(params);
    if (!recordFlag(m_calendarInfo, key::miniToSidebar))
        return QString("");
    if (!uploadSettings(preview, params))
        return QString("");
    return sidebarScriptHTML(recordText(m_calendarInfo, key::visitURL),
                             bundle().localizedString(QStringLiteral("defaultLanguage")), preview);
}

} // namespace tw
