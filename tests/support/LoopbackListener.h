#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tw::test {

// A TCP listener on 127.0.0.1 (a free port) that serves each connection on a
// thread of its own and closes it afterwards; the destructor stops and joins
// them all. Declared last in its owner, it stops before what serving uses.
class LoopbackListener
{
public:
    using Serve = std::function<void(int fd)>;

    explicit LoopbackListener(Serve serve);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    bool isListening() const { return m_port > 0; }
    int port() const { return m_port; }
    // True once the destructor began: a connection's work should end.
    bool stopping() const { return m_stopping; }

private:
    void acceptLoop();

    Serve m_serve;
    int m_listenFd = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::mutex m_mutex;
    std::vector<std::thread> m_workers;
    std::thread m_acceptThread;
};

} // namespace tw::test
