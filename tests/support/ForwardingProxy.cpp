#include "support/ForwardingProxy.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace tw::test {

namespace {

bool sendAll(int fd, const char* bytes, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, bytes, size_t(size), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= n;
    }
    return true;
}

} // namespace

ForwardingProxy::ForwardingProxy(QMap<QString, QString> hosts) : m_hosts(std::move(hosts))
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listenFd, 64) != 0 ||
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
        return;
    }
    m_port = ntohs(address.sin_port);
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

ForwardingProxy::~ForwardingProxy()
{
    m_stopping = true;
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(m_mutex);
        workers.swap(m_workers);
    }
    for (std::thread& worker : workers)
        worker.join();
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

QString ForwardingProxy::address() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QList<QByteArray> ForwardingProxy::requestLines() const
{
    std::lock_guard lock(m_mutex);
    return m_requestLines;
}

void ForwardingProxy::acceptLoop()
{
    while (!m_stopping) {
        pollfd p{m_listenFd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard lock(m_mutex);
        m_workers.emplace_back([this, fd] {
            serve(fd);
            ::close(fd);
        });
    }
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
        if (m_stopping)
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
        if (!sendAll(client, answer.constData(), answer.size()) || upstream < 0) {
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
            sendAll(client, answer, qsizetype(sizeof answer - 1));
            return;
        }
        input = parts[0] + ' ' + path + ' ' + parts[2] + input.mid(lineEnd);
    }
    if (!input.isEmpty() && !sendAll(upstream, input.constData(), input.size())) {
        ::close(upstream);
        return;
    }
    pollfd both[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
    while (!m_stopping) {
        if (::poll(both, 2, 100) <= 0)
            continue;
        bool closed = false;
        for (int i = 0; i < 2 && !closed; ++i) {
            if (!(both[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t got = ::recv(both[i].fd, buffer, sizeof buffer, 0);
            closed = got <= 0 || !sendAll(both[1 - i].fd, buffer, got);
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
