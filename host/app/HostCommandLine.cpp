#include "host/app/HostCommandLine.h"

namespace host {

const tw::cli::Program& hostProgram()
{
    static const tw::cli::Program program{
        .name = "tidewell-host",
        .version = TW_VERSION,
        .description =
            "The stand-in site-builder host of the Tidewell calendar-page plug-in: keeps site documents\n"
            "(property lists of calendar pages), loads the plug-in bundle, sets pages up through the\n"
            "plug-in's own settings view, and exports or previews them.",
        .options =
            {
                {"--bundle", "DIR",
                 "load the plug-in bundle DIR instead of lib/tidewell/plugins/Tidewell.plugin beside bin/"},
                {"--base", "URL", "new: the site's base address"},
                {"--title", "TEXT", "new: the page title (Calendar)"},
                {"--location", "PATH", "new: the page's folder within the site (the top)", false, true},
                {"--name", "FILE", "new: the page's file name (calendar.html)"},
                {"--files-folder", "NAME", "new: the page's files folder (calendar_files)"},
                {"--jobs", "N",
                 "export, preview: pages worked on at once (default: one per page, at most 64)", true},
                {"--user", "NAME", "account: the account name typed into the page"},
                {"--page", "N", "account, calendar: the page to act on, counted from 1 (1)", true},
                {"--choose", "NAME", "calendar: the calendar to choose after reloading the list"},
            },
        .global = {"--bundle"},
        .verbs =
            {
                {"info", {}, {}, {}, "print the plug-in's name, author, description and icon; makes no page"},
                {"new",
                 {"DOC"},
                 {"--base", "--title", "--location", "--name", "--files-folder"},
                 {},
                 "add a calendar page to the site document DOC (made when missing)"},
                {"show", {"DOC"}, {}, {}, "print each page's parameters and stored settings"},
                {"export",
                 {"DOC", "OUTDIR"},
                 {"--jobs"},
                 {},
                 "export every calendar page into OUTDIR/<location>/<name>, its files beside it"},
                {"preview", {"DOC", "OUTDIR"}, {"--jobs"}, {}, "the same, as the host's preview"},
                {"account",
                 {"DOC"},
                 {"--user", "--page"},
                 {"--user"},
                 "validate the page's account; the password is asked for without echo on a terminal, "
                 "otherwise read as one line of standard input"},
                {"calendar",
                 {"DOC"},
                 {"--choose", "--page"},
                 {},
                 "reload the page's calendar list from the service and choose one"},
                {"window",
                 {"[DOC]"},
                 {},
                 {},
                 "edit the site's pages in a window (DOC: ~/Tidewell/site.plist when left out)"},
            },
        .environment =
            {
                {"HOME", "the plug-in's preferences live under it"},
                {"DISPLAY, WAYLAND_DISPLAY", "window opens there; every other verb runs Qt offscreen"},
                {"QT_QPA_PLATFORM", "when set, the Qt platform to use, for every verb"},
                {"XDG_RUNTIME_DIR", "Qt's runtime folder (a private one in the temporary folder when unset)"},
                {"DBUS_SESSION_BUS_ADDRESS", "the session bus of the Secret Service that keeps passwords"},
                {"TIDEWELL_SERVICE_URL",
                 "the calendar service's base address (http or https) to use instead of the bundle's, "
                 "for its endpoints, help and web-site links"},
                {"XDG_CONFIG_HOME", "the user's configuration folder (~/.config when unset)"},
                {"http_proxy, https_proxy, all_proxy, no_proxy",
                 "the proxy through which the service is reached (https through a CONNECT tunnel), and the "
                 "hosts reached directly"},
                {"SSL_CERT_FILE, SSL_CERT_DIR", "the certificate authorities that https service addresses "
                                                "are checked against, in place of the "
                                                "system's"},
                {"TIDEWELL_SYSTEM_VERSION_PLIST",
                 "the system version file to read instead of lib/tidewell/SystemVersion.plist"},
                {"QT_LOGGING_RULES",
                 "switches diagnostics on standard error by category (tw.exchange, tw.publish, tw.editor, "
                 "tw.core, tw.host, tw.platform): warnings are on, debug lines only when asked for, as in "
                 "tw.exchange.debug=true"},
                {"LANGUAGE, LC_ALL, LC_MESSAGES, LANG",
                 "the language of the plug-in's alerts, its settings view and the text a page shows in place "
                 "of its calendar: the first of these languages that the bundle has (English otherwise)"},
            },
        .files =
            {
                {"~/Library/Preferences/com.tidewell.plist", "the settings of the page saved last"},
                {"lib/tidewell/plugins/Tidewell.plugin", "the plug-in bundle (beside bin/)"},
                {"Tidewell.plugin/Contents/Resources/ServerInfo.plist", "the service's addresses"},
                {"~/.config/tidewell/ServerInfo.plist", "the user's own service addresses, in place of the "
                                                        "bundle's (unless TIDEWELL_SERVICE_URL is set)"},
                {"lib/tidewell/SystemVersion.plist", "the platform's system version"},
            },
        .exitStatus =
            {
                {"0", "success"},
                {"1", "the work failed: the messages say why (a page that could not be exported, a refused "
                      "account)"},
                {"2", "the command line is wrong"},
            },
    };
    return program;
}

} // namespace host
