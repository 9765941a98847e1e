#pragma once

#include "support/InnerRun.h"

#include <QString>

namespace tw::test {

/// True inside the run that runInEmptyNetwork started.
bool insideEmptyNetwork();

/// Runs this test program again under `unshare --net`, with only the tests
/// that `gtestFilter` names, and with insideEmptyNetwork() true there: a
/// network namespace with no interface up, not even loopback.
InnerRun runInEmptyNetwork(const QString& gtestFilter);

} // namespace tw::test
