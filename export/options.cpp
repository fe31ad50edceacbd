#include "export/options.h"

#include "export/errors.h"

#include <optional>

namespace katalog_export {
namespace {

[[noreturn]] void Usage(const std::string& message) {
    throw ExportError(ExitCode::Usage, message + " (see --help)");
}

bool EndsWith(const std::string& text, const std::string& tail) {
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

} // namespace

Options ParseOptions(const std::vector<std::string>& arguments) {
    Options options;
    std::optional<Format> format;
    bool latest = false, history = false;
    bool outputGiven = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::optional<std::string> inlineValue;
        if (name.starts_with("--")) {
            if (const auto equals = name.find('='); equals != std::string::npos) {
                inlineValue = name.substr(equals + 1);
                name.resize(equals);
            }
        }
        const auto value = [&]() -> std::string {
            if (inlineValue) {
                return *inlineValue;
            }
            if (i + 1 >= arguments.size()) {
                Usage(name + " needs a value");
            }
            return arguments[++i];
        };
        const auto flag = [&] {
            if (inlineValue) {
                Usage(name + " takes no value");
            }
        };
        if (name == "--help" || name == "-h") {
            flag();
            options.help = true;
        } else if (name == "--version") {
            flag();
            options.version = true;
        } else if (name == "--catalogue") {
            options.catalogue = value();
        } else if (name == "--format") {
            const std::string text = value();
            if (text == "csv") {
                format = Format::Csv;
            } else if (text == "xlsx") {
                format = Format::Xlsx;
            } else {
                Usage("--format is csv or xlsx, not \"" + text + "\"");
            }
        } else if (name == "--latest") {
            flag();
            latest = true;
        } else if (name == "--history") {
            flag();
            history = true;
        } else if (name == "--pictures") {
            options.picturesDir = value();
            if (options.picturesDir.empty()) {
                Usage("--pictures needs a folder");
            }
        } else if (name == "-o" || name == "--output") {
            options.output = value();
            outputGiven = true;
            if (options.output.empty()) {
                Usage(name + " needs a file name");
            }
        } else if (name == "--no-bom") {
            flag();
            options.bom = false;
        } else if (name == "--separator") {
            const std::string text = value();
            if (text == "\\t" || text == "tab") {
                options.separator = '\t';
            } else if (text.size() == 1 && text[0] != '"' && text[0] != '\r' && text[0] != '\n' &&
                       (unsigned char)text[0] < 0x80) {
                options.separator = text[0];
            } else {
                Usage("--separator is one ASCII character other than a quote or line break");
            }
        } else if (name == "--decimal") {
            const std::string text = value();
            if (text != "," && text != ".") {
                Usage("--decimal is \",\" or \".\"");
            }
            options.decimal = text[0];
        } else {
            Usage("unknown argument \"" + arguments[i] + "\"");
        }
    }
    if (latest && history) {
        Usage("--latest and --history exclude each other");
    }
    options.selection =
        history ? Selection::History : (latest ? Selection::Latest : Selection::All);
    if (format) {
        options.format = *format;
    } else if (outputGiven && EndsWith(options.output, ".xlsx")) {
        options.format = Format::Xlsx;
    }
    if (!outputGiven) {
        options.output = options.format == Format::Xlsx ? "katalog.xlsx" : "katalog.csv";
    }
    return options;
}

std::string HelpText() {
    return R"(Usage: katalog-export [OPTION]...
Writes the harvested catalogue to a CSV or XLSX file, and its pictures to a folder.
The catalogue is opened read-only; a harvest may go on in it meanwhile.

  --catalogue FILE   the catalogue to read (default ./katalog.mdb)
  --format csv|xlsx  output format (default csv, or xlsx when OUT ends in .xlsx)
  -o, --output OUT   the file to write (default katalog.csv or katalog.xlsx);
                     "-" writes to standard output
  --latest           one row per CODE: its last harvested record
  --history          one row per CODE: first and last price, number of harvests,
                     the last change (previous and new price)
  --pictures DIR     write every record's picture to DIR/CODE.ext (a code seen
                     again gets _ID appended); adds a picture column, and with
                     xlsx a thumbnail in each row
  --separator C      CSV field separator (default ";"; "tab" for a tab)
  --decimal , | .    CSV decimal separator (default: the locale's)
  --no-bom           CSV without the UTF-8 byte-order mark
  -h, --help         show this help and exit
  --version          show the version and exit

Exit status: 0 done, 1 the catalogue could not be read to its end, 2 bad
arguments, 3 no catalogue file (or no database), 4 no table katalog, 5 the
table lacks CODE, foto, ext, name_tovara or cost, 6 the output cannot be
written, 7 the disk is full.
)";
}

std::string VersionText() {
    return "katalog-export " KATALOG_EXPORT_VERSION "\n";
}

} // namespace katalog_export
