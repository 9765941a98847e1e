#pragma once

#include "support/InnerRun.h"

#include <QByteArray>
#include <QString>

namespace tw::test {

/// Runs this test program again, with only the tests `gtestFilter` names, in
/// a mount namespace of its own where `systemFile` (such as /etc/hosts) holds
/// `contents`, and with the environment variable `marker` set so that the
/// test knows it is the inner run. With `ownNetwork` the run also gets a
/// network namespace of its own with only loopback up.
InnerRun runWithSystemFile(const char* marker, const QString& systemFile, const QByteArray& contents,
                           bool ownNetwork, const QString& gtestFilter);

} // namespace tw::test
