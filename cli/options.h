#pragma once

// The companions' command lines, read against one table of options per program: the parser, the
// options' lines of --help and the checks of the README and the manual pages all read that table,
// so a program's options are written once.

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace cli {

struct Option {
    const char* shortName; // "-o", or nullptr
    const char* longName;  // "--output"
    const char* value;     // what follows it in the help ("OUT"), or nullptr for a flag
    const char* help;      // lines of the help text, "\n" between them
};

// What a word that is no option does: nullptr for a program that takes none.
using OperandSink = std::function<void(const std::string& operand)>;

// Reads `arguments` (without the program's name) in order. Each option found goes to `option`
// with its value: the next word, or what follows "=" in a long name. A word that does not start
// with "-", a lone "-", and every word after "--" is an operand. Throws Error (kUsage): an unknown
// option, a value missing or given to a flag, an operand where the program takes none.
void ParseCommandLine(std::span<const Option> table, const std::vector<std::string>& arguments,
                      const std::function<void(const Option&, const std::string&)>& option,
                      const OperandSink& operand);

// The options' lines of --help: the names from column 3, the help from `helpColumn` on (or one
// space behind longer names), its further lines below it.
std::string OptionLines(std::span<const Option> table, std::size_t helpColumn);

// One row of a program's table: the option and what it does to the program's settings.
template <class Settings> struct Entry {
    Option option;
    void (*apply)(Settings& settings, const std::string& value);
};

template <class Settings> std::vector<Option> OptionsOf(std::span<const Entry<Settings>> entries) {
    std::vector<Option> options;
    for (const Entry<Settings>& entry : entries) {
        options.push_back(entry.option);
    }
    return options;
}

// ParseCommandLine with each option applied to `settings` as its entry says.
template <class Settings>
void ParseInto(std::span<const Entry<Settings>> entries, const std::vector<std::string>& arguments,
               Settings& settings, const OperandSink& operand) {
    const std::vector<Option> options = OptionsOf(entries);
    ParseCommandLine(
        options, arguments,
        [&](const Option& found, const std::string& value) {
            entries[std::size_t(&found - options.data())].apply(settings, value);
        },
        operand);
}

} // namespace cli
