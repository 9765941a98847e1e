#include "refservice/StorePool.h"

namespace tw::refservice {

namespace {

// Idle connections kept for the next request; more are closed when handed back.
constexpr std::size_t kIdleConnections = 64;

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

StorePool::StorePool(Connect connect, std::unique_ptr<StoreConnection> first) : m_connect(std::move(connect))
{
    giveBack(std::move(first));
}

Result<StorePool::Lease> StorePool::borrow()
{
    {
        std::lock_guard lock(m_mutex);
        while (!m_idle.empty()) {
            std::unique_ptr<StoreConnection> connection = std::move(m_idle.back());
            m_idle.pop_back();
            if (connection->healthy())
                return Lease(*this, std::move(connection));
        }
    }
    Result<std::unique_ptr<StoreConnection>> made = m_connect();
    if (!made)
        return made.error();
    return Lease(*this, std::move(made).value());
}

void StorePool::giveBack(std::unique_ptr<StoreConnection> connection)
{
    // A connection the server dropped is not kept for the next request.
    if (!connection->healthy())
        return;
    std::lock_guard lock(m_mutex);
    if (m_idle.size() < kIdleConnections)
        m_idle.push_back(std::move(connection));
}

} // namespace tw::refservice
