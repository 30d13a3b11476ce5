#include "command_line.h"

#include <algorithm>

namespace orvalis::app {

std::string ParsedArgs::value(const std::string &name, const std::string &fallback) const
{
    auto it = values_.find(name);
    if (it == values_.end() || !it->second)
        return fallback;
    return *it->second;
}

std::optional<std::string> ParsedArgs::optionalValue(const std::string &name) const
{
    auto it = values_.find(name);
    if (it == values_.end())
        return std::nullopt;
    return it->second;
}

namespace {

const OptionSpec *findLong(const CommandSpec &command, const std::string &name)
{
    for (const auto &option : command.options)
        if (option.name == name)
            return &option;
    return nullptr;
}

const OptionSpec *findLetter(const CommandSpec &command, char letter)
{
    for (const auto &option : command.options)
        if (option.letter == letter)
            return &option;
    return nullptr;
}

}  // namespace

ParsedArgs parseArguments(const CommandSpec &command, int argc, char **argv)
{
    ParsedArgs parsed;
    bool optionsEnded = false;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-' || (arg[1] != '-' && isdigit(arg[1]))) {
            parsed.positionals_.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            parsed.values_["help"] = std::nullopt;
            continue;
        }
        const OptionSpec *option = nullptr;
        std::optional<std::string> inlineValue;
        std::string shown = arg;
        if (arg[1] == '-') {
            std::string name = arg.substr(2);
            size_t equals = name.find('=');
            if (equals != std::string::npos) {
                inlineValue = name.substr(equals + 1);
                name = name.substr(0, equals);
                shown = "--" + name;
            }
            option = findLong(command, name);
        } else if (arg.size() == 2) {
            option = findLetter(command, arg[1]);
        }
        if (!option)
            throw UsageError("unknown option " + shown + " for '" + command.name + "'");
        std::optional<std::string> value;
        switch (option->value) {
        case ValueKind::None:
            if (inlineValue)
                throw UsageError("option --" + option->name + " takes no value");
            break;
        case ValueKind::Optional:
            value = inlineValue;
            break;
        case ValueKind::Required:
            if (inlineValue) {
                value = inlineValue;
            } else {
                if (i + 1 >= argc)
                    throw UsageError("option " + shown + " needs a value (" + option->valueName + ")");
                value = argv[++i];
            }
            break;
        }
        if (parsed.values_.count(option->name))
            throw UsageError("option --" + option->name + " is given more than once");
        parsed.values_[option->name] = value;
    }
    return parsed;
}

std::string helpText(const CommandSpec &command)
{
    std::string text = "Usage: orvalis " + command.name + " " + command.usage + "\n\n" + command.summary + "\n";
    if (!command.options.empty()) {
        text += "\nOptions:\n";
        std::vector<std::pair<std::string, std::string>> rows;
        size_t widest = 0;
        for (const auto &option : command.options) {
            std::string left = option.letter ? std::string("-") + option.letter + ", " : "    ";
            left += "--" + option.name;
            if (option.value == ValueKind::Required)
                left += " " + option.valueName;
            else if (option.value == ValueKind::Optional)
                left += "[=" + option.valueName + "]";
            widest = std::max(widest, left.size());
            rows.emplace_back(left, option.help);
        }
        rows.emplace_back("-h, --help", "show this help");
        for (const auto &[left, help] : rows)
            text += "  " + left + std::string(widest + 2 > left.size() ? widest + 2 - left.size() : 2, ' ') + help +
                    "\n";
    }
    if (!command.details.empty())
        text += "\n" + command.details;
    if (text.back() != '\n')
        text += "\n";
    return text;
}

}  // namespace orvalis::app
