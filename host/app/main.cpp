#include "host/app/DisplayCheck.h"
#include "host/app/HostCommands.h"
#include "host/sdk/HostApplication.h"
#include "platform/PropertyList.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void printUsage()
{
    std::fputs("usage: tidewell-host [--bundle DIR] <verb> ...\n"
               "  info                              name, author, description and icon of the plug-in\n"
               "  new DOC [--base URL] [--title T] [--location L] [--name N] [--files-folder F]\n"
               "                                    add a calendar page to the site document DOC\n"
               "  show DOC                          print each page's parameters and settings\n"
               "  export DOC OUTDIR [--jobs N]      export every calendar page into OUTDIR\n"
               "  preview DOC OUTDIR [--jobs N]     the same, as the host's preview\n"
               "  account DOC --user NAME [--page N]  validate page N's account (password on stdin)\n"
               "  calendar DOC [--choose NAME] [--page N]  reload page N's calendars, choose one\n"
               "  window DOC                        edit the site's pages in a window\n",
               stderr);
}

// The bundle beside the folder that holds this executable (build/bin/.. ->
// build/Tidewell.plugin), unless --bundle names another one.
QString defaultBundlePath()
{
    return QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../Tidewell.plugin"))
        .absolutePath();
}

} // namespace

int main(int argc, char** argv)
{
    QStringList raw;
    for (int i = 1; i < argc; ++i)
        raw.append(QString::fromLocal8Bit(argv[i]));
    const bool wantsWindow = raw.contains(QStringLiteral("window"));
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
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tidewell-host"));

    QFile info(QStringLiteral(":/host/Info.plist"));
    if (info.open(QIODevice::ReadOnly))
        host::HostApplication::setMainBundleInfo(tw::parsePropertyList(info.readAll()).value.toMap());

    QString bundle = defaultBundlePath();
    QStringList args;
    for (int i = 0; i < raw.size(); ++i) {
        if (raw.at(i) == QStringLiteral("--bundle") && i + 1 < raw.size())
            bundle = raw.at(++i);
        else if (raw.at(i) == QStringLiteral("--help") || raw.at(i) == QStringLiteral("-h")) {
            printUsage();
            return 0;
        } else
            args.append(raw.at(i));
    }
    if (args.isEmpty()) {
        printUsage();
        return 2;
    }
    const QString verb = args.takeFirst();
    auto takeJobs = [&args](int* jobs) {
        const int at = args.indexOf(QStringLiteral("--jobs"));
        if (at < 0)
            return true;
        bool ok = false;
        *jobs = at + 1 < args.size() ? args.at(at + 1).toInt(&ok) : 0;
        args.remove(at, qMin<qsizetype>(2, args.size() - at));
        return ok && *jobs > 0;
    };
    if (verb == QStringLiteral("info") && args.isEmpty())
        return host::runInfo(bundle);
    if (verb == QStringLiteral("new") && !args.isEmpty())
        return host::runNew(bundle, args.first(), args.mid(1));
    if (verb == QStringLiteral("show") && args.size() == 1)
        return host::runShow(bundle, args.first());
    if (verb == QStringLiteral("export") || verb == QStringLiteral("preview")) {
        int jobs = 0;
        if (!takeJobs(&jobs) || args.size() != 2) {
            std::fputs("tidewell-host: export and preview take DOC OUTDIR [--jobs N] with N above 0\n",
                       stderr);
            return 2;
        }
        return host::runExport(bundle, args.at(0), args.at(1), verb == QStringLiteral("preview"), jobs);
    }
    auto takeOption = [&args](const QString& name) {
        const int at = args.indexOf(name);
        if (at < 0 || at + 1 >= args.size())
            return QString();
        const QString value = args.at(at + 1);
        args.remove(at, 2);
        return value;
    };
    if (verb == QStringLiteral("account") || verb == QStringLiteral("calendar")) {
        const QString pageText = takeOption(QStringLiteral("--page"));
        const int page = pageText.isEmpty() ? 1 : pageText.toInt();
        const QString value = takeOption(verb == QStringLiteral("account") ? QStringLiteral("--user")
                                                                           : QStringLiteral("--choose"));
        if (args.size() != 1 || page < 1 || (verb == QStringLiteral("account") && value.isEmpty())) {
            printUsage();
            return 2;
        }
        return verb == QStringLiteral("account") ? host::runAccount(bundle, args.first(), page, value)
                                                 : host::runCalendar(bundle, args.first(), page, value);
    }
    if (verb == QStringLiteral("window") && args.size() == 1)
        return host::runWindow(bundle, args.first());
    printUsage();
    return 2;
}
