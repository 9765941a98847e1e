#pragma once

#include <QByteArray>
#include <QString>

namespace tw::test {

/// How a test that ran itself again with a system file of its own ended.
struct SystemFileRun
{
    /// Why it could not be run (no unshare, no private namespaces); empty
    /// when it ran.
    QString skipReason;
    /// What went wrong around the run (the file, a run that did not end).
    QString failure;
    int exitCode = -1;
    QString output;
};

/// Runs this test program again, with only the tests `gtestFilter` names, in
/// a mount namespace of its own where `systemFile` (such as /etc/hosts) holds
/// `contents`, and with the environment variable `marker` set so that the
/// test knows it is the inner run. With `ownNetwork` the run also gets a
/// network namespace of its own with only loopback up.
SystemFileRun runWithSystemFile(const char* marker, const QString& systemFile, const QByteArray& contents,
                                bool ownNetwork, const QString& gtestFilter);

} // namespace tw::test
