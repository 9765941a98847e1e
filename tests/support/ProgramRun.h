#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tw::test {

/// How a program run ended: its exit status (-1 when it did not start, crashed
/// or was stopped at the deadline) and what it wrote.
struct ProgramRun
{
    int status = -1;
    QString out;
    QString err;
};

/// Runs `program` to its end with `input` on its standard input; a run that
/// outlasts `timeoutMs` is killed.
ProgramRun runProgram(const QString& program, const QStringList& args, const QByteArray& input = {},
                      int timeoutMs = 60000);

} // namespace tw::test
