/*
 * Puts the wanted contents in a temporary file and reruns the test program through a shell that
 * bind-mounts this file over the system file. The mount happens in a private namespace, so the
 * machine's own file stays as it is. A setup that fails inside the shell is reported as a skip,
 * not as a test failure.
 */
#include "support/SystemFileRun.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

namespace tw::test {

InnerRun runWithSystemFile(const char* marker, const QString& systemFile, const QByteArray& contents,
                           bool ownNetwork, const QString& gtestFilter)
{
    // Must outlive the inner run, because the folder holds the source of the bind mount and is
    // deleted on return.
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("file")));
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size()) {
        InnerRun run;
        run.failure = QStringLiteral("cannot write the file for ") + systemFile;
        return run;
    }
    file.close();
    QStringList arguments;
    // A new network namespace starts with its loopback interface down, hence the extra "ip link"
    // step in the script.
    if (ownNetwork)
        arguments << QStringLiteral("--net");
    // In the shell: $0 the file, $1 the system file, $2 this program, $3 its filter.
    arguments << QStringLiteral("--mount") << QStringLiteral("sh") << QStringLiteral("-c")
              << (ownNetwork ? QStringLiteral("ip link set lo up && ") : QString()) +
                     QStringLiteral("mount --bind \"$0\" \"$1\" && exec \"$2\" \"$3\"")
              << file.fileName() << systemFile;
    InnerRun run = runAgainUnder(marker, arguments, gtestFilter);
    // Without the test program's banner, the namespaces or the mount could not be made.
    if (run.skipReason.isEmpty() && run.failure.isEmpty() &&
        !run.output.contains(QLatin1String("[==========]")))
        run.skipReason = (ownNetwork ? QStringLiteral("no private network and mount namespace here: ")
                                     : QStringLiteral("no private mount namespace here: ")) +
                         run.output;
    return run;
}

} // namespace tw::test
