#pragma once

#include "protocol/Result.h"
#include "refservice/StoreConnection.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tw::refservice {

/// The connections of a store: each thread that asks borrows one of its own,
/// with its statements kept, so readers never wait for each other; idle ones
/// are kept for the next request.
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
    std::mutex m_mutex;
    std::vector<std::unique_ptr<StoreConnection>> m_idle;
};

} // namespace tw::refservice
