#include "support/HostilePeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace tw::test {

namespace {

// Waits up to 100 ms for `events` on `fd`; true when they came.
bool waitFor(int fd, short events)
{
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, 100) > 0;
}

} // namespace

HostilePeer::HostilePeer(Script script) : m_script(std::move(script))
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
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

HostilePeer::~HostilePeer()
{
    m_stopping = true;
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        workers.swap(m_workers);
    }
    for (std::thread& worker : workers)
        worker.join();
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

QString HostilePeer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

QList<QByteArray> HostilePeer::requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

void HostilePeer::acceptLoop()
{
    while (!m_stopping) {
        if (!waitFor(m_listenFd, POLLIN))
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ++m_connections;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_workers.emplace_back([this, fd] {
            Connection connection(*this, fd);
            m_script(connection);
            ::close(fd);
        });
    }
}

bool HostilePeer::Connection::stopping() const
{
    return m_peer.m_stopping;
}

QByteArray HostilePeer::Connection::readRequest()
{
    qsizetype headEnd = -1;
    qint64 bodyLength = 0;
    for (;;) {
        if (headEnd < 0) {
            headEnd = m_buffer.indexOf("\r\n\r\n");
            if (headEnd >= 0) {
                for (const QByteArray& line : m_buffer.left(headEnd).split('\n')) {
                    if (line.toLower().startsWith("content-length:"))
                        bodyLength = line.mid(15).trimmed().toLongLong();
                }
            }
        }
        if (headEnd >= 0 && m_buffer.size() >= headEnd + 4 + bodyLength) {
            QByteArray request = m_buffer.left(headEnd + 4 + bodyLength);
            m_buffer.remove(0, request.size());
            std::lock_guard<std::mutex> lock(m_peer.m_mutex);
            m_peer.m_requests.append(request);
            return request;
        }
        if (stopping())
            return {};
        if (!waitFor(m_fd, POLLIN))
            continue;
        char bytes[16384];
        const ssize_t got = ::recv(m_fd, bytes, sizeof bytes, 0);
        if (got <= 0)
            return {};
        m_buffer.append(bytes, got);
    }
}

bool HostilePeer::Connection::send(const QByteArray& bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        if (stopping())
            return false;
        if (!waitFor(m_fd, POLLOUT))
            continue;
        const ssize_t n = ::send(m_fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

void HostilePeer::Connection::reset()
{
    linger option{1, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &option, sizeof option);
    ::shutdown(m_fd, SHUT_RD);
}

} // namespace tw::test
