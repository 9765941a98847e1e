/*
 * Runs a child process synchronously and collects its exit status and output.
 */
#include "support/ProgramRun.h"

#include <QProcess>

namespace tw::test {

ProgramRun runProgram(const QString& program, const QStringList& args, const QByteArray& input, int timeoutMs)
{
    ProgramRun run;
    QProcess process;
    process.start(program, args);
    if (!process.waitForStarted(5000))
        return run;
    process.write(input);
    // Sends end of input, so a child that reads until then can finish.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        // Lets the killed child end before QProcess is destroyed; its output is dropped.
        process.waitForFinished(2000);
        return run;
    }
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

} // namespace tw::test
