#pragma once

#include "protocol/Result.h"
#include "refservice/StoreConnection.h"

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tw::refservice {

/// The connections of a store, each with its statements kept: a thread
/// borrows one for a call and hands it back, and waits when all are lent.
class StorePool
{
public:
    using Connect = std::function<Result<std::unique_ptr<StoreConnection>>()>;

    /// A borrowed connection, handed back when the lease ends.
    class Lease
    {
    public:
        Lease(StorePool& pool, std::unique_ptr<StoreConnection> connection);
        ~Lease();
        Lease(Lease&&) = default;
        Lease& operator=(Lease&&) = delete;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        StoreConnection& operator*() const { return *m_connection; }

    private:
        StorePool* m_pool;
        std::unique_ptr<StoreConnection> m_connection;
    };

    /// `first` is the connection that made the tables, kept for the first request.
    StorePool(Connect connect, std::unique_ptr<StoreConnection> first);

    /// A connection for this call: an idle one or a new one.
    Result<Lease> borrow();

private:
    void giveBack(std::unique_ptr<StoreConnection> connection);

    Connect m_connect;
    const std::size_t m_most;
    std::mutex m_mutex;
    std::condition_variable m_handedBack;
    std::vector<std::unique_ptr<StoreConnection>> m_idle;
    std::size_t m_open = 0; // lent, idle and being made
};

} // namespace tw::refservice
