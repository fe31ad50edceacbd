#pragma once

#include <string>
#include <vector>

namespace katalog_export {

enum class Format { Csv, Xlsx };
enum class Selection { All, Latest, History };

struct Options {
    std::string catalogue = "katalog.mdb";
    Format format = Format::Csv;
    Selection selection = Selection::All;
    std::string picturesDir; // empty: no pictures
    std::string output;      // "-": standard output
    bool bom = true;
    char separator = ';';
    char decimal = 0; // 0: the locale's
    bool help = false;
    bool version = false;
};

// Reads the command line (without the program name). Throws ExportError (Usage).
Options ParseOptions(const std::vector<std::string>& arguments);

std::string HelpText();
std::string VersionText();

} // namespace katalog_export
