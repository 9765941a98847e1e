#pragma once

#include <QString>

namespace tw::test {

/// How a test that ran itself again inside an empty network namespace ended.
struct EmptyNetworkRun
{
    /// Why it could not be run there (no unshare, no private namespace);
    /// empty when it ran.
    QString skipReason;
    int exitCode = -1;
    QString output;
};

/// True inside the run that runEmptyNetwork started.
bool insideEmptyNetwork();

/// Runs this test program again under `unshare --net`, with only the tests
/// that `gtestFilter` names, and with insideEmptyNetwork() true there: a
/// network namespace with no interface up, not even loopback.
EmptyNetworkRun runInEmptyNetwork(const QString& gtestFilter);

} // namespace tw::test
