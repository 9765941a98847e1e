#include "support/SystemFileRun.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

namespace tw::test {

SystemFileRun runWithSystemFile(const char* marker, const QString& systemFile, const QByteArray& contents,
                                bool ownNetwork, const QString& gtestFilter)
{
    SystemFileRun run;
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("file")));
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size()) {
        run.failure = QStringLiteral("cannot write the file for ") + systemFile;
        return run;
    }
    file.close();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(marker), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    QStringList arguments;
    if (ownNetwork)
        arguments << QStringLiteral("--net");
    // In the shell: $0 the file, $1 the system file, $2 this program.
    arguments << QStringLiteral("--mount") << QStringLiteral("sh") << QStringLiteral("-c")
              << QStringLiteral("%1mount --bind \"$0\" \"$1\" && exec \"$2\" --gtest_filter=%2")
                     .arg(ownNetwork ? QStringLiteral("ip link set lo up && ") : QString(), gtestFilter)
              << file.fileName() << systemFile << QCoreApplication::applicationFilePath();
    child.start(QStringLiteral("unshare"), arguments);
    if (!child.waitForStarted(5000)) {
        run.skipReason = QStringLiteral("unshare is not available");
        return run;
    }
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
        run.failure = QStringLiteral("the run with its own ") + systemFile + QStringLiteral(" did not end");
        return run;
    }
    run.output = QString::fromLocal8Bit(child.readAll());
    // The test program's banner: it started inside.
    if (!run.output.contains(QLatin1String("[==========]"))) {
        run.skipReason = (ownNetwork ? QStringLiteral("no private network and mount namespace here: ")
                                     : QStringLiteral("no private mount namespace here: ")) +
                         run.output;
        return run;
    }
    run.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    return run;
}

} // namespace tw::test
