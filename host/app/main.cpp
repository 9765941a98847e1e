#include "host/app/DisplayCheck.h"
#include "host/app/HostCommandLine.h"
#include "host/app/HostCommands.h"
#include "host/sdk/HostApplication.h"
#include "platform/PropertyList.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The bundle relative to the folder that holds this executable: bin/.. ->
// lib/tidewell/plugins/Tidewell.plugin, in the build folder as in an
// installed prefix, wherever either was moved.
QString defaultBundlePath()
{
    return QDir(QCoreApplication::applicationDirPath() + u'/' + QLatin1String(host::kBundleBesideProgram))
        .absolutePath();
}

// The site document `window` opens when none is named.
QString defaultWindowDocument()
{
    const QString folder = QDir::homePath() + QStringLiteral("/Tidewell");
    QDir().mkpath(folder);
    return folder + QStringLiteral("/site.plist");
}

QString text(const std::string& value)
{
    return QString::fromLocal8Bit(value.data(), static_cast<qsizetype>(value.size()));
}

} // namespace

int main(int argc, char** argv)
{
    const tw::cli::Program& program = host::hostProgram();
    const tw::cli::Parsed command = tw::cli::parse(program, argc, argv);
    if (const std::optional<int> status = tw::cli::answerWithoutVerb(program, command))
        return *status;

    const bool wantsWindow = command.verb == "window";
    // The plug-in always loads its view, so there is one code path: every verb
    // but `window` runs Qt offscreen; `window` without a display says so at once.
    QString noDisplay;
    if (wantsWindow && !host::displayIsUsable(&noDisplay)) {
        std::fprintf(stderr, "tidewell-host: window needs a display: %s\n", qPrintable(noDisplay));
        return 1;
    }
    if (!wantsWindow && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt wants a private runtime folder; without a session (CI, ssh) it
    // falls back to one of its own with a warning on every start.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QByteArray runtime =
            QDir::tempPath().toLocal8Bit() + "/runtime-" + QByteArray::number(::getuid());
        ::mkdir(runtime.constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", runtime);
    }
    // Export and preview show no widget and draw no text: a core application
    // spares them the window system's plug-in and, at exit, the reading of
    // the font configuration that a GUI application does on its way out.
    const bool headless = command.verb == "export" || command.verb == "preview";
    const std::unique_ptr<QCoreApplication> app = headless ? std::make_unique<QCoreApplication>(argc, argv)
                                                           : std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tidewell-host"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TW_VERSION));

    QFile info(QStringLiteral(":/host/Info.plist"));
    if (info.open(QIODevice::ReadOnly))
        host::HostApplication::setMainBundleInfo(tw::parsePropertyList(info.readAll()).value.toMap());

    const QString bundle = command.has("--bundle") ? text(command.value("--bundle")) : defaultBundlePath();
    const std::string& verb = command.verb;
    auto operand = [&command](size_t i) { return text(command.operands.at(i)); };
    if (verb == "info")
        return host::runInfo(bundle);
    if (verb == "new") {
        QStringList options;
        for (const auto& [name, value] : command.options) {
            if (name != "--bundle")
                options << text(name) << text(value);
        }
        return host::runNew(bundle, operand(0), options);
    }
    if (verb == "show")
        return host::runShow(bundle, operand(0));
    if (verb == "export" || verb == "preview")
        return host::runExport(bundle, operand(0), operand(1), verb == "preview",
                               command.number("--jobs", 0));
    if (verb == "account")
        return host::runAccount(bundle, operand(0), command.number("--page", 1),
                                text(command.value("--user")));
    if (verb == "calendar")
        return host::runCalendar(bundle, operand(0), command.number("--page", 1),
                                 text(command.value("--choose")));
    if (verb == "window")
        return host::runWindow(bundle, command.operands.empty() ? defaultWindowDocument() : operand(0));
    // The table names a verb that has no code: a fault of this program.
    std::fprintf(stderr, "tidewell-host: the verb %s is not implemented\n", verb.c_str());
    return 1;
}
