#include "platform/commandline/CommandLine.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <termios.h>
#include <unistd.h>

namespace tw::cli {
namespace {

// The match is exact, so shortened names are unknown. The pointer leads into the program's own
// table and holds only while that vector is unchanged.
const Option* findOption(const Program& program, const std::string& name)
{
    for (const Option& option : program.options)
        if (option.name == name)
            return &option;
    return nullptr;
}

const Verb* findVerb(const Program& program, const std::string& name)
{
    for (const Verb& verb : program.verbs)
        if (verb.name == name)
            return &verb;
    return nullptr;
}

bool contains(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

bool isOptional(const std::string& operand)
{
    return !operand.empty() && operand.front() == '[';
}

// Nine digits at most keeps the value within a 32-bit int: 999999999 fits, while ten digits might
// not. Leading zeros pass ("007" is 7), but "0" and "000" fail the last test, and a sign or a
// space fails the digit test.
bool isPositiveNumber(const std::string& text)
{
    if (text.empty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    return std::atoi(text.c_str()) > 0;
}

std::string quoted(const std::string& text)
{
    return "'" + text + "'";
}

// The verb line of the help: the verb, its operands and its options.
std::string verbSynopsis(const Program& program, const Verb& verb)
{
    std::string line = verb.name;
    for (const std::string& operand : verb.operands)
        line += " " + operand;
    for (const std::string& name : verb.options) {
        const Option* option = findOption(program, name);
        std::string text = name + (option && !option->value.empty() ? " " + option->value : "");
        // Brackets mark what may be left out, so a verb "put" with operand "DOC", required "--to
        // DIR" and optional "--jobs N" reads "put DOC --to DIR [--jobs N]".
        line += contains(verb.required, name) ? " " + text : " [" + text + "]";
    }
    return line;
}

// Texts start at column 28. "  --jobs N" is 10 characters and gets 18 spaces; a name over 26
// characters, indent included, takes a line of its own and its text goes below. An empty list
// leaves out the heading too.
void appendEntries(std::string& out, const char* heading, const std::vector<Entry>& entries)
{
    if (entries.empty())
        return;
    out += "\n";
    out += heading;
    out += ":\n";
    for (const Entry& entry : entries) {
        std::string name = "  " + entry.name;
        // Two spaces at least between name and text, so that man-page tools see the columns.
        if (name.size() + 2 <= 28)
            out += name + std::string(28 - name.size(), ' ') + entry.text + "\n";
        else
            out += name + "\n" + std::string(28, ' ') + entry.text + "\n";
    }
}

// The terminal settings to put back when a signal ends the program while the
// password is being typed with echo off.
termios g_savedTerminal{};
// Tells the handler that g_savedTerminal is filled and has to be put back.
volatile sig_atomic_t g_terminalQuiet = 0;

void restoreTerminalAndDie(int signal)
{
    if (g_terminalQuiet)
        tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
    // With the default action back in place, raising the signal again gives it its ordinary
    // effect, so the parent process sees a signal and not a normal exit.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// One line of standard input, read a byte at a time so that nothing after the
// line is taken from the stream; without its line end ("\n" or "\r\n").
std::optional<std::string> readLine()
{
    std::string line;
    bool any = false;
    for (;;) {
        char c;
        ssize_t n = ::read(STDIN_FILENO, &c, 1);
        // A signal that interrupts the read is not the end of the input, so the read is tried
        // again. A real error ends the line just as end of input does.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        any = true;
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return line;
        }
        line += c;
    }
    // An empty line has already returned "" above; nothing is returned only when no byte came at
    // all. A last line without a line end still counts as a line.
    if (!any)
        return std::nullopt;
    return line;
}

} // namespace

// The fallback stands in only for an option that was not given; one given with an empty value
// returns "".
std::string Parsed::value(const std::string& option, const std::string& fallback) const
{
    auto it = options.find(option);
    return it == options.end() ? fallback : it->second;
}

int Parsed::number(const std::string& option, int fallback) const
{
    auto it = options.find(option);
    return it == options.end() ? fallback : std::atoi(it->second.c_str());
}

Parsed parse(const Program& program, int argc, const char* const* argv)
{
    Parsed parsed;
    std::vector<std::string> words;
    std::vector<std::pair<std::string, std::string>> given; // options in order
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            words.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            parsed.help = true;
            continue;
        }
        if (arg == "--version") {
            parsed.version = true;
            continue;
        }
        std::string name = arg;
        std::optional<std::string> inlineValue;
        if (auto equals = arg.find('='); equals != std::string::npos && arg.starts_with("--")) {
            name = arg.substr(0, equals);
            inlineValue = arg.substr(equals + 1);
        }
        const Option* option = findOption(program, name);
        if (!option) {
            if (parsed.error.empty())
                parsed.error = "unknown option " + quoted(name);
            continue;
        }
        std::string value;
        if (!option->value.empty()) {
            if (inlineValue)
                value = *inlineValue;
            else if (i + 1 < argc)
                value = argv[++i];
            else {
                if (parsed.error.empty())
                    parsed.error = "option " + name + " needs a value (" + option->value + ")";
                continue;
            }
        } else if (inlineValue) {
            if (parsed.error.empty())
                parsed.error = "option " + name + " takes no value";
            continue;
        }
        given.emplace_back(name, value);
    }
    if (parsed.help || parsed.version) {
        parsed.error.clear();
        return parsed;
    }
    if (!parsed.error.empty())
        return parsed;
    if (words.empty()) {
        parsed.error = "no verb given";
        return parsed;
    }
    parsed.verb = words.front();
    const Verb* verb = findVerb(program, parsed.verb);
    if (!verb) {
        parsed.error = "unknown verb " + quoted(parsed.verb);
        return parsed;
    }
    for (const auto& [name, value] : given) {
        if (!contains(verb->options, name) && !contains(program.global, name)) {
            parsed.error = parsed.verb + " takes no option " + name;
            return parsed;
        }
        if (parsed.options.contains(name)) {
            parsed.error = "option " + name + " given twice";
            return parsed;
        }
        const Option* option = findOption(program, name);
        if (option->positiveNumber && !isPositiveNumber(value)) {
            parsed.error = "option " + name + " takes a whole number above 0, not " + quoted(value);
            return parsed;
        }
        if (!option->value.empty() && value.empty() && !option->mayBeEmpty) {
            parsed.error = "option " + name + " needs a value (" + option->value + ")";
            return parsed;
        }
        parsed.options[name] = value;
    }
    parsed.operands.assign(words.begin() + 1, words.end());
    const size_t most = verb->operands.size();
    size_t least = 0;
    for (const std::string& operand : verb->operands)
        least += isOptional(operand) ? 0 : 1;
    if (parsed.operands.size() < least) {
        parsed.error = parsed.verb + " needs " + verb->operands[parsed.operands.size()];
        return parsed;
    }
    if (parsed.operands.size() > most) {
        std::string expected;
        for (const std::string& operand : verb->operands)
            expected += (expected.empty() ? "" : " ") + operand;
        // The extra words are not repeated: one may be a password typed in the wrong place.
        const size_t extra = parsed.operands.size() - most;
        parsed.error = parsed.verb + " takes " +
                       (most == 0 ? std::string("no operand") : "only " + expected) + "; " +
                       std::to_string(extra) + " more given";
        return parsed;
    }
    for (const std::string& name : verb->required) {
        if (!parsed.has(name)) {
            const Option* option = findOption(program, name);
            parsed.error = parsed.verb + " needs " + name + (option ? " " + option->value : "");
            return parsed;
        }
    }
    return parsed;
}

std::string helpText(const Program& program)
{
    std::string out = "Usage: " + program.name;
    for (const std::string& name : program.global) {
        const Option* option = findOption(program, name);
        out += " [" + name + (option && !option->value.empty() ? " " + option->value : "") + "]";
    }
    out += " VERB [OPERANDS] [OPTIONS]\n";
    out += "  or:  " + program.name + " --help | --version\n\n" + program.description + "\n";
    std::vector<Entry> verbs;
    for (const Verb& verb : program.verbs)
        verbs.push_back({verbSynopsis(program, verb), verb.summary});
    appendEntries(out, "Verbs", verbs);
    out += "\nOptions:\n";
    std::vector<Entry> options;
    for (const Option& option : program.options)
        options.push_back({option.name + (option.value.empty() ? "" : " " + option.value), option.help});
    options.push_back({"-h, --help", "print this help on standard output and exit"});
    options.push_back({"--version", "print the version and exit"});
    std::string list;
    appendEntries(list, "", options);
    // The empty heading makes the list start with "\n:\n". The search from index 1 finds the
    // second newline at index 2, and the text is kept from index 3, where the first entry starts.
    out += list.substr(list.find('\n', 1) + 1);
    appendEntries(out, "Environment", program.environment);
    appendEntries(out, "Files", program.files);
    appendEntries(out, "Exit status", program.exitStatus);
    return out;
}

// Help comes before version when both were asked for.
std::optional<int> answerWithoutVerb(const Program& program, const Parsed& parsed)
{
    if (parsed.help || parsed.version) {
        const std::string text = parsed.help ? helpText(program) : versionText(program);
        std::fputs(text.c_str(), stdout);
        return 0;
    }
    if (!parsed.error.empty())
        return usageError(program, parsed.error);
    return std::nullopt;
}

std::string versionText(const Program& program)
{
    return program.name + " " + program.version + "\n";
}

// Only writes and returns the status; ending the program is left to the caller.
int usageError(const Program& program, const std::string& what)
{
    std::fprintf(stderr, "%s: %s (see '%s --help')\n", program.name.c_str(), what.c_str(),
                 program.name.c_str());
    return kUsageStatus;
}

bool standardInputIsTerminal()
{
    return ::isatty(STDIN_FILENO) == 1;
}

std::optional<std::string> readPassword(const std::string& prompt)
{
    // Piped input gets no prompt and no change of settings.
    if (!standardInputIsTerminal())
        return readLine();
    // Echo goes off before the prompt shows: a line typed as soon as it shows
    // is then neither shown nor thrown away with the input flushed here.
    termios saved{};
    const bool quiet = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (quiet) {
        // The settings are saved and the flag is set before the handlers go in, and the handlers
        // go in before echo goes off, so a signal at any point finds what it needs to restore.
        g_savedTerminal = saved;
        g_terminalQuiet = 1;
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP})
            std::signal(signal, restoreTerminalAndDie);
        termios silent = saved;
        silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // Still echoes the newline, so that later output starts on a fresh line.
        silent.c_lflag |= ECHONL;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
    }
    // The prompt only once echo is off: what is typed in answer to it is never
    // shown, and never thrown away as typeahead.
    std::fputs(prompt.c_str(), stderr);
    std::fflush(stderr);
    std::optional<std::string> line = readLine();
    if (quiet) {
        // The settings go back before the flag is cleared; the other way round, a signal in
        // between would leave echo off.
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        g_terminalQuiet = 0;
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP})
            std::signal(signal, SIG_DFL);
    } else {
        std::fputs("\n", stderr);
    }
    return line;
}

} // namespace tw::cli
