/*
 * Matches words against a table of options, hands what it finds to two callbacks, and lays out the
 * same table as help text. ParseCommandLine makes a single pass and calls back as it goes, so the
 * callbacks for earlier words have already run when a later word turns out wrong. Such faults
 * leave as the exception thrown in UsageError, which is why no code after that call handles them.
 */
#include "cli/options.h"

#include "cli/error.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace cli {
namespace {

const Option* Find(std::span<const Option> table, const std::string& name) {
    for (const Option& option : table) {
        // The null test comes first: comparing a string with a null pointer is undefined.
        if ((option.shortName && name == option.shortName) || name == option.longName) {
            return &option;
        }
    }
    return nullptr;
}

void Operand(const OperandSink& operand, const std::string& word) {
    if (!operand) {
        UsageError("unexpected argument \"" + word + "\"");
    }
    operand(word);
}

} // namespace

void UsageError(const std::string& message) {
    throw Error(status::kUsage, message + " (see --help)");
}

void ParseCommandLine(std::span<const Option> table, const std::vector<std::string>& arguments,
                      const std::function<void(const Option&, const std::string&)>& option,
                      const OperandSink& operand) {
    bool optionsEnd = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        if (optionsEnd || !name.starts_with('-') || name == "-") {
            Operand(operand, name);
            continue;
        }
        if (name == "--") {
            optionsEnd = true;
            continue;
        }
        std::optional<std::string> inlineValue;
        if (name.starts_with("--")) {
            // The first "=" splits, so "--output=a=b" gives the value "a=b", and "--output="
            // counts as an empty value given. Short names are looked up whole.
            if (const auto equals = name.find('='); equals != std::string::npos) {
                inlineValue = name.substr(equals + 1);
                name.resize(equals);
            }
        }
        const Option* found = Find(table, name);
        if (found == nullptr) {
            UsageError("unknown option \"" + arguments[i] + "\"");
        }
        std::string value;
        if (found->value) {
            if (inlineValue) {
                value = *inlineValue;
            } else if (i + 1 < arguments.size()) {
                // Taken as it stands, even if it starts with "-"; the increment keeps it from
                // being read again as an option.
                value = arguments[++i];
            } else {
                UsageError(name + " needs a value");
            }
        } else if (inlineValue) {
            UsageError(name + " takes no value");
        }
        option(*found, value);
    }
}

std::string OptionLines(std::span<const Option> table, std::size_t helpColumn) {
    std::string text;
    for (const Option& option : table) {
        std::string names = "  ";
        if (option.shortName) {
            names += std::string(option.shortName) + ", ";
        }
        names += option.longName;
        if (option.value) {
            names += std::string(" ") + option.value;
        }
        // At least one space follows the names: with column 20, names of 25 characters are padded
        // to 26.
        names.resize(std::max(names.size() + 1, helpColumn), ' ');
        std::string_view help = option.help;
        bool first = true;
        while (!help.empty()) {
            // Without a further line break find gives npos, which the minimum turns into the rest
            // of the text.
            const std::size_t end = std::min(help.find('\n'), help.size());
            text += first ? names : std::string(helpColumn, ' ');
            text.append(help.substr(0, end));
            text += '\n';
            help.remove_prefix(std::min(end + 1, help.size()));
            first = false;
        }
    }
    return text;
}

} // namespace cli
