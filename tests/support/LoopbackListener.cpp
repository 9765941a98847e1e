/*
 * Accepts connections on one thread and hands each to a worker thread that runs m_serve and then
 * closes the socket. Threads of finished connections stay in m_workers until the destructor joins
 * them. The destructor waits for running m_serve calls to return, so long ones have to watch
 * stopping().
 */
#include "support/LoopbackListener.h"

#include "support/LoopbackSocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tw::test {

LoopbackListener::LoopbackListener(Serve serve) : m_serve(std::move(serve))
{
    m_listenFd = listenOnLoopback(64, &m_port);
    if (m_listenFd >= 0)
        m_acceptThread = std::thread([this] { acceptLoop(); });
}

LoopbackListener::~LoopbackListener()
{
    m_stopping = true;
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    // The accept thread has ended, so no worker can be added after this swap.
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

void LoopbackListener::acceptLoop()
{
    while (!m_stopping) {
        // Wakes every 100 ms to see whether the listener stops.
        pollfd p{m_listenFd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard lock(m_mutex);
        m_workers.emplace_back([this, fd] {
            m_serve(fd);
            ::close(fd);
        });
    }
}

} // namespace tw::test
