/*
 * Turns a command's option table into the tables getopt_long wants, files what it reports under
 * each option's long name, and lays the same rows out as help. Parsing and help both start from
 * optionsOf, so they show the same options. Between the parser and the rows stand the codes of
 * codeOf, which byCode maps back. getopt_long keeps its state in globals (optind, optopt, optarg),
 * so two parses must not run at the same time.
 */
#include "support/command_line.h"

#include <getopt.h>

#include <algorithm>

namespace orvalis::app {

std::string ParsedArgs::value(const std::string &name, const std::string &fallback) const
{
    auto it = values_.find(name);
    // Only the last occurrence counts. A value given empty, as in --name=, is still a value and
    // comes back as "", not as the fallback.
    if (it == values_.end() || it->second.empty() || !it->second.back())
        return fallback;
    return *it->second.back();
}

std::optional<std::string> ParsedArgs::optionalValue(const std::string &name) const
{
    auto it = values_.find(name);
    // Absent and given without a value both end as nullopt; has() tells them apart.
    if (it == values_.end() || it->second.empty())
        return std::nullopt;
    return it->second.back();
}

std::vector<std::string> ParsedArgs::values(const std::string &name) const
{
    std::vector<std::string> all;
    auto it = values_.find(name);
    if (it != values_.end())
        for (const auto &value : it->second)
            if (value)
                all.push_back(*value);
    return all;
}

std::vector<OptionRow> optionsOf(const CommandDescription &command)
{
    std::vector<OptionRow> all = command.options;
    const OptionRow common[] = {
        {"quiet", 'q', ValueKind::None, "", "no progress or notes: results and errors only"},
        {"verbose", 'v', ValueKind::None, "", "also show the engine's and FFmpeg's own diagnostic lines"},
        {"help", 'h', ValueKind::None, "", "show this help"},
    };
    // A command's own row of the same name wins over the common one. Own rows also stay first,
    // which matters to byCode, since it takes the first match.
    for (const OptionRow &option : common)
        if (std::none_of(all.begin(), all.end(), [&](const OptionRow &own) { return own.name == option.name; }))
            all.push_back(option);
    return all;
}

namespace {

// getopt_long reports an option by its letter, or by this code for a long-only one.
int codeOf(const std::vector<OptionRow> &options, size_t index)
{
    // Letters stay within 0 to 255 through the unsigned cast, so none can look like the -1 that
    // ends the parse. Long-only rows start above them: the row at index 3 gets 259.
    return options[index].letter ? static_cast<unsigned char>(options[index].letter) : 256 + static_cast<int>(index);
}

// The result points into options and is good only while that vector lives unchanged.
const OptionRow *byCode(const std::vector<OptionRow> &options, int code)
{
    for (size_t i = 0; i < options.size(); ++i)
        if (codeOf(options, i) == code)
            return &options[i];
    return nullptr;
}

// The option as the user wrote it: "--name" without its "=value", or "-x".
std::string written(const char *element, const OptionRow *option)
{
    std::string text = element ? element : "";
    if (text.rfind("--", 0) == 0)
        return text.substr(0, text.find('='));
    // In a bundle such as -qo the word names several options, so the row's letter is shown instead
    // of the word.
    return option && option->letter ? std::string("-") + option->letter : text;
}

std::string unknownLong(const CommandDescription &command, const std::vector<OptionRow> &options, const std::string &shown)
{
    // shown must still carry its two dashes; what follows them is what the user typed of the name.
    const std::string prefix = shown.substr(2);
    std::string matches;
    int count = 0;
    // getopt_long reports an unknown and an ambiguous name alike, so the matches are counted again
    // here: with rows verbose and version, --ver finds two and both are listed.
    for (const auto &option : options)
        if (!prefix.empty() && option.name.rfind(prefix, 0) == 0) {
            matches += (count++ ? ", --" : "--") + option.name;
        }
    if (count > 1)
        return "option " + shown + " is ambiguous for '" + command.name + "': " + matches;
    return "unknown option " + shown + " for '" + command.name + "'";
}

std::string unknownLetter(const CommandDescription &command, char letter)
{
    std::string text = std::string("unknown option -") + letter + " for '" + command.name + "'";
    for (const auto &former : command.formerLetters)
        if (former.letter == letter)
            text += std::string(" (-") + letter + " is no longer --" + former.option + ": write --" + former.option + ")";
    return text;
}

}  // namespace

ParsedArgs parseArguments(const CommandDescription &command, int argc, char **argv)
{
    // Must outlive the loop below: longs holds pointers into these names.
    const std::vector<OptionRow> options = optionsOf(command);
    // "-": positionals are handed back in place, so options may follow them whatever
    // POSIXLY_CORRECT says; ":": a missing value is told apart from an unknown option.
    std::string letters = "-:";
    std::vector<option> longs;
    for (size_t i = 0; i < options.size(); ++i) {
        const OptionRow &row = options[i];
        const int kind = row.value == ValueKind::None       ? no_argument
                         : row.value == ValueKind::Optional ? optional_argument
                                                             : required_argument;
        // A required value adds one colon and an optional one two: t becomes "t:" or "t::", a flag
        // just "t". A list option counts as required here.
        if (row.letter)
            letters += std::string(1, row.letter) + (kind == required_argument   ? ":"
                                                      : kind == optional_argument ? "::"
                                                                                  : "");
        // With a null flag pointer getopt_long returns the code itself instead of 0.
        longs.push_back({row.name.c_str(), kind, nullptr, codeOf(options, i)});
    }
    longs.push_back({nullptr, 0, nullptr, 0});

    // getopt_long reorders its vector, and counts from a program name at 0.
    std::string program = "orvalis " + command.name;
    // Only the pointers are copied, so the caller's array keeps its order. The first one points
    // into program, which has to live as long as words.
    std::vector<char *> words{program.data()};
    words.insert(words.end(), argv, argv + std::max(argc, 0));
    words.push_back(nullptr);
    const int count = static_cast<int>(words.size()) - 1;

    ParsedArgs parsed;
    optind = 0;  // 0, not 1: glibc then forgets everything of an earlier parse
    opterr = 0;  // the messages below name the command as well
    for (;;) {
        const int code = getopt_long(count, words.data(), letters.c_str(), longs.data(), nullptr);
        if (code == -1)
            break;
        // optind is the next word to read, so the one before it was just handled. Within a bundle
        // optind has not moved on yet, which is why an unknown letter is reported from optopt
        // instead.
        const char *element = optind >= 1 && optind <= count ? words[optind - 1] : nullptr;
        // 1 is the code for a positional, which a lone "-" is too.
        if (code == 1) {
            parsed.positionals_.push_back(optarg);
            continue;
        }
        if (code == ':') {
            const OptionRow *row = byCode(options, optopt);
            throw UsageError("option " + written(element, row) + " needs a value" +
                             (row && !row->valueName.empty() ? " (" + row->valueName + ")" : ""));
        }
        if (code == '?') {
            // optopt separates three mistakes: a row's code is a flag given a value, another code
            // below 256 is an unknown letter, and 0 is a long name that is unknown or ambiguous.
            const OptionRow *row = optopt ? byCode(options, optopt) : nullptr;
            if (row)  // a known flag given a value: --yes=1
                throw UsageError("option --" + row->name + " takes no value");
            if (optopt && optopt < 256)
                throw UsageError(unknownLetter(command, static_cast<char>(optopt)));
            throw UsageError(unknownLong(command, options, written(element, nullptr)));
        }
        const OptionRow *row = byCode(options, code);
        if (!row)
            throw UsageError("unknown option " + written(element, nullptr) + " for '" + command.name + "'");
        // Stays nullopt for an option without a value; it is stored all the same, so that has()
        // sees the option.
        std::optional<std::string> value;
        if (optarg && row->value != ValueKind::None)
            value = optarg;
        auto &slot = parsed.values_[row->name];
        // Clearing first makes the last occurrence win: -t 1 -t 2 leaves only "2". A later --name
        // without a value likewise drops an earlier --name=VALUE.
        if (row->value != ValueKind::List)
            slot.clear();
        slot.push_back(value);
    }
    // Only words after "--" are left by now; they are taken as they stand, so "-- -x" gives the
    // positional "-x".
    for (int i = optind; i < count; ++i)
        parsed.positionals_.push_back(words[i]);
    return parsed;
}

std::string helpText(const CommandDescription &command)
{
    constexpr size_t kWidestColumn = 32;
    std::string text = "Usage: orvalis " + command.name + " " + command.usage + "\n\n" + command.summary + "\n";
    text += "\nOptions:\n";
    std::vector<std::pair<std::string, std::string>> rows;
    size_t widest = 0;
    for (const auto &option : optionsOf(command)) {
        // Four spaces take the place of "-x, ", so the long names line up.
        std::string left = option.letter ? std::string("-") + option.letter + ", " : "    ";
        left += "--" + option.name;
        if (option.value == ValueKind::Required || option.value == ValueKind::List)
            left += " " + option.valueName;
        else if (option.value == ValueKind::Optional)
            left += "[=" + option.valueName + "]";
        // A row much wider than the others keeps its line but not the column.
        if (left.size() <= kWidestColumn)
            widest = std::max(widest, left.size());
        rows.emplace_back(left, option.help);
    }
    // With a widest of 20, a left part of 12 gets 10 spaces and one of 20 gets 2. The size test
    // also keeps the unsigned subtraction from wrapping on a row wider than the column.
    for (const auto &[left, help] : rows)
        text += "  " + left + std::string(left.size() < widest ? widest + 2 - left.size() : 2, ' ') + help + "\n";
    if (!command.details.empty())
        text += "\n" + command.details;
    if (text.back() != '\n')
        text += "\n";
    return text;
}

}  // namespace orvalis::app
