#pragma once

#include <QString>
#include <QVariantMap>

namespace tw {

// The calendar service a user points the plug-in at instead of the one its
// bundle names, so that an author of a public service needs no edited copy
// of the bundle. In order of precedence:
//   TIDEWELL_SERVICE_URL      the service's base address (http or https, a
//                             path allowed): every endpoint of the bundle is
//                             moved under it;
//   ServerInfo.plist in the user's configuration folder
//                             ($XDG_CONFIG_HOME/tidewell, else ~/.config/tidewell):
//                             its keys replace the bundle's.
// The help and web-site addresses of the string tables are moved onto the
// same service, so that every link leads where the pages are uploaded.
class ServiceOverride
{
public:
    // The user's choice, read now; empty when there is none (or it is
    // unusable, which the system log says).
    static ServiceOverride fromUser();
    // An override to the base address `base` (for tests and the environment).
    static ServiceOverride forBase(const QString& base);

    bool isEmpty() const { return m_base.isEmpty() && m_serverInfo.isEmpty(); }
    // The base the links are moved onto: "https://cal.example.org" or
    // "https://example.org/calendar"; empty when nothing is overridden.
    const QString& base() const { return m_base; }

    // The bundle's service information with the user's addresses in place.
    QVariantMap applyTo(const QVariantMap& bundleInfo) const;
    // A service address of the bundle (endpoint, help or home page) moved
    // onto the chosen service: its scheme and authority replaced by the base.
    QString moved(const QString& address) const;

    // The file the user's service information is read from.
    static QString userServerInfoPath();

private:
    QString m_base;
    QVariantMap m_serverInfo;
};

// True for an http(s) address with a host and no spaces, quotes, query or fragment.
bool isServiceBase(const QString& address);

} // namespace tw
