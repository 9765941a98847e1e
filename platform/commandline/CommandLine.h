#pragma once

// The command-line conventions both programs follow, from one table each:
// `--help` on standard output, `--version`, one-line usage errors that name
// what is wrong (status 2), and passwords read without echo on a terminal.
// Plain C++ (no Qt), so the reference service can use it too.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tw::cli {

struct Option
{
    std::string name;  // "--jobs"
    std::string value; // what it takes ("N"); empty for a flag
    std::string help;
    bool positiveNumber = false; // the value must be a whole number above 0
    bool mayBeEmpty = false;     // "" is a value of its own (the site's top folder)
};

struct Verb
{
    std::string name;
    // Operand names in order; one in brackets ("[DOC]") may be left out.
    std::vector<std::string> operands;
    std::vector<std::string> options;  // the option names this verb takes
    std::vector<std::string> required; // options that must be given
    std::string summary;
};

// A name and what it means: an environment variable, a file, an exit status.
struct Entry
{
    std::string name;
    std::string text;
};

struct Program
{
    std::string name;
    std::string version;
    std::string description;
    std::vector<Option> options;     // every option of every verb
    std::vector<std::string> global; // options any verb takes
    std::vector<Verb> verbs;
    std::vector<Entry> environment;
    std::vector<Entry> files;
    std::vector<Entry> exitStatus;
};

struct Parsed
{
    bool help = false;
    bool version = false;
    std::string verb;
    std::vector<std::string> operands;
    std::map<std::string, std::string> options; // flags map to ""
    std::string error;                          // non-empty: what is wrong with the command line

    bool has(const std::string& option) const { return options.contains(option); }
    std::string value(const std::string& option, const std::string& fallback = {}) const;
    // The value of a positiveNumber option (already checked), or `fallback`.
    int number(const std::string& option, int fallback) const;
};

// Options may come before or after the verb, as "--name VALUE" or
// "--name=VALUE"; "--" ends the options. --help and --version win over any
// error, so a user can always ask for help.
Parsed parse(const Program& program, int argc, const char* const* argv);

// What every command line ends in before its verb runs: the help or the
// version on standard output (status 0), or the usage error (status 2).
// Nothing when the verb is to run.
std::optional<int> answerWithoutVerb(const Program& program, const Parsed& parsed);

std::string helpText(const Program& program);
std::string versionText(const Program& program);

// Writes "<program>: <what> (see '<program> --help')" to standard error and
// returns the usage exit status, 2.
int usageError(const Program& program, const std::string& what);
inline constexpr int kUsageStatus = 2;

// Reads one password line. On a terminal: writes `prompt` to standard error
// and reads with echo off (restored even when interrupted). Otherwise: reads
// a line of standard input and removes only its line end, so spaces are kept.
// Nothing when standard input ends before any character.
std::optional<std::string> readPassword(const std::string& prompt);
bool standardInputIsTerminal();

} // namespace tw::cli
