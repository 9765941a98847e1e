#pragma once

#include "support/LoopbackListener.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>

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

    bool isListening() const { return m_listener.isListening(); }
    int port() const { return m_listener.port(); }
    QString url(const QString& path = QStringLiteral("/")) const;

    int connectionCount() const { return m_connections.load(); }
    // Every request read so far, head and body as received.
    QList<QByteArray> requests() const;

private:
    Script m_script;
    std::atomic<int> m_connections{0};
    mutable std::mutex m_mutex;
    QList<QByteArray> m_requests;
    LoopbackListener m_listener;
};

} // namespace tw::test
