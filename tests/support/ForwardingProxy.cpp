#include "support/ForwardingProxy.h"

#include "support/LoopbackSocket.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tw::test {

ForwardingProxy::ForwardingProxy(QMap<QString, QString> hosts)
    : m_hosts(std::move(hosts)), m_listener([this](int fd) { serve(fd); })
{
}

QString ForwardingProxy::address() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

QList<QByteArray> ForwardingProxy::requestLines() const
{
    std::lock_guard lock(m_mutex);
    return m_requestLines;
}

int ForwardingProxy::connectTo(const QByteArray& hostAndPort) const
{
    const qsizetype colon = hostAndPort.lastIndexOf(':');
    QByteArray host = colon < 0 ? hostAndPort : hostAndPort.left(colon);
    const QByteArray port = colon < 0 ? QByteArray("80") : hostAndPort.mid(colon + 1);
    const QString mapped = m_hosts.value(QString::fromLatin1(host));
    if (!mapped.isEmpty())
        host = mapped.toLatin1();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.constData(), port.constData(), &hints, &found) != 0)
        return -1;
    int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
        ::close(fd);
        fd = -1;
    }
    ::freeaddrinfo(found);
    return fd;
}

// Reads the head of the client's first request, forwards it (or answers a
// CONNECT), then relays bytes both ways until either side closes.
void ForwardingProxy::serve(int client)
{
    QByteArray input;
    char buffer[16384];
    while (!input.contains("\r\n\r\n")) {
        pollfd p{client, POLLIN, 0};
        if (m_listener.stopping())
            return;
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
        if (got <= 0)
            return;
        input.append(buffer, got);
    }
    const qsizetype lineEnd = input.indexOf("\r\n");
    const QByteArray requestLine = input.left(lineEnd);
    {
        std::lock_guard lock(m_mutex);
        m_requestLines.append(requestLine);
    }
    const QList<QByteArray> parts = requestLine.split(' ');
    if (parts.size() != 3) {
        sendAll(client, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n", 47);
        return;
    }
    int upstream = -1;
    if (parts[0] == "CONNECT") {
        upstream = connectTo(parts[1]);
        const QByteArray answer = upstream < 0
                                      ? QByteArray("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
                                      : QByteArray("HTTP/1.1 200 Connection established\r\n\r\n");
        if (!sendAll(client, answer.constData(), size_t(answer.size())) || upstream < 0) {
            if (upstream >= 0)
                ::close(upstream);
            return;
        }
        input.remove(0, input.indexOf("\r\n\r\n") + 4);
    } else {
        // "http://host:port/path" becomes "/path" sent to host:port.
        const QByteArray& target = parts[1];
        if (!target.startsWith("http://")) {
            sendAll(client, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n", 47);
            return;
        }
        const qsizetype pathStart = target.indexOf('/', 7);
        const QByteArray authority = target.mid(7, pathStart < 0 ? -1 : pathStart - 7);
        const QByteArray path = pathStart < 0 ? QByteArray("/") : target.mid(pathStart);
        upstream = connectTo(authority);
        if (upstream < 0) {
            const char answer[] = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
            sendAll(client, answer, sizeof answer - 1);
            return;
        }
        input = parts[0] + ' ' + path + ' ' + parts[2] + input.mid(lineEnd);
    }
    if (!input.isEmpty() && !sendAll(upstream, input.constData(), size_t(input.size()))) {
        ::close(upstream);
        return;
    }
    pollfd both[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
    while (!m_listener.stopping()) {
        if (::poll(both, 2, 100) <= 0)
            continue;
        bool closed = false;
        for (int i = 0; i < 2 && !closed; ++i) {
            if (!(both[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t got = ::recv(both[i].fd, buffer, sizeof buffer, 0);
            closed = got <= 0 || !sendAll(both[1 - i].fd, buffer, size_t(got));
        }
        if (closed)
            break;
    }
    ::close(upstream);
}

ScopedEnvironment::ScopedEnvironment(const char* name, const QByteArray& value)
    : m_name(name), m_wasSet(qEnvironmentVariableIsSet(name)), m_previous(qgetenv(name))
{
    qputenv(name, value);
}

ScopedEnvironment::~ScopedEnvironment()
{
    if (m_wasSet)
        qputenv(m_name, m_previous);
    else
        qunsetenv(m_name);
}

} // namespace tw::test
