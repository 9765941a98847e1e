#pragma once

#include <QString>
#include <QStringList>

namespace tw::test {

/// How a test that ran itself again under unshare ended.
struct InnerRun
{
    /// Why it could not be run there (no unshare, no private namespace);
    /// empty when it ran.
    QString skipReason;
    /// What went wrong around the run (its files, a run that did not end).
    QString failure;
    int exitCode = -1;
    QString output;
};

/// Runs this test program again as `unshare <unshareArguments> <program>
/// --gtest_filter=<gtestFilter>` (or, where the arguments end in a shell's
/// command, with the program as that shell's last argument), with the
/// environment variable `marker` set so that the test knows it is inside.
InnerRun runAgainUnder(const char* marker, const QStringList& unshareArguments, const QString& gtestFilter);

/// What the outer run of such a test checks: skipped where the inner run
/// could not be made, else the inner run's one test passed.
void expectInnerRunPassed(const InnerRun& run);

} // namespace tw::test
