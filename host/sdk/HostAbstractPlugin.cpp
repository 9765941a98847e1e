/*
 * Plug-in objects report page changes through one stored handler, which is optional: with none
 * set, a broadcast does nothing.
 */
#include "host/sdk/HostAbstractPlugin.h"

namespace host {

HostAbstractPlugin::HostAbstractPlugin() = default;
HostAbstractPlugin::~HostAbstractPlugin() = default;

void HostAbstractPlugin::broadcastPluginChanged()
{
    if (m_changeHandler)
        m_changeHandler();
}

void HostAbstractPlugin::setChangeHandler(std::function<void()> handler)
{
    m_changeHandler = std::move(handler);
}

} // namespace host
