#pragma once
// Argument parsing shared by the commands: long options (--name VALUE, --name=VALUE),
// one-letter aliases (-o VALUE, -y), flags whose value is optional (--sync, --sync=20),
// positionals, and "--" to end the options. Every command prints its help from the same table.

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

enum class ValueKind { None, Required, Optional };

struct OptionSpec {
    std::string name;      // long name without dashes
    char letter = 0;       // one-letter alias, 0 for none
    ValueKind value = ValueKind::None;
    std::string valueName; // shown in the help
    std::string help;
};

struct CommandSpec {
    std::string name;
    std::string usage;    // after "orvalis NAME "
    std::string summary;  // one line
    std::string details;  // free text after the options
    std::vector<OptionSpec> options;
};

class ParsedArgs {
public:
    bool has(const std::string &name) const { return values_.count(name) != 0; }
    // The value given, or fallback when the option was absent or given without a value.
    std::string value(const std::string &name, const std::string &fallback = "") const;
    std::optional<std::string> optionalValue(const std::string &name) const;
    const std::vector<std::string> &positionals() const { return positionals_; }

private:
    friend ParsedArgs parseArguments(const CommandSpec &, int, char **);
    std::map<std::string, std::optional<std::string>> values_;
    std::vector<std::string> positionals_;
};

// Parses argv[first..] against the command's options; throws UsageError. --help/-h is always known.
ParsedArgs parseArguments(const CommandSpec &command, int argc, char **argv);
std::string helpText(const CommandSpec &command);

}  // namespace orvalis::app
