#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tw::test {

// A raw TCP peer on 127.0.0.1 (a free port) that misbehaves as its script
// says: floods, resets, inflates. Each connection runs the script on a thread
// of its own; the destructor stops and joins them all.
class HostilePeer
{
public:
    class Connection
    {
    public:
        // Reads one request (head and Content-Length body) and records it;
        // empty when the client went away or the peer stops.
        QByteArray readRequest();
        // Sends everything, or fails when the client went away or the peer stops.
        bool send(const QByteArray& bytes);
        // Closes with a reset (RST) instead of an orderly close.
        void reset();
        bool stopping() const;

    private:
        friend class HostilePeer;
        Connection(HostilePeer& peer, int fd) : m_peer(peer), m_fd(fd) {}
        HostilePeer& m_peer;
        int m_fd;
        QByteArray m_buffer;
    };

    using Script = std::function<void(Connection&)>;

    explicit HostilePeer(Script script);
    ~HostilePeer();
    HostilePeer(const HostilePeer&) = delete;
    HostilePeer& operator=(const HostilePeer&) = delete;

    bool isListening() const { return m_port > 0; }
    int port() const { return m_port; }
    QString url(const QString& path = QStringLiteral("/")) const;

    int connectionCount() const { return m_connections.load(); }
    // Every request read so far, head and body as received.
    QList<QByteArray> requests() const;

private:
    void acceptLoop();

    Script m_script;
    int m_listenFd = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_connections{0};
    std::thread m_acceptThread;
    mutable std::mutex m_mutex;
    std::vector<std::thread> m_workers;
    QList<QByteArray> m_requests;
};

} // namespace tw::test
