#include "support/Browser.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <thread>
#include <unistd.h>

namespace tw::test {

bool Browser::available()
{
    return QFile::exists(QString::fromLatin1(path()));
}

QStringList Browser::headlessArguments(const QString& profile)
{
    QStringList arguments = {"--headless",
                             "--disable-gpu",
                             "--disable-quic",
                             "--no-first-run",
                             "--disable-background-networking",
                             "--disable-component-update",
                             "--disable-sync",
                             "--user-data-dir=" + profile};
    if (geteuid() == 0)
        arguments << "--no-sandbox";
    return arguments;
}

bool Browser::open(const std::string& url, int width, int height, const QStringList& extra)
{
    close();
    {
        QTemporaryDir profile(QDir::tempPath() + "/tidewell-chromium-XXXXXX");
        profile.setAutoRemove(false);
        m_profile = profile.path();
    }
    QStringList arguments = headlessArguments(m_profile);
    arguments << "--hide-scrollbars" << QString("--window-size=%1,%2").arg(width).arg(height) << extra
              << QString::fromStdString(url);
    m_process = std::make_unique<QProcess>();
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setStandardErrorFile(QProcess::nullDevice());
    m_process->start(QString::fromLatin1(path()), arguments);
    return m_process->waitForStarted(10000);
}

void Browser::close()
{
    if (!m_process)
        return;
    m_process->terminate();
    if (!m_process->waitForFinished(5000)) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
    m_process.reset();
    // The browser's helpers may still be writing into the profile for a moment.
    for (int attempt = 0; attempt < 20 && QDir(m_profile).exists(); ++attempt) {
        QDir(m_profile).removeRecursively();
        if (QDir(m_profile).exists())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    m_profile.clear();
}

} // namespace tw::test
