/*
 * Turns the command line into the Options an export runs on, and makes the help and version texts.
 * One table pairs each option's help with a setter that stores its value in a ParseState; parsing,
 * the help lines and OptionTable all draw on it. What depends on several options, namely the
 * selection, the format and the default file name, is settled by ParseOptions after the arguments
 * have been read.
 */
#include "export/options.h"

#include "cli/error.h"
#include "export/utc_time.h"

#include <algorithm>
#include <optional>

namespace katalog_export {

struct ParseState {
    Options options;
    // Empty until --format is given, which keeps an explicit csv apart from the Csv that Options
    // starts with.
    std::optional<Format> format;
    bool latest = false;
    bool history = false;
    bool outputGiven = false;
};

namespace {

using cli::UsageError;

// Folds ASCII capitals in the text only, so the tail must be given in lower case: "List.XLSX" ends
// in ".xlsx".
bool EndsWith(const std::string& text, const std::string& tail) {
    // Without this check the unsigned subtraction below would wrap round for a text shorter than
    // the tail.
    if (text.size() < tail.size()) {
        return false;
    }
    for (std::size_t i = 0; i < tail.size(); ++i) {
        char c = text[text.size() - tail.size() + i];
        if (c >= 'A' && c <= 'Z') {
            c = char(c - 'A' + 'a');
        }
        if (c != tail[i]) {
            return false;
        }
    }
    return true;
}

// An entry with a null value name is a flag, and its setter ignores the string it is passed.
// UsageError throws, so the lines after a failed check are not reached and can rely on the value.
constexpr cli::Entry<ParseState> kOptions[] = {
    {{nullptr, "--catalogue", "FILE",
      "the catalogue to read (default ./katalog.mdb when it\n"
      "exists, else $XDG_DATA_HOME/harvester/katalog.mdb)"},
     [](ParseState& s, const std::string& value) {
         if (value.empty()) {
             UsageError("--catalogue needs a file name");
         }
         s.options.catalogue = value;
     }},
    {{nullptr, "--format", "csv|xlsx",
      "output format (default csv, or xlsx when OUT ends in .xlsx)"},
     [](ParseState& s, const std::string& value) {
         if (value == "csv") {
             s.format = Format::Csv;
         } else if (value == "xlsx") {
             s.format = Format::Xlsx;
         } else {
             UsageError("--format is csv or xlsx, not \"" + value + "\"");
         }
     }},
    {{"-o", "--output", "OUT",
      "the file to write (default katalog.csv or katalog.xlsx);\n"
      "\"-\" writes to standard output"},
     [](ParseState& s, const std::string& value) {
         if (value.empty()) {
             UsageError("--output needs a file name");
         }
         s.options.output = value;
         s.outputGiven = true;
     }},
    {{nullptr, "--latest", nullptr, "one row per CODE: its last harvested record"},
     [](ParseState& s, const std::string&) { s.latest = true; }},
    {{nullptr, "--history", nullptr,
      "one row per CODE: first and last price, number of harvests,\n"
      "the last change (previous and new price) and their dates"},
     [](ParseState& s, const std::string&) { s.history = true; }},
    {{nullptr, "--since", "DATE",
      "only the records harvested from DATE on (in UTC:\n"
      "2026-12-24, 2026-12-24T08:00; or with an offset:\n"
      "2026-12-24T11:00+03:00)"},
     [](ParseState& s, const std::string& value) {
         // The normalized time is stored, not the text as typed: 2026-12-24T11:00+03:00 means
         // 08:00 UTC on that day.
         const auto since = NormalizeUtcTime(value);
         if (!since) {
             UsageError("--since needs a date such as 2026-12-24 or 2026-12-24T08:00, not \"" +
                        value + "\"");
         }
         s.options.since = *since;
     }},
    {{nullptr, "--pictures", "DIR",
      "write every record's picture to DIR/CODE.ext (a code seen\n"
      "again gets _ID appended); adds a picture column, and with\n"
      "xlsx a thumbnail in each row"},
     [](ParseState& s, const std::string& value) {
         if (value.empty()) {
             UsageError("--pictures needs a folder");
         }
         s.options.picturesDir = value;
     }},
    {{nullptr, "--separator", "C", "CSV field separator (default \";\"; \"tab\" for a tab)"},
     [](ParseState& s, const std::string& value) {
         // The first form is two characters, a backslash and a t, as a shell passes them on from
         // within quotes.
         if (value == "\\t" || value == "tab") {
             s.options.separator = '\t';
         } else if (value.size() == 1 && value[0] != '"' && value[0] != '\r' && value[0] != '\n' &&
                    (unsigned char)value[0] < 0x80) {
             // The cast in the condition matters where char is signed: the byte 0xE9 would be -23
             // there and pass as below 0x80. A character outside ASCII takes several bytes in
             // UTF-8 and already fails the size check.
             s.options.separator = value[0];
         } else {
             UsageError("--separator is one ASCII character other than a quote or line break");
         }
     }},
    {{nullptr, "--decimal", ", | .", "CSV decimal separator (default: the locale's)"},
     [](ParseState& s, const std::string& value) {
         if (value != "," && value != ".") {
             UsageError("--decimal is \",\" or \".\"");
         }
         s.options.decimal = value[0];
     }},
    {{nullptr, "--no-bom", nullptr, "CSV without the UTF-8 byte-order mark"},
     [](ParseState& s, const std::string&) { s.options.bom = false; }},
    {{"-h", "--help", nullptr, "show this help and exit"},
     [](ParseState& s, const std::string&) { s.options.help = true; }},
    {{nullptr, "--version", nullptr, "show the version and exit"},
     [](ParseState& s, const std::string&) { s.options.version = true; }},
};

} // namespace

std::vector<cli::Option> OptionTable() {
    return cli::OptionsOf<ParseState>(kOptions);
}

Options ParseOptions(const std::vector<std::string>& arguments) {
    ParseState state;
    cli::ParseInto<ParseState>(kOptions, arguments, state, nullptr);
    Options& options = state.options;
    // Checked after parsing, when both flags are known, so the pair is refused in either order.
    if (state.latest && state.history) {
        UsageError("--latest and --history exclude each other");
    }
    options.selection = state.history  ? Selection::History
                        : state.latest ? Selection::Latest
                                       : Selection::All;
    // An explicit --format wins over the file's ending: "--format csv -o list.xlsx" writes CSV
    // into list.xlsx. With "-o -" and no --format, the format stays CSV.
    if (state.format) {
        options.format = *state.format;
    } else if (state.outputGiven && EndsWith(options.output, ".xlsx")) {
        options.format = Format::Xlsx;
    }
    // Needs the final format, so that "--format xlsx" alone gives katalog.xlsx.
    if (!state.outputGiven) {
        options.output = options.format == Format::Xlsx ? "katalog.xlsx" : "katalog.csv";
    }
    return options;
}

std::string HelpText() {
    // The options' help from column 22.
    constexpr std::size_t kHelpColumn = 21;
    std::string text = "Usage: katalog-export [OPTION]...\n"
                       "Writes the harvested catalogue to a CSV or XLSX file, and its pictures\n"
                       "to a folder.\n"
                       "The catalogue is opened read-only; a harvest may go on in it meanwhile.\n"
                       "\n";
    text += cli::OptionLines(OptionTable(), kHelpColumn);
    // The signal statuses are 128 plus the signal's number: SIGINT (2) gives 130, SIGTERM (15)
    // 143, SIGHUP (1) 129 and SIGPIPE (13) 141. Unlike the option lines, this text is not drawn
    // from the table and has to be kept in step by hand.
    text += R"(
Every export has a harvested column: when the run that stored the record began
(UTC, ISO 8601), empty when the catalogue does not know.

Exit status: 0 done, 1 the catalogue could not be read to its end, 2 bad
arguments, 3 no catalogue file (or not a regular file), 4 not a catalogue (no
database, no table katalog, or the table lacks CODE, foto, ext, name_tovara or
cost), 6 the output cannot be written, 7 the disk is full, 8 a picture's name in
the folder is a symbolic link; 130, 143, 129 after SIGINT, SIGTERM, SIGHUP (the
unfinished output removed); 141 when the reader of the output went away.
)";
    return text;
}

// KATALOG_EXPORT_VERSION has to be a macro for a string literal, since it is joined to its
// neighbours at compile time.
std::string VersionText() {
    return "katalog-export " KATALOG_EXPORT_VERSION "\n";
}

} // namespace katalog_export
