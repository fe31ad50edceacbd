#pragma once

#include "cli/options.h"

#include <string>
#include <vector>

namespace katalog_export {

enum class Format { Csv, Xlsx };
enum class Selection { All, Latest, History };

struct Options {
    std::string catalogue; // empty: the lookup (./katalog.mdb, else the desktop catalogue)
    Format format = Format::Csv;
    Selection selection = Selection::All;
    std::string picturesDir; // empty: no pictures
    std::string output;      // "-": standard output
    std::string since;       // UTC, as the run log writes times; empty: every record
    bool bom = true;
    char separator = ';';
    char decimal = 0; // 0: the locale's
    bool help = false;
    bool version = false;
};

// The command-line options: the parser, --help, and the checks of the README's table and the
// manual page all read this table.
std::vector<cli::Option> OptionTable();

// Reads the command line (without the program name). Throws cli::Error (Usage).
Options ParseOptions(const std::vector<std::string>& arguments);

std::string HelpText();
std::string VersionText();

} // namespace katalog_export
