// tidewell-service: the reference calendar service. Its verbs and options
// are in the table of serviceProgram(); `tidewell-service --help` lists them.

#include "platform/commandline/CommandLine.h"
#include "refservice/AccessLog.h"
#include "refservice/Calendar.h"
#include "refservice/Crypto.h"
#include "refservice/Database.h"
#include "refservice/HttpServer.h"
#include "refservice/Limits.h"
#include "refservice/PostgresConnection.h"
#include "refservice/Publishing.h"
#include "refservice/Service.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <malloc.h>
#include <pthread.h>
#include <sstream>
#include <string_view>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace tw::refservice;

namespace {

// What the command line asked for, filled once by main and then passed by const reference to the
// verb's function. An empty string stands for an option that was not given, and the functions
// below test for that before falling back to a default.
struct Options
{
    std::string command;
    // The verb's operands in the order the program table lists them: NAME at 0 and, for publish,
    // the file at 1. The commands index them without looking at the size, so they rely on the
    // parser to have refused a wrong number of operands.
    std::vector<std::string> arguments;
    // The same default is written out in the help text of --listen; change both together.
    std::string listen = "127.0.0.1:8470";
    std::string data;
    std::string database;
    std::string publicUrl;
    bool verbose = false;
    bool create = false;
    // Kept as text so that an option not given, which leaves the throttle's own default, differs
    // from an explicit 0; serve turns it into a number.
    std::string signInFailures;
};

// The table serves both parsing and help, and is built on the first call and shared by later ones.
// A verb or option added here does nothing until main reads it: main copies each option into
// Options and picks the function by the verb's name. The options under `.global` are accepted with
// every verb, while those of serve are listed in its own entry.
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
                {"--database", "URL",
                 "a PostgreSQL database (postgresql://USER@HOST/NAME) in place of the data folder's SQLite "
                 "file, shared by every instance given it"},
                {"--listen", "HOST:PORT",
                 "serve: the address to listen on (127.0.0.1:8470; port 0 picks a free one)"},
                {"--public-url", "URL",
                 "serve: the address visitors reach the service at (http://HOST:PORT)"},
                {"--verbose", "",
                 "serve: log every request on standard error, in the common log format followed by the "
                 "answer's duration in seconds"},
                {"--create", "", "serve: make the data folder when it does not exist"},
                {"--sign-in-failures", "N",
                 "serve: failed sign-ins allowed per account and per address before each further one waits "
                 "twice as long as the last (5; 0: never wait)"},
            },
        .global = {"--data", "--database"},
        .verbs =
            {
                {"serve",
                 {},
                 {"--listen", "--public-url", "--verbose", "--create", "--sign-in-failures"},
                 {},
                 "answer requests until SIGINT or SIGTERM; the data folder must exist unless --create"},
                {"adduser",
                 {"NAME"},
                 {},
                 {},
                 "add an account (making the data folder if needed); the password, 6 to 128 lower-case "
                 "letters and digits, is asked for twice without echo on a terminal, otherwise read as one "
                 "line of standard input"},
                {"passwd", {"NAME"}, {}, {}, "change an account's password, read as adduser reads it"},
                {"publish",
                 {"NAME", "FILE.ics"},
                 {},
                 {},
                 "publish or replace the account's calendar named after FILE"},
                {"users", {}, {}, {}, "list the accounts, with their numbers of calendars and pages"},
                {"deluser", {"NAME"}, {}, {}, "delete an account with its calendars and pages"},
                {"pages", {"NAME"}, {}, {}, "list the account's calendar pages, newest upload first"},
                {"calendars", {"NAME"}, {}, {}, "list the account's published calendars"},
            },
        .environment =
            {
                {"XDG_DATA_HOME", "the default data folder is $XDG_DATA_HOME/tidewell-service"},
                {"HOME", "without XDG_DATA_HOME: ~/.local/share/tidewell-service"},
                {"TIDEWELL_PUBLIC_URL", "serve: the public address when --public-url is not given (set in "
                                        "/etc/default/tidewell-service for the system service)"},
            },
        .files =
            {
                {"DIR/tidewell.db", "the accounts, calendars and pages (SQLite)"},
                {"/var/lib/tidewell-service", "the data folder of the installed system service"},
                {"/etc/default/tidewell-service", "the system service's settings: TIDEWELL_PUBLIC_URL, "
                                                  "TIDEWELL_LISTEN"},
            },
        .exitStatus =
            {
                {"0", "success (serve: stopped by a signal)"},
                {"1", "the work failed: the message says why (cannot listen, no such account, no data "
                      "folder, malformed calendar)"},
                {"2", "the command line or an account or file name is wrong"},
            },
    };
    return program;
}

// Hands the complaint to the command-line library and returns its exit status, so a caller can
// write `return usage(...)`.
int usage(const std::string& what)
{
    return tw::cli::usageError(serviceProgram(), what);
}

// The folder used without --data. A variable that is set but empty counts as unset: with
// XDG_DATA_HOME empty and HOME=/home/u the result is /home/u/.local/share/tidewell-service. When
// neither variable helps the result is empty, which openDatabase reports instead of working in a
// folder nobody named.
std::string defaultDataDir()
{
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return std::string(xdg) + "/tidewell-service";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.local/share/tidewell-service";
    return {};
}

// Where the data lives, as shown in messages. With --database this is a printable form of the
// address, not a path, so the result may be used as a folder only after ruling out
// `options.database`, as openDatabase does. The address is not printed as typed, since a
// PostgreSQL URL can carry a password.
std::string dataDir(const Options& options)
{
    if (!options.database.empty())
        return printablePostgresAddress(options.database);
    return options.data.empty() ? defaultDataDir() : options.data;
}

/// Prints why the store failed; the exit status of a command that failed.
int printed(const tw::Error& error)
{
    std::fprintf(stderr, "tidewell-service: %s\n", error.message.c_str());
    return 1;
}

/// The opened store, or null with the reason printed.
std::unique_ptr<Database> opened(tw::Result<std::unique_ptr<Database>> database)
{
    if (!database) {
        printed(database.error());
        return nullptr;
    }
    // value() on the moved result hands over the unique_ptr, so the caller becomes the database's
    // only owner.
    return std::move(database).value();
}

/// Whether a command may make the data folder and its database.
enum class Making { Nothing, Database, FolderAndDatabase };

/// The service's database in the data folder. Only what `making` allows is
/// made: a command that finds no data makes none, so a mistyped folder is
/// named, not filled.
std::unique_ptr<Database> openDatabase(const Options& options, Making making)
{
    // With a database address there is no folder to look for or make, so `making` has no say here
    // and the outcome rests on Database::open alone.
    if (!options.database.empty())
        return opened(Database::open(options.database));
    const std::string dir = dataDir(options);
    if (dir.empty()) {
        std::fprintf(stderr, "tidewell-service: no data folder (set --data, XDG_DATA_HOME or HOME)\n");
        return nullptr;
    }
    // The error_code overloads report a failed look-up as false instead of throwing, so a folder
    // that cannot be examined is treated like one that does not exist.
    std::error_code ec;
    const bool folder = std::filesystem::is_directory(dir, ec);
    const bool file = std::filesystem::exists(dir + "/tidewell.db", ec);
    // Three cases are left after the two refusals: folder and file exist; the folder exists
    // without the file and `making` lets Database::open make it; or the folder is missing and is
    // made below. So serve without --create accepts an empty folder but not a missing one, while
    // users or passwd refuse both.
    if (!folder && making != Making::FolderAndDatabase) {
        std::fprintf(stderr, "tidewell-service: the data folder %s does not exist%s\n", dir.c_str(),
                     options.command == "serve" ? " (--create makes it)" : " (adduser makes it)");
        return nullptr;
    }
    if (folder && !file && making == Making::Nothing) {
        std::fprintf(stderr, "tidewell-service: no accounts in %s yet (adduser adds the first)\n",
                     dir.c_str());
        return nullptr;
    }
    if (!folder) {
        std::filesystem::create_directories(dir, ec);
        if (ec) {
            std::fprintf(stderr, "tidewell-service: cannot create the data folder %s: %s\n", dir.c_str(),
                         ec.message().c_str());
            return nullptr;
        }
        // Mode 0700, so other users of the machine cannot enter the folder that holds the
        // accounts. It is set only on a folder made here: an existing one keeps the permissions
        // its owner chose, and parent folders made on the way keep the default ones.
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, ec);
    }
    return opened(Database::open(dir + "/tidewell.db"));
}

/// " in DIR", for the messages that name the data folder.
std::string inData(const Options& options)
{
    return " in " + dataDir(options);
}

// Only addUser checks names against this; the other verbs look the name up and report it as not
// found. The ranges are spelled out so that the locale plays no part: "bob7" passes, "Bob7" fails
// at its first letter and "ab" is too short.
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
    // `*out` is left as it was when there is no line to read. An empty line still counts as read,
    // and is turned down later by the length in followsPasswordRule.
    std::optional<std::string> line = tw::cli::readPassword(prompt);
    if (line)
        *out = *line;
    return line.has_value();
}

const char* const kPasswordRule = "6 to 128 lower-case letters and digits";

// The plug-in accepts only passwords of lower-case letters and digits, at least 6.
bool followsPasswordRule(const std::string& password)
{
    bool plain = password.size() >= 6 && password.size() <= 128;
    for (char c : password)
        plain = plain && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
    return plain;
}

// Gets an acceptable password into `*password`, or prints the reason and returns false. On a
// terminal it states the rule first and asks twice, because typing without echo hides a slip; from
// a pipe or file it reads one line only, so scripts need not repeat it. Prompts and complaints of
// its own go to standard error, leaving standard output to the commands' results.
bool readPassword(std::string* password)
{
    const bool terminal = tw::cli::standardInputIsTerminal();
    if (terminal)
        std::fprintf(stderr, "The password must be %s.\n", kPasswordRule);
    if (!readSecretLine("Password: ", password)) {
        std::fprintf(stderr, "tidewell-service: no password on standard input\n");
        return false;
    }
    // Refused before it is typed a second time.
    if (!followsPasswordRule(*password)) {
        std::fprintf(stderr, "tidewell-service: the password must be %s\n", kPasswordRule);
        return false;
    }
    if (terminal) {
        std::string again;
        // The second line is compared only if it could be read: end of input at this prompt counts
        // as a difference too.
        if (!readSecretLine("Password again: ", &again) || again != *password) {
            std::fprintf(stderr, "tidewell-service: the passwords differ\n");
            return false;
        }
    }
    return true;
}

// Does both adduser (`replace` false) and passwd (`replace` true), which differ in what they may
// create and in the store call made at the end. It returns 2 for a name that breaks the rule and 1
// for any later failure.
int addUser(const Options& options, bool replace)
{
    const std::string& name = options.arguments[0];
    if (!isAccountName(name)) {
        std::fprintf(stderr,
                     "tidewell-service: the account name must be 3 to 64 lower-case letters and digits\n");
        return 2;
    }
    // passwd needs the account's database; adduser may make it, but only
    // once the password is known to be acceptable.
    if (replace && !openDatabase(options, Making::Nothing))
        return 1;
    // Both formats take the name and then the place, in that order; the pair used for the success
    // message below does too. Keep them matched, as one argument list serves either.
    if (tw::cli::standardInputIsTerminal())
        std::fprintf(stderr, replace ? "New password of %s%s.\n" : "New account %s%s.\n", name.c_str(),
                     inData(options).c_str());
    std::string password;
    if (!readPassword(&password)) {
        std::fprintf(stderr, "tidewell-service: nothing changed%s\n", inData(options).c_str());
        return 1;
    }
    // For passwd this is a second opening, as the first was closed again right after the check.
    // For adduser it is the first, and the point where a missing folder is made, so a rejected
    // password leaves nothing behind on disk.
    auto database = openDatabase(options, replace ? Making::Nothing : Making::FolderAndDatabase);
    if (!database)
        return 1;
    // The password itself does not reach the database. It is combined with the account name into a
    // digest, that digest is hashed, and only the resulting StoredSecret is stored.
    StoredSecret secret;
    std::string error;
    if (!hashDigest(credentialDigest(name, password), &secret, &error)) {
        std::fprintf(stderr, "tidewell-service: %s\n", error.c_str());
        return 1;
    }
    const tw::Result<void> stored =
        replace ? database->setAccountSecret(name, secret) : database->addAccount(name, secret);
    // Unknown is taken here as the code of a result that holds no error, which makes the first
    // case the success. Exists answers an adduser of a taken name, and NotFound a passwd of a
    // missing account, which shows only now because the earlier check looked for the database and
    // not the name.
    switch (stored.code()) {
    case tw::ErrorCode::Unknown:
        std::printf(replace ? "password of %s changed in %s\n" : "account %s added to %s\n", name.c_str(),
                    dataDir(options).c_str());
        return 0;
    case tw::ErrorCode::Exists:
        std::fprintf(stderr, "tidewell-service: the account %s exists already%s\n", name.c_str(),
                     inData(options).c_str());
        return 1;
    case tw::ErrorCode::NotFound:
        std::fprintf(stderr, "tidewell-service: no account %s%s\n", name.c_str(), inData(options).c_str());
        return 1;
    default:
        return printed(stored.error());
    }
}

/// The account named `name`, or false with the reason printed.
bool findAccount(Database& database, const Options& options, const std::string& name, Account* account)
{
    // `*account` is written only on success. A missing account gets a message naming the place
    // searched, so a wrong --data is easy to spot; other errors print the store's own text.
    tw::Result<Account> found = database.findAccount(name);
    if (found) {
        *account = std::move(found).value();
        return true;
    }
    if (found.code() == tw::ErrorCode::NotFound)
        std::fprintf(stderr, "tidewell-service: no account %s%s\n", name.c_str(), inData(options).c_str());
    else
        printed(found.error());
    return false;
}

// The data's database with the named account in it; null, the reason
// printed, when either cannot be had.
std::unique_ptr<Database> openAccount(const Options& options, const std::string& name, Account* account)
{
    // The account is filled in only when the returned pointer is not null, so callers test the
    // pointer before they touch `account.id`.
    auto database = openDatabase(options, Making::Nothing);
    if (database && !findAccount(*database, options, name, account))
        database.reset();
    return database;
}

// Checks the file completely, name, size, encoding and syntax, before it opens the store, so a bad
// file is reported without touching any data. A wrong file name gives status 2, and unreadable or
// malformed content gives 1.
int publish(const Options& options)
{
    const std::string& name = options.arguments[0];
    std::filesystem::path file = options.arguments[1];
    // Only the last path component counts: for `work/home.ics` the name is worked out from
    // `home.ics`. An empty answer means that no calendar name could be had from it.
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
    // The encoding is tested first, and a failure there skips the parser. `error` then stays
    // empty, which is how the message below tells bad UTF-8 from a parse error. The parsed
    // calendar is thrown away: parsing serves as a test, and the text is stored as it was read.
    if (!isValidUtf8(text) || !Calendar::parse(text, &error)) {
        std::fprintf(stderr, "tidewell-service: %s: malformed calendar: %s\n", file.c_str(),
                     error.empty() ? "the text is not UTF-8" : error.c_str());
        return 1;
    }
    Account account;
    auto database = openAccount(options, name, &account);
    if (!database)
        return 1;
    if (const tw::Result<std::int64_t> stored = database->putCalendar(account.id, calendarName, text);
        !stored)
        return printed(stored.error());
    std::printf("calendar %s published for %s%s\n", calendarName.c_str(), name.c_str(),
                inData(options).c_str());
    return 0;
}

// Formats seconds since 1970 to the minute: 0 gives "1970-01-01 00:00", 16 characters, the width
// the page list reserves for it. The buffer starts as "-", which remains when gmtime_r cannot
// represent the time, for example because the year does not fit in an int.
std::string utcTime(std::int64_t seconds)
{
    char text[32] = "-";
    const std::time_t when = static_cast<std::time_t>(seconds);
    std::tm utc{};
    if (gmtime_r(&when, &utc))
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &utc);
    return text;
}

int listAccounts(const Options& options)
{
    auto database = openDatabase(options, Making::Nothing);
    if (!database)
        return 1;
    const tw::Result<std::vector<Database::AccountSummary>> listed = database->accounts();
    if (!listed)
        return printed(listed.error());
    const std::vector<Database::AccountSummary>& accounts = *listed;
    std::printf("%zu account%s in %s\n", accounts.size(), accounts.size() == 1 ? "" : "s",
                dataDir(options).c_str());
    // The column heading is left out when there is nothing to list; the line with the count still
    // appears and the exit status is 0, so an empty list is no failure.
    if (!accounts.empty())
        std::printf("%-20s %-16s %9s %5s  %s\n", "NAME", "IDENTIFIER", "CALENDARS", "PAGES", "ADDED (UTC)");
    // The casts match %lld on every platform: std::int64_t is plain long on 64-bit Linux, and
    // passing it without a cast would not fit the format.
    for (const auto& account : accounts)
        std::printf("%-20s %-16s %9lld %5lld  %s\n", account.name.c_str(), account.publicId.c_str(),
                    static_cast<long long>(account.calendars), static_cast<long long>(account.pages),
                    utcTime(account.created).c_str());
    return 0;
}

// Deletes at once, without asking for confirmation.
int deleteAccount(const Options& options)
{
    const std::string& name = options.arguments[0];
    Account account;
    auto database = openAccount(options, name, &account);
    if (!database)
        return 1;
    // The calendars and pages are read before the deletion because afterwards there is nothing
    // left to count. If either reading fails the command ends with the account still in place. The
    // reads and the deletion are separate calls, so the printed numbers are those from just before
    // it.
    const tw::Result<std::vector<std::string>> calendars = database->calendarNames(account.id);
    if (!calendars)
        return printed(calendars.error());
    const tw::Result<std::vector<Database::PageSummary>> pages = database->accountPages(account.id);
    if (!pages)
        return printed(pages.error());
    if (const tw::Result<void> deleted = database->deleteAccount(name); !deleted)
        return printed(deleted.error());
    std::printf("account %s deleted from %s, with %zu calendar%s and %zu page%s\n", name.c_str(),
                dataDir(options).c_str(), calendars->size(), calendars->size() == 1 ? "" : "s", pages->size(),
                pages->size() == 1 ? "" : "s");
    return 0;
}

// Prints the pages in the order accountPages returns them and does no sorting, so the "newest
// upload first" promised in the help depends on that call.
int listPages(const Options& options)
{
    const std::string& name = options.arguments[0];
    Account account;
    auto database = openAccount(options, name, &account);
    if (!database)
        return 1;
    const tw::Result<std::vector<Database::PageSummary>> listed = database->accountPages(account.id);
    if (!listed)
        return printed(listed.error());
    const std::vector<Database::PageSummary>& pages = *listed;
    std::printf("%zu page%s of %s%s\n", pages.size(), pages.size() == 1 ? "" : "s", name.c_str(),
                inData(options).c_str());
    if (!pages.empty())
        std::printf("%-24s %-16s  %-16s %s\n", "PAGE", "UPLOADED (UTC)", "CALENDAR", "ADDRESS / TITLE");
    for (const auto& page : pages)
        std::printf("%-24s %-16s  %-16s %s / %s\n", page.publicId.c_str(), utcTime(page.updated).c_str(),
                    page.calendarName.c_str(), page.pageURL.empty() ? "-" : page.pageURL.c_str(),
                    page.title.c_str());
    return 0;
}

int listCalendars(const Options& options)
{
    const std::string& name = options.arguments[0];
    Account account;
    auto database = openAccount(options, name, &account);
    if (!database)
        return 1;
    const tw::Result<std::vector<Database::CalendarSummary>> listed = database->calendarSummaries(account.id);
    if (!listed)
        return printed(listed.error());
    const std::vector<Database::CalendarSummary>& calendars = *listed;
    std::printf("%zu calendar%s of %s%s\n", calendars.size(), calendars.size() == 1 ? "" : "s", name.c_str(),
                inData(options).c_str());
    if (!calendars.empty())
        std::printf("%-24s %8s %10s  %s\n", "CALENDAR", "REVISION", "BYTES", "PUBLISHED (UTC)");
    for (const auto& calendar : calendars)
        std::printf("%-24s %8lld %10lld  %s\n", calendar.name.c_str(),
                    static_cast<long long>(calendar.revision), static_cast<long long>(calendar.bytes),
                    utcTime(calendar.updated).c_str());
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
    // A '?' or '#' would turn the paths appended later into part of a query or fragment, and
    // quotes or angle brackets could end the markup the address is placed in. Control characters,
    // spaces and bytes from 0x7f up are refused as well, so an international host name must be
    // given in its ASCII form. A path after the host is allowed. The scheme above is matched in
    // lower case only.
    for (const unsigned char c : rest) {
        if (c <= ' ' || c >= 0x7f || c == '"' || c == '\'' || c == '<' || c == '>' || c == '\\' || c == '`' ||
            c == '?' || c == '#')
            return false;
    }
    return true;
}

// Runs the server until it is stopped. The order matters: the signals are blocked before any
// thread is started here, and the port is bound before the service is built, because the default
// public address contains the port actually obtained. It returns 0 when serve() reports success,
// as after a requested stop, and 1 otherwise.
int serve(const Options& options)
{
    auto colon = options.listen.rfind(':');
    auto port =
        colon == std::string::npos ? std::nullopt : parseInteger(options.listen.substr(colon + 1), 0, 65535);
    std::string host = colon == std::string::npos ? std::string() : options.listen.substr(0, colon);
    if (!port || host.empty()) {
        return usage("--listen takes HOST:PORT, for example 127.0.0.1:8470");
    }
    // An address from TIDEWELL_PUBLIC_URL arrives in the same field and passes the same check, so
    // a bad value there is also reported under the name --public-url.
    if (!options.publicUrl.empty() && !isPublicAddress(options.publicUrl))
        return usage("--public-url takes an http:// or https:// address without spaces, quotes, query or "
                     "fragment, not '" +
                     options.publicUrl + "'");
    auto database = openDatabase(options, options.create ? Making::FolderAndDatabase : Making::Database);
    if (!database)
        return 1;

    // SIGINT and SIGTERM stop the server from a thread of their own.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Threads inherit the mask of the thread that starts them, so those started from here on have
    // both signals blocked and leave them to the sigwait below. With the signals unblocked in any
    // thread, their default action would end the process in the middle of its answers.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // Every open connection holds a descriptor: allow as many as the system lets us.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        // A process may raise its soft limit up to the hard one without privileges. If that fails,
        // the server simply runs with the limit it had.
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    // Answers of a few MiB are made and freed on many threads: a fixed
    // threshold gives each one back to the system when freed, where the
    // allocator's own sliding one would keep them in every thread's arena.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    // The allocator's arenas keep its own bound, eight per core: the pages a
    // freed calendar leaves in one are given back by the calendar itself
    // (see ~Calendar), and a bound of two per core held the peak only some
    // 10 MB lower while answering 64 visitors a third slower, their threads
    // waiting for each other's arena.

    HttpServer server;
    if (options.verbose)
        server.set_logger([](const httplib::Request& request, const httplib::Response& response) {
            const std::chrono::duration<double> taken =
                std::chrono::steady_clock::now() - HttpServer::requestStart();
            // The line, with its newline, is built first and written in one call: stdio locks the
            // stream for each call, so lines of requests answered at the same time do not mix.
            const std::string line =
                accessLogLine(request, response, std::time(nullptr), taken.count()) + "\n";
            std::fwrite(line.data(), 1, line.size(), stderr);
        });
    // Cleared so that a value left by an earlier call is not printed as the reason when binding
    // fails without setting errno.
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
    addresses.base =
        options.publicUrl.empty() ? "http://" + host + ":" + std::to_string(bound) : options.publicUrl;
    // Paths are appended with their own slash, so trailing ones are dropped. The loop cannot eat
    // into the scheme, since isPublicAddress requires something other than a slash right after it.
    while (addresses.base.ends_with("/"))
        addresses.base.pop_back();
    CredentialThrottle::Rules throttle;
    if (!options.signInFailures.empty()) {
        const auto failures = parseInteger(options.signInFailures, 0, 1000000);
        if (!failures)
            return usage("--sign-in-failures takes a number of failures, not '" + options.signInFailures +
                         "'");
        // The option's 0 means never wait, which the throttle's rules express as -1. The upper
        // bound of 1000000 also keeps the cast to int exact.
        throttle.freeFailures = *failures == 0 ? -1 : static_cast<int>(*failures);
    }
    Service service(*database, addresses, throttle);
    service.install(server);

    // Waits for one signal and then asks the server to stop. It is an ordinary thread and not a
    // signal handler, so requestStop need not be async-signal-safe. It holds `server` by
    // reference, so it must be joined before serve returns.
    std::thread stopper([&server, signals] {
        int received = 0;
        sigwait(&signals, &received);
        server.requestStop();
    });
    std::printf("listening on http://%s:%d\n", host.c_str(), bound);
    std::fprintf(stderr, "tidewell-service: data in %s; pages load the calendar from %s\n",
                 dataDir(options).c_str(), addresses.base.c_str());
    // Standard output to a pipe or file is buffered in full, and serve() below does not return for
    // as long as the server runs; without the flush, a program waiting to read the chosen port
    // would not see the line.
    std::fflush(stdout);
    bool ok = server.serve();
    // Wake the stopper thread if the server ended on its own.
    if (stopper.joinable()) {
        // The signal it waits for in sigwait, not one that ends it.
        pthread_kill(stopper.native_handle(), SIGTERM); // NOLINT(bugprone-bad-signal-to-kill-thread)
        stopper.join();
    }
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const tw::cli::Program& program = serviceProgram();
    const tw::cli::Parsed command = tw::cli::parse(program, argc, argv);
    // Deals with command lines that need no verb's function, and the status it gives ends the
    // program. Past this point a verb is set.
    if (const std::optional<int> status = tw::cli::answerWithoutVerb(program, command))
        return *status;
    Options options;
    options.command = command.verb;
    options.arguments = command.operands;
    options.listen = command.value("--listen", options.listen);
    options.data = command.value("--data");
    options.database = command.value("--database");
    if (!options.database.empty() && !Database::isPostgresAddress(options.database))
        return usage("--database takes a postgresql:// address, not '" +
                     printablePostgresAddress(options.database) + "'");
    // Checked here and not in a verb's function because both options are accepted with every verb,
    // and openDatabase would otherwise quietly prefer the database over the folder.
    if (!options.database.empty() && !options.data.empty())
        return usage("--data and --database name two stores: give one");
    options.publicUrl = command.value("--public-url");
    options.verbose = command.has("--verbose");
    options.create = command.has("--create");
    // The system service's environment file sets the public address.
    if (const char* fromEnvironment = std::getenv("TIDEWELL_PUBLIC_URL");
        options.publicUrl.empty() && fromEnvironment && *fromEnvironment)
        options.publicUrl = fromEnvironment;
    options.signInFailures = command.value("--sign-in-failures");
    if (options.command == "serve")
        return serve(options);
    if (options.command == "adduser")
        return addUser(options, false);
    if (options.command == "passwd")
        return addUser(options, true);
    if (options.command == "users")
        return listAccounts(options);
    if (options.command == "deluser")
        return deleteAccount(options);
    if (options.command == "pages")
        return listPages(options);
    if (options.command == "calendars")
        return listCalendars(options);
    // Reached for publish, the one verb not tested above. A new verb in the table needs its own
    // test before this line, or it would be run as publish.
    return publish(options);
}
