#pragma once
// Argument parsing shared by the commands, by glibc's getopt_long and so with its habits:
// bundled flags (-qy), values attached or apart (-t1, -t 1, -oFILE, --size=WxH, --size WxH),
// unambiguous abbreviations of long names, options and positionals in any order, and "--" to end
// the options. An option given twice keeps its last value, except a list option, which keeps
// them all. Each command declares its options as one table (a row per option) in its own file;
// the table also makes its --help.
//
// One letter means one thing in every command: -a audio, -c codec, -h help, -l layout,
// -n frames, -o output, -p preview, -q quiet, -r rate, -s size, -t duration, -v verbose, -y yes;
// -b is kept for a bit rate. -h, -q and -v are known to every command without a row.

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvalis::app {

// A mistake in the command line: exit status 2 and a hint to --help.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A failure while running a command: exit status 1, the message says what and why.
struct CommandError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Ctrl-C before anything was written: exit status 130 like any interrupted run.
struct Interrupted : CommandError {
    using CommandError::CommandError;
};

// None: a flag. Required: a value follows. Optional: a value only as --name=VALUE.
// List: like Required, and every occurrence is kept, in order.
enum class ValueKind { None, Required, Optional, List };

struct OptionRow {
    std::string name;      // long name without dashes
    char letter = 0;       // one-letter alias, 0 for none
    ValueKind value = ValueKind::None;
    std::string valueName; // shown in the help
    std::string help;
};

// A letter the command once took for another option, so that its error can say where it went.
struct FormerLetter {
    char letter;
    std::string option;  // the long name that option has now
};

struct CommandDescription {
    std::string name;
    std::string usage;    // after "orvalis NAME "
    std::string summary;  // one line
    std::string details;  // free text after the options
    std::vector<OptionRow> options;
    std::vector<FormerLetter> formerLetters = {};
};

class ParsedArgs {
public:
    bool has(const std::string &name) const { return values_.count(name) != 0; }
    // The last value given, or fallback when the option was absent or given without a value.
    std::string value(const std::string &name, const std::string &fallback = "") const;
    std::optional<std::string> optionalValue(const std::string &name) const;
    // Every value a list option was given, in order.
    std::vector<std::string> values(const std::string &name) const;
    const std::vector<std::string> &positionals() const { return positionals_; }

private:
    friend ParsedArgs parseArguments(const CommandDescription &, int, char **);
    std::map<std::string, std::vector<std::optional<std::string>>> values_;
    std::vector<std::string> positionals_;
};

// The command's rows and the ones every command knows (help, quiet, verbose).
std::vector<OptionRow> optionsOf(const CommandDescription &command);

// Parses the arguments after the command's name; throws UsageError naming the option at fault.
ParsedArgs parseArguments(const CommandDescription &command, int argc, char **argv);
std::string helpText(const CommandDescription &command);

}  // namespace orvalis::app
