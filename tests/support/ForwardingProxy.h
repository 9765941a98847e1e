#pragma once

#include "support/LoopbackListener.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <mutex>

namespace tw::test {

// A forwarding HTTP proxy on 127.0.0.1 (a free port): requests in absolute
// form ("POST http://host:port/path HTTP/1.1") are passed on to their origin
// in origin form, and CONNECT opens a tunnel. Host names are looked up in the
// proxy's own table first, so a test can name a service that only the proxy
// can reach. Each client connection is served on a thread of its own; the
// destructor stops and joins them.
class ForwardingProxy
{
public:
    // `hosts`: names the proxy resolves itself, to IPv4 addresses.
    explicit ForwardingProxy(QMap<QString, QString> hosts = {});

    bool isListening() const { return m_listener.isListening(); }
    int port() const { return m_listener.port(); }
    // "http://127.0.0.1:<port>"
    QString address() const;

    // The request line of every request seen, in order ("CONNECT host:port
    // HTTP/1.1" for tunnels).
    QList<QByteArray> requestLines() const;

private:
    void serve(int client);
    int connectTo(const QByteArray& hostAndPort) const;

    const QMap<QString, QString> m_hosts;
    mutable std::mutex m_mutex;
    QList<QByteArray> m_requestLines;
    LoopbackListener m_listener;
};

// Sets an environment variable while it lives; the previous value (or its
// absence) comes back afterwards.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char* name, const QByteArray& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* m_name;
    bool m_wasSet;
    QByteArray m_previous;
};

} // namespace tw::test
