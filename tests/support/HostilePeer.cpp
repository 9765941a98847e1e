/*
 * Runs a script against each client over raw sockets, so that a test controls the exact bytes. The
 * listener calls the constructor's lambda on a thread per connection; it counts the connection,
 * then hands the script a Connection to read, send or reset with. Complete requests from all
 * connections land in m_requests under m_mutex. Both transfer loops wait in steps of at most 100
 * ms and check stopping() in between, since the listener's destructor joins these threads.
 */
#include "support/HostilePeer.h"

#include <poll.h>
#include <sys/socket.h>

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

HostilePeer::HostilePeer(Script script)
    : m_script(std::move(script)), m_listener([this](int fd) {
          ++m_connections;
          Connection connection(*this, fd);
          m_script(connection);
      })
{
}

QString HostilePeer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
}

QList<QByteArray> HostilePeer::requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

bool HostilePeer::Connection::stopping() const
{
    return m_peer.m_listener.stopping();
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
        // With the blank line at offset 40 and a Content-Length of 5, the request is complete at
        // 49 bytes; anything beyond stays in m_buffer for the next call.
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
        // With MSG_NOSIGNAL a client that has gone away gives an error here, not a SIGPIPE that
        // would end the test program.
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
    // Lingering for zero seconds makes the later close() send the RST; the listener closes the
    // socket once the script returns.
    linger option{1, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &option, sizeof option);
    ::shutdown(m_fd, SHUT_RD);
}

} // namespace tw::test
