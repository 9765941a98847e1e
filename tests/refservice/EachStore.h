#pragma once

#include "PostgresServer.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace tw::test {

/// Tests run on each store the service has, by their parameter: "sqlite", a
/// file in a temporary folder, or "postgresql", a new database on a real
/// PostgreSQL server that the suite shares (skipped where it cannot run).
/// Instantiate with INSTANTIATE_TEST_SUITE_P(Stores, Suite, kEachStore, storeName).
class EachStore : public ::testing::TestWithParam<const char*>
{
protected:
    static void TearDownTestSuite()
    {
        delete s_postgres;
        s_postgres = nullptr;
    }

    /// Sets m_location to the store's address.
    void SetUp() override
    {
        m_location = m_dir.path().toStdString() + "/tidewell.db";
        if (!onPostgres())
            return;
        if (const QString reason = PostgresServer::unavailableReason(); !reason.isEmpty())
            GTEST_SKIP() << reason.toStdString();
        QString failure;
        if (!s_postgres) {
            s_postgres = new PostgresServer;
            ASSERT_TRUE(s_postgres->start(&failure)) << failure.toStdString();
        }
        m_location = s_postgres->newDatabase(&failure);
        ASSERT_FALSE(m_location.empty()) << failure.toStdString();
    }

    bool onPostgres() const { return std::string(GetParam()) == "postgresql"; }

    TempDir m_dir;
    std::string m_location;

private:
    static inline PostgresServer* s_postgres = nullptr;
};

inline const auto kEachStore = ::testing::Values("sqlite", "postgresql");

inline std::string storeName(const ::testing::TestParamInfo<const char*>& info)
{
    return info.param;
}

} // namespace tw::test
