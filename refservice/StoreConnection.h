#pragma once

#include "protocol/Result.h"
#include "refservice/StoreQuery.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tw::refservice {

/// One of a connection's kept statements: compiled once for the
/// connection's life, bound and stepped at each use, then reset.
class StoreStatement
{
public:
    virtual ~StoreStatement() = default;

    /// Parameter `index` counts from 1. A value that cannot be bound makes
    /// the next step fail. Text and bytes are not copied: they stay where
    /// they are until the statement is reset.
    virtual void bind(int index, std::string_view text) = 0;
    virtual void bindBytes(int index, std::string_view bytes) = 0;
    virtual void bind(int index, std::int64_t value) = 0;

    /// Runs the statement at the first call, then moves on through its rows:
    /// true at a row, false past the last. The error carries the store's own
    /// reason.
    virtual Result<bool> step() = 0;
    virtual std::int64_t integer(int column) const = 0;
    virtual std::string text(int column) const = 0;
    virtual std::string bytes(int column) const = 0;
    /// The rows the finished write changed.
    virtual std::int64_t changes() const = 0;

    /// Ready for the next use: the rows let go and the parameters cleared.
    virtual void reset() = 0;

protected:
    StoreStatement() = default;
};

/// One connection to a store, used by one thread at a time: its kept
/// statements and its transactions. A store that is busy with another
/// writer is waited for by the connection itself.
class StoreConnection
{
public:
    virtual ~StoreConnection() = default;
    StoreConnection(const StoreConnection&) = delete;
    StoreConnection& operator=(const StoreConnection&) = delete;

    /// Makes the tables on a new store and brings an older store's up to date.
    virtual Result<void> makeTables() = 0;

    /// The kept statement for `query`, prepared at its first use.
    virtual StoreStatement& statement(StoreQuery query) = 0;

    /// A write transaction; begun, it holds the store's writes back from
    /// other writers until it is committed or rolled back.
    virtual Result<void> begin() = 0;
    /// A commit that fails leaves the transaction for the caller to roll back.
    virtual Result<void> commit() = 0;
    virtual void rollback() = 0;

    /// False once the server has dropped the connection, which is then not kept.
    virtual bool healthy() const = 0;

protected:
    StoreConnection() = default;
};

} // namespace tw::refservice
