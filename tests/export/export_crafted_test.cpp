// katalog-export on catalogues whose katalog never finishes reading or reaches for an
// extension: each export ends within the bound with a clear message and leaves no output.

#include "export_run.h"

#include <QDir>
#include <QFile>

namespace export_test {
namespace {

const char* const kEndlessView =
    "CREATE VIEW katalog AS SELECT x AS id, printf('%06d', x) AS CODE, NULL AS foto, 'jpg' AS "
    "ext, 'name' AS name_tovara, 1.5 AS cost FROM (WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL "
    "SELECT x + 1 FROM r) SELECT x FROM r);";

struct CraftedCase {
    const char* name;
    const char* schema;
    QStringList options;
    const char* message; // a part of standard error; "%1" is the catalogue's path
};

void PrintTo(const CraftedCase& c, std::ostream* out) {
    *out << c.name;
}

class Crafted : public testing::TestWithParam<CraftedCase> {};

TEST_P(Crafted, EndsWithAClearMessageAndNoOutput) {
    const CraftedCase& c = GetParam();
    test_support::TempCatalogue catalogue{QString::fromUtf8(c.schema)};
    const Result result = RunExport(
        QStringList{"--catalogue", catalogue.Path(), "-o", "out.csv"} + c.options, catalogue.Dir());
    EXPECT_NE(result.exit, 0);
    EXPECT_NE(result.exit, -1) << "the export did not end";
    QString message = QString::fromUtf8(c.message);
    if (message.contains("%1")) {
        message = message.arg(catalogue.Path());
    }
    EXPECT_TRUE(result.err.contains(message)) << result.err.toStdString();
    // Nothing beside the catalogue but its own files.
    for (const QString& name : QDir(catalogue.Dir()).entryList(QDir::Files | QDir::Hidden)) {
        EXPECT_TRUE(name.startsWith("katalog.mdb")) << name.toStdString();
    }
}

const char* const kBoundPassed = "%1: a statement ran past the bound of its work and was stopped";

INSTANTIATE_TEST_SUITE_P(
    Files, Crafted,
    testing::Values(CraftedCase{"EndlessView", kEndlessView, {}, kBoundPassed},
                    CraftedCase{"EndlessViewLatest", kEndlessView, {"--latest"}, kBoundPassed},
                    CraftedCase{
                        "PlantedExtension",
                        "CREATE TABLE t (id INTEGER PRIMARY KEY, CODE TEXT, foto BLOB, ext TEXT, "
                        "name_tovara TEXT, cost REAL); INSERT INTO t (CODE) VALUES ('100001'); "
                        "CREATE VIEW katalog AS SELECT id, CODE, foto, ext, name_tovara, "
                        "load_extension('/nonexistent/planted') AS cost FROM t;",
                        {},
                        "unsafe use of load_extension()"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace export_test
