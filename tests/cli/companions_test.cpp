// The three companions as a user runs them: a mistake made with any of them gets the same
// message and status from each, and each program's options (as its --help prints them from its
// option table) are the ones its README table and its manual page describe.

#include "catalogue_files.h"
#include "temp_catalogue.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Program {
    const char* name;
    const char* path;
    const char* readmeSection; // the heading of the README's section with its option table
};

const Program kHarvest{"katalog-harvest", KATALOG_HARVEST,
                       "## Harvesting without the window: katalog-harvest"};
const Program kExport{"katalog-export", KATALOG_EXPORT,
                      "## Exporting the catalogue: katalog-export"};
const Program kMakeKatalog{"make-katalog", MAKE_KATALOG, "## An empty catalogue: make-katalog"};

void PrintTo(const Program& program, std::ostream* out) {
    *out << program.name;
}

struct Outcome {
    int exit = -1;
    std::string out;
    std::string err;
};

// In a folder of its own, with a home of its own: no desktop catalogue or setting of the user's
// (Windows keeps them under LOCALAPPDATA and APPDATA).
Outcome RunIn(const Program& program, const QStringList& arguments, const QString& dir) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* variable :
         {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "LOCALAPPDATA", "APPDATA"}) {
        environment.insert(QString::fromUtf8(variable), dir);
    }
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(dir);
    // Text mode: a Windows program's C runtime ends its lines with "\r\n".
    process.start(QString::fromUtf8(program.path), arguments,
                  QIODevice::ReadWrite | QIODevice::Text);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
}

// One mistake and the status and message (behind "PROGRAM: ") that every program gives it.
struct Mistake {
    const char* label;
    void (*make)(const QString& path); // what lies at the catalogue's path; nullptr: no catalogue
    QStringList arguments;             // CATALOGUE stands for the path
    int exit;
    const char* message; // PATH stands for the path
};

void PrintTo(const Mistake& c, std::ostream* out) {
    *out << c.label;
}

class SameMistake : public testing::TestWithParam<std::tuple<Program, Mistake>> {};

TEST_P(SameMistake, HasTheSameMessageAndStatusInEveryProgram) {
    const auto& [program, c] = GetParam();
    const test_support::TempCatalogue folder;
    const QString path = QDir(folder.Dir()).filePath(QStringLiteral("other.mdb"));
    if (c.make) {
        c.make(path);
        if (IsSkipped()) {
            return;
        }
    }
    QStringList arguments = c.arguments;
    arguments.replaceInStrings(QStringLiteral("CATALOGUE"), path);
    const Outcome run = RunIn(program, arguments, folder.Dir());
    std::string message = std::string(program.name) + ": " + c.message + "\n";
    if (const auto at = message.find("PATH"); at != std::string::npos) {
        message.replace(at, 4, path.toStdString());
    }
    EXPECT_EQ(run.exit, c.exit) << run.err;
    EXPECT_EQ(run.err, message);
}

const Mistake kUsageMistakes[] = {
    {"unknown_option",
     nullptr,
     {QStringLiteral("--bogus")},
     2,
     "unknown option \"--bogus\" (see --help)"},
    {"flag_with_a_value",
     nullptr,
     {QStringLiteral("--version=2")},
     2,
     "--version takes no value (see --help)"},
};

const Mistake kCatalogueMistakes[] = {
    {"no_catalogue",
     nullptr,
     {QStringLiteral("--catalogue"), QStringLiteral("CATALOGUE")},
     3,
     "no catalogue PATH: no such file"},
    {"a_folder",
     cli_test::MakeFolder,
     {QStringLiteral("--catalogue"), QStringLiteral("CATALOGUE")},
     3,
     "the catalogue PATH is a folder, not a catalogue file"},
    {"a_named_pipe",
     cli_test::MakeNamedPipe,
     {QStringLiteral("--catalogue"), QStringLiteral("CATALOGUE")},
     3,
     "the catalogue PATH is a named pipe, not a catalogue file"},
    {"not_a_database",
     cli_test::MakeJunk,
     {QStringLiteral("--catalogue"), QStringLiteral("CATALOGUE")},
     4,
     "PATH is not a catalogue: file is not a database"},
    {"no_table_katalog",
     cli_test::MakeNoTable,
     {QStringLiteral("--catalogue"), QStringLiteral("CATALOGUE")},
     4,
     "PATH is not a catalogue: it has no table katalog"},
    {"a_column_missing",
     [](const QString& path) {
         cli_test::MakeDatabase(path, "CREATE TABLE katalog (CODE TEXT, foto BLOB, ext TEXT, "
                                      "name_tovara TEXT);");
     },
     {QStringLiteral("--catalogue"), QStringLiteral("CATALOGUE")},
     4,
     "the table katalog in PATH lacks the column(s) cost"},
};

std::string Label(const testing::TestParamInfo<std::tuple<Program, Mistake>>& info) {
    std::string name = std::get<0>(info.param).name;
    std::replace(name.begin(), name.end(), '-', '_');
    return name + "_" + std::get<1>(info.param).label;
}

INSTANTIATE_TEST_SUITE_P(Usage, SameMistake,
                         testing::Combine(testing::Values(kHarvest, kExport, kMakeKatalog),
                                          testing::ValuesIn(kUsageMistakes)),
                         Label);
INSTANTIATE_TEST_SUITE_P(Catalogue, SameMistake,
                         testing::Combine(testing::Values(kHarvest, kExport),
                                          testing::ValuesIn(kCatalogueMistakes)),
                         Label);

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_FALSE(text.str().empty()) << path;
    return text.str();
}

// An option as its help line spells it: its names, and what follows the last of them (its value,
// then the help).
struct HelpOption {
    std::set<std::string> names;
    std::string rest;
};

std::vector<HelpOption> HelpOptions(const std::string& help) {
    std::vector<HelpOption> options;
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("  -")) {
            continue;
        }
        HelpOption option;
        std::size_t at = 2;
        while (at < line.size() && line[at] == '-') {
            const std::size_t end = std::min(line.find(' ', at), line.size());
            std::string word = line.substr(at, end - at);
            if (word.ends_with(',')) {
                word.pop_back();
            }
            option.names.insert(word);
            at = std::min(end + 1, line.size());
        }
        option.rest = line.substr(at);
        options.push_back(option);
    }
    return options;
}

// The code spans of the first cell of each row of the section's table: "-o OUT", "--latest".
std::vector<std::string> ReadmeSpellings(const std::string& readme, const std::string& heading) {
    const std::size_t section = readme.find(heading + "\n");
    EXPECT_NE(section, std::string::npos) << heading;
    if (section == std::string::npos) {
        return {};
    }
    const std::size_t end = readme.find("\n## ", section + 1);
    std::istringstream lines(readme.substr(section, end - section));
    std::vector<std::string> spellings;
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("| `")) {
            continue;
        }
        const std::string first = line.substr(1, line.find(" | ", 1) - 1);
        for (std::size_t open = first.find('`'); open != std::string::npos;
             open = first.find('`', first.find('`', open + 1) + 1)) {
            std::string spelling = first.substr(open + 1, first.find('`', open + 1) - open - 1);
            for (std::size_t bar; (bar = spelling.find("\\|")) != std::string::npos;) {
                spelling.replace(bar, 2, "|");
            }
            spellings.push_back(spelling);
        }
    }
    return spellings;
}

// The options each paragraph tag (.TP) of the manual page names.
std::set<std::string> ManualNames(std::string manual) {
    for (std::size_t dash; (dash = manual.find("\\-")) != std::string::npos;) {
        manual.replace(dash, 2, "-");
    }
    std::set<std::string> named;
    for (std::size_t at = manual.find(".TP\n"); at != std::string::npos;
         at = manual.find(".TP\n", at + 1)) {
        std::string line = manual.substr(at + 4, manual.find('\n', at + 4) - at - 4);
        for (std::size_t font; (font = line.find("\\f")) != std::string::npos;) {
            line.replace(font, 3, " "); // \fB, \fR, \fP: font changes
        }
        std::istringstream head(line);
        for (std::string word; head >> word;) {
            word.erase(std::remove(word.begin(), word.end(), '"'), word.end());
            if (word.ends_with(',')) {
                word.pop_back();
            }
            if (word.starts_with("-")) {
                named.insert(word);
            }
        }
    }
    return named;
}

class OptionTable : public testing::TestWithParam<Program> {};

TEST_P(OptionTable, IsWhatTheReadmeAndTheManualPageDescribe) {
    const Program& program = GetParam();
    const QTemporaryDir dir;
    const Outcome help = RunIn(program, {QStringLiteral("--help")}, dir.path());
    ASSERT_EQ(help.exit, 0) << help.err;
    const std::vector<HelpOption> options = HelpOptions(help.out);
    ASSERT_FALSE(options.empty()) << help.out;
    std::set<std::string> names;
    for (const HelpOption& option : options) {
        names.insert(option.names.begin(), option.names.end());
    }

    std::set<std::string> documented;
    for (const std::string& spelling : ReadmeSpellings(ReadText(README), program.readmeSection)) {
        const std::string name = spelling.substr(0, spelling.find(' '));
        documented.insert(name);
        // A value the README spells is the help's, unless the README lists the choices that the
        // help's placeholder stands for ("--store all|changes" for "--store WHAT").
        if (name.size() < spelling.size() && spelling.find('|') == std::string::npos) {
            const bool spelled = std::any_of(options.begin(), options.end(), [&](const auto& o) {
                return o.names.contains(name) &&
                       o.rest.starts_with(spelling.substr(name.size() + 1) + " ");
            });
            EXPECT_TRUE(spelled) << spelling;
        }
    }
    EXPECT_EQ(documented, names) << "the README's table";
    EXPECT_EQ(ManualNames(ReadText(std::string(MANUAL_PAGES) + "/" + program.name + ".1")), names)
        << "the manual page";
}

INSTANTIATE_TEST_SUITE_P(Programs, OptionTable, testing::Values(kHarvest, kExport, kMakeKatalog),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
