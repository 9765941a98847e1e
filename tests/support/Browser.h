#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>

namespace tw::test {

/// Headless chromium kept running on a page until the test is done with it
/// (a page that reports back, say), then ended. Each browser has a fresh profile.
class Browser
{
public:
    static const char* path() { return "/usr/bin/chromium"; }
    static bool available();
    /// The flags of every headless run: no first-run work, no background
    /// traffic, the profile folder given, and no sandbox when run as root.
    static QStringList headlessArguments(const QString& profile);
    /// Starts chromium on `url` at the given window size with extra flags.
    bool open(const std::string& url, int width, int height, const QStringList& extra = {});
    void close();
    ~Browser() { close(); }
    /// The running browser's profile folder.
    const QString& profile() const { return m_profile; }

private:
    std::unique_ptr<QProcess> m_process;
    QString m_profile;
};

} // namespace tw::test
