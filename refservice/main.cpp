// tidewell-service: the reference calendar service. Its verbs and options
// are in the table of serviceProgram(); `tidewell-service --help` lists them.

#include "platform/commandline/CommandLine.h"
#include "refservice/Calendar.h"
#include "refservice/Crypto.h"
#include "refservice/Database.h"
#include "refservice/HttpServer.h"
#include "refservice/Service.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <pthread.h>
#include <sstream>
#include <string_view>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace tw::refservice;

namespace {

// What main() copies from the parsed command line. An empty data means the default folder, and an
// empty publicUrl means an address built from the host and port that serve() bound.
struct Options
{
    std::string command;
    // The verb table names the operands, and the parser turns away a call that lacks one, so
    // addUser() reads index 0 and publish() 0 and 1 without checking the size.
    std::vector<std::string> arguments;
    std::string listen = "127.0.0.1:8470";
    std::string data;
    std::string publicUrl;
    bool verbose = false;
};

// Built once, on the first call. Parsing, help and the usage errors of serve() use the same table,
// so a new verb or option has to be entered here as well as handled in main().
const tw::cli::Program& serviceProgram()
{
    static const tw::cli::Program program{
        .name = "tidewell-service",
        .version = TW_VERSION,
        .description =
            "The reference Tidewell calendar service: keeps accounts, their calendars and the calendar\n"
            "pages' settings, answers the plug-in's requests and serves the calendar script, the RSS\n"
            "feed and the webcal subscription of every page.",
        .options =
            {
                {"--data", "DIR", "the data folder (default: $XDG_DATA_HOME/tidewell-service)"},
                {"--listen", "HOST:PORT",
                 "serve: the address to listen on (127.0.0.1:8470; port 0 picks a free one)"},
                {"--public-url", "URL",
                 "serve: the address visitors reach the service at (http://HOST:PORT)"},
                {"--verbose", "", "serve: log every request on standard error"},
            },
        .global = {"--data"},
        .verbs =
            {
                {"serve",
                 {},
                 {"--listen", "--public-url", "--verbose"},
                 {},
                 "answer requests until SIGINT or SIGTERM"},
                {"adduser",
                 {"NAME"},
                 {},
                 {},
                 "add an account; the password is asked for twice without echo on a terminal, otherwise read "
                 "as "
                 "one line of standard input"},
                {"passwd", {"NAME"}, {}, {}, "change an account's password, read as adduser reads it"},
                {"publish",
                 {"NAME", "FILE.ics"},
                 {},
                 {},
                 "publish or replace the account's calendar named after FILE"},
            },
        .environment =
            {
                {"XDG_DATA_HOME", "the default data folder is $XDG_DATA_HOME/tidewell-service"},
                {"HOME", "without XDG_DATA_HOME: ~/.local/share/tidewell-service"},
            },
        .files =
            {
                {"DIR/tidewell.db", "the accounts, calendars and pages (SQLite)"},
                {"/var/lib/tidewell-service", "the data folder of the installed system service"},
            },
        .exitStatus =
            {
                {"0", "success (serve: stopped by a signal)"},
                {"1", "the work failed: the message says why (cannot listen, no such account, malformed "
                      "calendar)"},
                {"2", "the command line or an account or file name is wrong"},
            },
    };
    return program;
}

int usage(const std::string& what)
{
    return tw::cli::usageError(serviceProgram(), what);
}

// A variable that is set but empty counts as unset. With neither variable usable the result is
// empty, which openDatabase() reports.
std::string defaultDataDir()
{
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return std::string(xdg) + "/tidewell-service";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.local/share/tidewell-service";
    return {};
}

// Returns null after printing the reason itself, so callers just return 1. The folder is made with
// its missing parents before the database file inside it is opened.
std::unique_ptr<Database> openDatabase(const Options& options)
{
    std::string dir = options.data.empty() ? defaultDataDir() : options.data;
    if (dir.empty()) {
        std::fprintf(stderr, "tidewell-service: no data folder (set --data, XDG_DATA_HOME or HOME)\n");
        return nullptr;
    }
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "tidewell-service: cannot create the data folder %s: %s\n", dir.c_str(),
                     ec.message().c_str());
        return nullptr;
    }
    // Owner-only access (0700) replaces whatever mode the folder had, whether it was just made
    // under the umask or existed before, since the account secrets are kept in it.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ec);
    std::string error;
    auto database = Database::open(dir + "/tidewell.db", &error);
    if (!database)
        std::fprintf(stderr, "tidewell-service: %s\n", error.c_str());
    return database;
}

bool isAccountName(const std::string& name)
{
    if (name.size() < 3 || name.size() > 64)
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

/// Reads one password line, without echo when standard input is a terminal.
bool readSecretLine(const char* prompt, std::string* out)
{
    std::optional<std::string> line = tw::cli::readPassword(prompt);
    if (line)
        *out = *line;
    return line.has_value();
}

// Gets one password from a terminal or from piped input and checks its form last. A message has
// been printed whenever the result is false.
bool readPassword(std::string* password)
{
    if (!readSecretLine("Password: ", password)) {
        std::fprintf(stderr, "tidewell-service: no password on standard input\n");
        return false;
    }
    if (tw::cli::standardInputIsTerminal()) {
        std::string again;
        if (!readSecretLine("Password again: ", &again) || again != *password) {
            std::fprintf(stderr, "tidewell-service: the passwords differ\n");
            return false;
        }
    }
    // The plug-in accepts only passwords of lower-case letters and digits, at least 6.
    bool plain = password->size() >= 6 && password->size() <= 128;
    for (char c : *password)
        plain = plain && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
    if (!plain) {
        std::fprintf(stderr,
                     "tidewell-service: the password must be 6 to 128 lower-case letters and digits\n");
        return false;
    }
    return true;
}

// Serves both adduser and passwd; replace chooses between changing an existing account and adding
// a new one. The name and the password are checked before the database is opened, so a refused one
// leaves no data folder behind. A wrong name returns 2, later failures 1.
int addUser(const Options& options, bool replace)
{
    const std::string& name = options.arguments[0];
    if (!isAccountName(name)) {
        std::fprintf(stderr,
                     "tidewell-service: the account name must be 3 to 64 lower-case letters and digits\n");
        return 2;
    }
    std::string password;
    if (!readPassword(&password))
        return 1;
    auto database = openDatabase(options);
    if (!database)
        return 1;
    StoredSecret secret;
    std::string error;
    if (!hashDigest(credentialDigest(name, password), &secret, &error)) {
        std::fprintf(stderr, "tidewell-service: %s\n", error.c_str());
        return 1;
    }
    Database::Outcome outcome = replace ? database->setAccountSecret(name, secret, &error)
                                        : database->addAccount(name, secret, &error);
    // Failed leaves the switch for the common message below, which prints the text held in error;
    // the other outcomes have wording of their own.
    switch (outcome) {
    case Database::Outcome::Ok:
        std::printf(replace ? "password of %s changed\n" : "account %s added\n", name.c_str());
        return 0;
    case Database::Outcome::Exists:
        std::fprintf(stderr, "tidewell-service: the account %s exists already\n", name.c_str());
        return 1;
    case Database::Outcome::NotFound:
        std::fprintf(stderr, "tidewell-service: no account %s\n", name.c_str());
        return 1;
    case Database::Outcome::Failed:
        break;
    }
    std::fprintf(stderr, "tidewell-service: %s\n", error.c_str());
    return 1;
}

// The file is fully checked before the database is opened, so a misnamed, unreadable, oversized or
// malformed one changes nothing there.
int publish(const Options& options)
{
    const std::string& name = options.arguments[0];
    std::filesystem::path file = options.arguments[1];
    std::string calendarName = calendarNameOfFile(file.filename().string());
    if (calendarName.empty()) {
        std::fprintf(stderr, "tidewell-service: %s: the file name must be a calendar name followed by .ics\n",
                     file.c_str());
        return 2;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "tidewell-service: cannot read %s\n", file.c_str());
        return 1;
    }
    std::ostringstream content;
    content << in.rdbuf();
    std::string text = content.str();
    if (text.size() > kMaxCalendarBytes) {
        std::fprintf(stderr, "tidewell-service: %s: the calendar is larger than %zu bytes\n", file.c_str(),
                     kMaxCalendarBytes);
        return 1;
    }
    std::string error;
    // The UTF-8 test comes first and sets no message, so an empty error below means that it was
    // the one that failed. The parsed calendar is thrown away; it is the original text that gets
    // stored.
    if (!isValidUtf8(text) || !Calendar::parse(text, &error)) {
        std::fprintf(stderr, "tidewell-service: %s: malformed calendar: %s\n", file.c_str(),
                     error.empty() ? "the text is not UTF-8" : error.c_str());
        return 1;
    }
    auto database = openDatabase(options);
    if (!database)
        return 1;
    Account account;
    Database::Outcome found = database->findAccount(name, &account, &error);
    if (found != Database::Outcome::Ok) {
        std::fprintf(stderr, "tidewell-service: %s\n",
                     found == Database::Outcome::NotFound ? ("no account " + name).c_str() : error.c_str());
        return 1;
    }
    if (database->putCalendar(account.id, calendarName, text, &error) != Database::Outcome::Ok) {
        std::fprintf(stderr, "tidewell-service: %s\n", error.c_str());
        return 1;
    }
    std::printf("calendar %s published for %s\n", calendarName.c_str(), name.c_str());
    return 0;
}

// The address visitors reach the service at: every page's script, feed and
// subscription address starts with it, so it is a plain web address that
// paths can follow.
bool isPublicAddress(const std::string& address)
{
    std::string_view rest = address;
    if (rest.starts_with("http://"))
        rest.remove_prefix(7);
    else if (rest.starts_with("https://"))
        rest.remove_prefix(8);
    else
        return false;
    if (rest.empty() || rest.front() == '/')
        return false;
    // A "?" or "#" would turn paths appended later into part of a query or fragment, and quotes or
    // angle brackets could end the attribute or string that holds the address in a page. Bytes
    // from 0x7f up are refused too, so a host name beyond ASCII must be given in its ASCII form.
    for (const unsigned char c : rest) {
        if (c <= ' ' || c >= 0x7f || c == '"' || c == '\'' || c == '<' || c == '>' || c == '\\' || c == '`' ||
            c == '?' || c == '#')
            return false;
    }
    return true;
}

// The order matters: the options are checked before anything is opened, the signals are blocked
// before the threads start, and the port is bound before the service learns its public address.
// Returns 2 for bad options, 1 when the database, the bind or the serving fails, and otherwise 0.
int serve(const Options& options)
{
    // The last colon separates the port, so a host that contains colons stays whole: "[::1]:8470"
    // gives "[::1]" and 8470. Without a colon, as in "nowhere", there is neither port nor host;
    // ":8470" fails for its empty host.
    auto colon = options.listen.rfind(':');
    auto port =
        colon == std::string::npos ? std::nullopt : parseInteger(options.listen.substr(colon + 1), 0, 65535);
    std::string host = colon == std::string::npos ? std::string() : options.listen.substr(0, colon);
    if (!port || host.empty()) {
        return usage("--listen takes HOST:PORT, for example 127.0.0.1:8470");
    }
    if (!options.publicUrl.empty() && !isPublicAddress(options.publicUrl))
        return usage("--public-url takes an http:// or https:// address without spaces, quotes, query or "
                     "fragment, not '" +
                     options.publicUrl + "'");
    auto database = openDatabase(options);
    if (!database)
        return 1;

    // SIGINT and SIGTERM stop the server from a thread of their own.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // New threads inherit this mask, so it is set before any is started here. Unblocked, a signal
    // would end the process at once by its default action instead of waiting for sigwait() below.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // Every open connection holds a descriptor: allow as many as the system lets us.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    HttpServer server;
    if (options.verbose)
        server.set_logger([](const httplib::Request& request, const httplib::Response& response) {
            std::fprintf(stderr, "%s %s %d\n", request.method.c_str(), request.path.c_str(), response.status);
        });
    // Cleared so that a reason found after a failed bind does not stem from an earlier call; it is
    // copied before fprintf can change it.
    errno = 0;
    int bound = server.bindTo(host, static_cast<int>(*port));
    if (bound <= 0) {
        // The socket call that failed leaves its reason ("Address already in use").
        const int reason = errno;
        std::fprintf(stderr, "tidewell-service: cannot listen on %s%s%s\n", options.listen.c_str(),
                     reason ? ": " : "", reason ? std::strerror(reason) : "");
        return 1;
    }
    PublicAddresses addresses;
    // Uses the port actually bound, which differs from the option when that was 0.
    addresses.base =
        options.publicUrl.empty() ? "http://" + host + ":" + std::to_string(bound) : options.publicUrl;
    while (addresses.base.ends_with("/"))
        addresses.base.pop_back();
    Service service(*database, addresses);
    service.install(server);

    // Takes the signal set by copy and the server by reference; the join below ends the thread
    // before the server goes out of scope. With sigwait(), requestStop() runs in an ordinary
    // thread, free of the limits on signal handlers.
    std::thread stopper([&server, signals] {
        int received = 0;
        sigwait(&signals, &received);
        server.requestStop();
    });
    std::printf("listening on http://%s:%d\n", host.c_str(), bound);
    // Standard output to a pipe or file is buffered in blocks, so without the flush a program
    // waiting for this line to learn the port would not get it.
    std::fflush(stdout);
    bool ok = server.serve();
    // Wake the stopper thread if the server ended on its own.
    if (stopper.joinable()) {
        // The signal is directed at the one thread, where it is blocked, so sigwait() returns it.
        // Without it join() would wait until someone sent a signal from outside.
        pthread_kill(stopper.native_handle(), SIGTERM);
        stopper.join();
    }
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const tw::cli::Program& program = serviceProgram();
    const tw::cli::Parsed command = tw::cli::parse(program, argc, argv);
    // Help, version and mistakes in the command line are settled here and yield a status; past
    // this point there is a verb from the table with its operands.
    if (const std::optional<int> status = tw::cli::answerWithoutVerb(program, command))
        return *status;
    Options options;
    options.command = command.verb;
    options.arguments = command.operands;
    options.listen = command.value("--listen", options.listen);
    options.data = command.value("--data");
    options.publicUrl = command.value("--public-url");
    options.verbose = command.has("--verbose");
    if (options.command == "serve")
        return serve(options);
    if (options.command == "adduser")
        return addUser(options, false);
    if (options.command == "passwd")
        return addUser(options, true);
    // The parser lets through no verb outside the table, so what remains is publish. A verb added
    // there needs its own branch above, or it would run this.
    return publish(options);
}
