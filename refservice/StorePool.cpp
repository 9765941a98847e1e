#include "refservice/StorePool.h"

#include <algorithm>
#include <thread>

namespace tw::refservice {

namespace {

// A statement holds its connection for microseconds, so a few connections
// serve any number of visitors: a thread finding all of them busy waits for
// one. Fewer connections each keep more of the store's pages in their cache
// (a connection per visitor being answered kept small caches that each read
// the same pages again).
std::size_t mostConnections()
{
    return std::max<std::size_t>(8, std::thread::hardware_concurrency());
}

} // namespace

StorePool::Lease::Lease(StorePool& pool, std::unique_ptr<StoreConnection> connection)
    : m_pool(&pool), m_connection(std::move(connection))
{
}

StorePool::Lease::~Lease()
{
    if (m_connection)
        m_pool->giveBack(std::move(m_connection));
}

StorePool::StorePool(Connect connect, std::unique_ptr<StoreConnection> first)
    : m_connect(std::move(connect)), m_most(mostConnections())
{
    m_open = 1;
    giveBack(std::move(first));
}

Result<StorePool::Lease> StorePool::borrow()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        // The connection handed back last: its cache is the warmest.
        while (!m_idle.empty()) {
            std::unique_ptr<StoreConnection> connection = std::move(m_idle.back());
            m_idle.pop_back();
            if (connection->healthy())
                return Lease(*this, std::move(connection));
            --m_open;
        }
        if (m_open < m_most)
            break;
        m_handedBack.wait(lock);
    }
    ++m_open;
    lock.unlock();
    Result<std::unique_ptr<StoreConnection>> made = m_connect();
    if (!made) {
        lock.lock();
        --m_open;
        lock.unlock();
        m_handedBack.notify_one();
        return made.error();
    }
    return Lease(*this, std::move(made).value());
}

void StorePool::giveBack(std::unique_ptr<StoreConnection> connection)
{
    {
        std::lock_guard lock(m_mutex);
        // A connection the server dropped is not kept: its place is free.
        if (connection->healthy())
            m_idle.push_back(std::move(connection));
        else
            --m_open;
    }
    m_handedBack.notify_one();
}

} // namespace tw::refservice
