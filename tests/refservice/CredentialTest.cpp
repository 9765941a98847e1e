// The credential check, on SQLite and a real PostgreSQL server alike: hashes
// of an older iteration count remade at the next good login, good checks kept
// a short while and ended by a password change, the same work for every
// refused check, and the throttle in front of all of it.

#include "EachStore.h"
#include "ServiceHarness.h"
#include "StoreResult.h"

#include "refservice/Database.h"
#include "refservice/Protocol.h"
#include "refservice/Service.h"
#include "refservice/VerifiedCredentials.h"

#include <gtest/gtest.h>

#include <libpq-fe.h>
#include <sqlite3.h>

using namespace tw::refservice;
using tw::ErrorCode;
using tw::test::isOk;
using tw::test::pluginFormBody;

namespace {

constexpr std::uint64_t kOneDerivation = kHashIterations;

class Credentials : public tw::test::EachStore
{
protected:
    /// Opens the store and the service on it, with `throttle`.
    void open(CredentialThrottle::Rules throttle = {})
    {
        auto opened = Database::open(m_location);
        ASSERT_TRUE(isOk(opened));
        m_database = std::move(opened).value();
        m_service = std::make_unique<Service>(*m_database, PublicAddresses{"http://127.0.0.1:9"}, throttle);
    }

    void addAccount(const std::string& name, const std::string& password, int iterations = kHashIterations)
    {
        StoredSecret secret;
        std::string error;
        ASSERT_TRUE(hashDigest(credentialDigest(name, password), &secret, &error, iterations)) << error;
        ASSERT_TRUE(isOk(m_database->addAccount(name, secret)));
    }

    StoredSecret storedSecret(const std::string& name)
    {
        auto account = m_database->findAccount(name);
        EXPECT_TRUE(isOk(account));
        return account ? account->secret : StoredSecret{};
    }

    /// A protocol request's result with `digest` as the password, and the
    /// key derivation work it cost.
    struct Login
    {
        std::string result;
        std::uint64_t work = 0;
    };
    Login loginWithDigest(const std::string& name, const std::string& digest,
                          const std::string& client = "127.0.0.2")
    {
        Service::Caller caller{client};
        const std::uint64_t before = keyDerivationWork();
        const PlistAnswer answer = m_service->calendarList(
            pluginFormBody({{"login", name},
                            {"password", digest},
                            {"pluginBuildNumber", tw::protocol::pluginBuildNumberText()}}),
            &caller);
        return {answer.result(), keyDerivationWork() - before};
    }
    Login login(const std::string& name, const std::string& password, const std::string& client = "127.0.0.2")
    {
        return loginWithDigest(name, credentialDigest(name, password), client);
    }

    /// An accounts table as the service made it before it stored the
    /// iteration count, with one account hashed at the count it used then.
    void makeOlderStore(const std::string& name, const std::string& password)
    {
        StoredSecret secret;
        std::string error;
        ASSERT_TRUE(hashDigest(credentialDigest(name, password), &secret, &error, kFirstHashIterations))
            << error;
        const std::string table =
            "CREATE TABLE accounts (id " + std::string(onPostgres() ? "BIGSERIAL" : "INTEGER") +
            " PRIMARY KEY, name TEXT NOT NULL UNIQUE, public_id TEXT NOT NULL UNIQUE, salt " +
            (onPostgres() ? "BYTEA" : "BLOB") + " NOT NULL, hash " + (onPostgres() ? "BYTEA" : "BLOB") +
            " NOT NULL, created BIGINT NOT NULL)";
        if (onPostgres()) {
            PGconn* db = PQconnectdb(m_location.c_str());
            ASSERT_EQ(PQstatus(db), CONNECTION_OK) << PQerrorMessage(db);
            PGresult* made = PQexec(db, table.c_str());
            EXPECT_EQ(PQresultStatus(made), PGRES_COMMAND_OK) << PQerrorMessage(db);
            PQclear(made);
            const char* values[] = {name.c_str(), secret.salt.data(), secret.hash.data()};
            const int lengths[] = {0, static_cast<int>(secret.salt.size()),
                                   static_cast<int>(secret.hash.size())};
            const int binary[] = {0, 1, 1};
            PGresult* inserted = PQexecParams(
                db, "INSERT INTO accounts (name, public_id, salt, hash, created) VALUES ($1, 'p', $2, $3, 0)",
                3, nullptr, values, lengths, binary, 0);
            EXPECT_EQ(PQresultStatus(inserted), PGRES_COMMAND_OK) << PQerrorMessage(db);
            PQclear(inserted);
            PQfinish(db);
            return;
        }
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(m_location.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, table.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(
            db, "INSERT INTO accounts (name, public_id, salt, hash, created) VALUES (?1, 'p', ?2, ?3, 0)", -1,
            &insert, nullptr);
        sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_blob(insert, 2, secret.salt.data(), static_cast<int>(secret.salt.size()),
                          SQLITE_TRANSIENT);
        sqlite3_bind_blob(insert, 3, secret.hash.data(), static_cast<int>(secret.hash.size()),
                          SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE) << sqlite3_errmsg(db);
        sqlite3_finalize(insert);
        sqlite3_close(db);
    }

    std::unique_ptr<Database> m_database;
    std::unique_ptr<Service> m_service;
};

TEST_P(Credentials, AHashOfAnOlderCountIsRemadeAtTheFirstGoodLoginAndStillLogsIn)
{
    ASSERT_NO_FATAL_FAILURE(makeOlderStore("ann", "secret1"));
    ASSERT_NO_FATAL_FAILURE(open());
    const StoredSecret older = storedSecret("ann");
    ASSERT_EQ(older.iterations, kFirstHashIterations);

    // A wrong password leaves the hash as it is.
    EXPECT_EQ(login("ann", "wrong").result, result::invalidLogin);
    EXPECT_EQ(storedSecret("ann").hash, older.hash);

    // The good one: checked at the stored count (made up to a full derivation's
    // work), then hashed again at the current count.
    const Login first = login("ann", "secret1");
    EXPECT_EQ(first.result, result::ok);
    EXPECT_EQ(first.work, 2 * kOneDerivation);
    const StoredSecret renewed = storedSecret("ann");
    EXPECT_EQ(renewed.iterations, kHashIterations);
    EXPECT_NE(renewed.salt, older.salt);
    EXPECT_NE(renewed.hash, older.hash);

    // A service started afresh (nothing kept) checks the new hash.
    ASSERT_NO_FATAL_FAILURE(open());
    const Login again = login("ann", "secret1");
    EXPECT_EQ(again.result, result::ok);
    EXPECT_EQ(again.work, kOneDerivation);
    EXPECT_EQ(login("ann", "wrong").result, result::invalidLogin);
    EXPECT_EQ(storedSecret("ann").hash, renewed.hash);
}

TEST_P(Credentials, AHashRemadeMeanwhileIsNotOverwritten)
{
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(addAccount("ann", "secret1", kFirstHashIterations));
    const StoredSecret older = storedSecret("ann");
    StoredSecret changed, renewed;
    std::string error;
    ASSERT_TRUE(hashDigest(credentialDigest("ann", "secret2"), &changed, &error)) << error;
    ASSERT_TRUE(hashDigest(credentialDigest("ann", "secret1"), &renewed, &error)) << error;
    ASSERT_TRUE(isOk(m_database->setAccountSecret("ann", changed)));
    // The password was changed after `older` was read: the remade hash of the old one is not stored.
    EXPECT_EQ(m_database->renewAccountSecret("ann", older, renewed).code(), ErrorCode::NotFound);
    EXPECT_EQ(m_database->renewAccountSecret("nobody", older, renewed).code(), ErrorCode::NotFound);
    EXPECT_EQ(storedSecret("ann").hash, changed.hash);
    EXPECT_TRUE(isOk(m_database->renewAccountSecret("ann", changed, renewed)));
    EXPECT_EQ(storedSecret("ann").hash, renewed.hash);
}

TEST_P(Credentials, AGoodCredentialIsCheckedOnceAndAWrongOneAlways)
{
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(addAccount("ann", "secret1"));
    ASSERT_NO_FATAL_FAILURE(addAccount("bob", "secret1"));
    struct Step
    {
        const char* name;
        const char* password;
        const char* result;
        std::uint64_t work;
    };
    const Step steps[] = {
        {"ann", "secret1", result::ok, kOneDerivation},
        {"ann", "secret1", result::ok, 0},
        {"ann", "secret2", result::invalidLogin, kOneDerivation},
        {"ann", "Secret1", result::invalidLogin, kOneDerivation},
        {"ann", "secret1", result::ok, 0},
        // The same password of another account is that account's own check.
        {"bob", "secret1", result::ok, kOneDerivation},
        {"bob", "secret1", result::ok, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.name) + "/" + step.password);
        const Login done = login(step.name, step.password);
        EXPECT_EQ(done.result, step.result);
        EXPECT_EQ(done.work, step.work);
    }
    // The digest of another name with the right password is no key to the kept check.
    const Login crossed = loginWithDigest("ann", credentialDigest("bob", "secret1"));
    EXPECT_EQ(crossed.result, result::invalidLogin);
    EXPECT_EQ(crossed.work, kOneDerivation);
}

TEST_P(Credentials, APasswordChangedElsewhereEndsTheKeptCheckAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(addAccount("ann", "secret1"));
    ASSERT_EQ(login("ann", "secret1").result, result::ok);
    ASSERT_EQ(login("ann", "secret1").work, 0u);

    // The administration command changes it in a process of its own.
    auto opened = Database::open(m_location);
    ASSERT_TRUE(isOk(opened));
    const std::unique_ptr<Database> administration = std::move(opened).value();
    std::string error;
    StoredSecret changed;
    ASSERT_TRUE(hashDigest(credentialDigest("ann", "secret2"), &changed, &error)) << error;
    ASSERT_TRUE(isOk(administration->setAccountSecret("ann", changed)));
    const Login old = login("ann", "secret1");
    EXPECT_EQ(old.result, result::invalidLogin);
    EXPECT_EQ(old.work, kOneDerivation);
    EXPECT_EQ(login("ann", "secret2").result, result::ok);
    EXPECT_EQ(login("ann", "secret2").work, 0u);

    // A deleted account is refused though its check was kept; the same name
    // made again with the same password is checked afresh.
    ASSERT_TRUE(isOk(administration->deleteAccount("ann")));
    EXPECT_EQ(login("ann", "secret2").result, result::invalidLogin);
    StoredSecret again;
    ASSERT_TRUE(hashDigest(credentialDigest("ann", "secret2"), &again, &error)) << error;
    ASSERT_TRUE(isOk(administration->addAccount("ann", again)));
    const Login remade = login("ann", "secret2");
    EXPECT_EQ(remade.result, result::ok);
    EXPECT_EQ(remade.work, kOneDerivation);
}

TEST_P(Credentials, EveryRefusedCheckCostsOneFullDerivation)
{
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(addAccount("ann", "secret1"));
    ASSERT_NO_FATAL_FAILURE(addAccount("old", "secret1", kFirstHashIterations));
    ASSERT_EQ(login("ann", "secret1").work, kOneDerivation); // kept from here on
    struct Case
    {
        const char* what;
        std::string name;
        std::string digest;
    };
    const Case cases[] = {
        {"an unknown name", "nobody", credentialDigest("nobody", "secret1")},
        {"a wrong password", "ann", credentialDigest("ann", "wrong")},
        {"a wrong password of a hash not yet remade", "old", credentialDigest("old", "wrong")},
        {"a digest of the wrong form", "ann", "secret1"},
        {"an upper-case digest", "ann",
         [] {
             std::string digest = credentialDigest("ann", "secret1");
             for (char& c : digest)
                 c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             return digest;
         }()},
        {"no name", "", credentialDigest("", "secret1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each from a client of its own, so that the throttle never steps in.
        const Login refused =
            loginWithDigest(c.name, c.digest, std::string("127.0.1.") + std::to_string(&c - cases));
        EXPECT_EQ(refused.result, result::invalidLogin);
        EXPECT_EQ(refused.work, kOneDerivation);
    }
    // The hash not yet remade is still the old one.
    EXPECT_EQ(storedSecret("old").iterations, kFirstHashIterations);
}

TEST_P(Credentials, TheThrottleStopsAKeptGoodCredentialToo)
{
    CredentialThrottle::Rules throttle;
    throttle.freeFailures = 2;
    ASSERT_NO_FATAL_FAILURE(open(throttle));
    ASSERT_NO_FATAL_FAILURE(addAccount("ann", "secret1"));
    ASSERT_EQ(login("ann", "secret1").result, result::ok);
    // Wrong guesses at the name, each from a client of its own, pay a
    // derivation each and count against the name.
    for (const char* client : {"127.0.2.1", "127.0.2.2"}) {
        const Login guess = login("ann", "guess", client);
        EXPECT_EQ(guess.result, result::invalidLogin);
        EXPECT_EQ(guess.work, kOneDerivation);
    }
    // Now the name waits: the good credential, kept or not, is not checked at all.
    Service::Caller caller{"127.0.2.3"};
    const std::uint64_t before = keyDerivationWork();
    const PlistAnswer answer = m_service->calendarList(
        pluginFormBody({{"login", "ann"},
                        {"password", credentialDigest("ann", "secret1")},
                        {"pluginBuildNumber", tw::protocol::pluginBuildNumberText()}}),
        &caller);
    EXPECT_EQ(answer.result(), result::invalidLogin);
    EXPECT_GT(caller.retryAfter.count(), 0);
    EXPECT_EQ(keyDerivationWork() - before, 0u);
}

INSTANTIATE_TEST_SUITE_P(Stores, Credentials, tw::test::kEachStore, tw::test::storeName);

// The running service and the administration command, each a process of its
// own: a password changed while the good old one is kept refuses it at once.
TEST(CredentialsOfTheRunningService, APasswordChangedByTheCommandIsRefusedAtOnce)
{
    tw::test::ServiceHarness service;
    QString error;
    ASSERT_TRUE(service.addAccount("demo", "secret1", &error)) << error.toStdString();
    ASSERT_TRUE(service.start(&error)) << error.toStdString();
    auto status = [&](const char* password) {
        auto client = service.client();
        client.set_basic_auth("demo", password);
        auto answer = client.Get("/publish/demo/");
        return answer ? answer->status : -1;
    };
    ASSERT_EQ(status("secret1"), 200);
    ASSERT_EQ(status("secret1"), 200);
    const tw::test::CommandResult changed =
        tw::test::runServiceCommand({"passwd", "demo", "--data", service.dataPath()}, "secret2\n");
    ASSERT_EQ(changed.status, 0) << changed.err.toStdString();
    EXPECT_EQ(status("secret1"), 401);
    EXPECT_EQ(status("secret2"), 200);
}

// The kept checks themselves: their lifetime, their bound, and the stored
// secret each names.
TEST(VerifiedCredentials, EntriesEndWithTheirLifetimeTheirSecretOrTheirAccount)
{
    VerifiedCredentials::Rules rules;
    rules.maxEntries = 3;
    rules.lifetime = std::chrono::seconds(60);
    VerifiedCredentials kept(rules);
    const StoredSecret secret{"salt", std::string(32, 'h'), kHashIterations};
    const auto start = VerifiedCredentials::Clock::now();
    const std::string digest = credentialDigest("ann", "secret1");
    kept.remember("ann", digest, secret, start);
    EXPECT_TRUE(kept.contains("ann", digest, secret, start + std::chrono::seconds(59)));
    // Found again does not make it live longer.
    EXPECT_FALSE(kept.contains("ann", digest, secret, start + std::chrono::seconds(60)));
    EXPECT_EQ(kept.size(), 0u);

    kept.remember("ann", digest, secret, start);
    EXPECT_FALSE(kept.contains("bob", digest, secret, start));
    EXPECT_FALSE(kept.contains("ann", credentialDigest("ann", "secret2"), secret, start));
    StoredSecret changed = secret;
    changed.hash[0] = 'x';
    EXPECT_FALSE(kept.contains("ann", digest, changed, start));
    EXPECT_FALSE(kept.contains("ann", digest, secret, start)) << "a changed secret ends the entry";

    // The oldest go first past the bound; forgetting an account ends all of its entries.
    for (const char* name : {"a", "b", "c", "d"})
        kept.remember(name, digest, secret, start);
    EXPECT_EQ(kept.size(), 3u);
    EXPECT_FALSE(kept.contains("a", digest, secret, start));
    EXPECT_TRUE(kept.contains("d", digest, secret, start));
    kept.remember("d", credentialDigest("d", "other"), secret, start);
    kept.forget("d");
    EXPECT_FALSE(kept.contains("d", digest, secret, start));
    EXPECT_FALSE(kept.contains("d", credentialDigest("d", "other"), secret, start));
    EXPECT_TRUE(kept.contains("c", digest, secret, start));
}

} // namespace
