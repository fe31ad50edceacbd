// Exports killed outright (SIGKILL, on Windows TerminateProcess: nothing of theirs runs) leave
// their temporary files; the next export to the same place removes them, and never a file another
// export still writes or a file that is not an export's.

#include "export_run.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <chrono>
#include <thread>

namespace export_test {
namespace {

const QRegularExpression kTagged(QStringLiteral("\\.katalog-export\\."));

QStringList Tagged(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden).filter(kTagged);
}

struct KillCase {
    const char* label;
    QStringList arguments;
    bool inTmpDir; // the temporary file is the workbook's scratch file in the temporary folder
};

void PrintTo(const KillCase& c, std::ostream* out) {
    *out << c.label;
}

class KilledExport : public Export, public testing::WithParamInterface<KillCase> {};

TEST_P(KilledExport, LeavesFilesThatTheNextExportRemoves) {
    const KillCase& c = GetParam();
    catalogue.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                   QString::number(RecordsOfALongExport()) +
                   ") INSERT INTO katalog (CODE, foto, ext, name_tovara, cost) "
                   "SELECT printf('%06d', 100000 + i), X'FFD8FFE0' || randomblob(3000), 'jpg', "
                   "'name ' || i, i * 1.5 FROM n");
    QTemporaryDir tmp;
    ASSERT_TRUE(QDir(catalogue.Dir()).mkpath("pics"));
    const QString pics = catalogue.Dir() + "/pics";
    // Beside them: a file that is no export's, and one a live export writes (this test holds
    // it as a live export does).
    const QString foreign = pics + "/.100001.jpg.tmp";
    const QString live = pics + "/.100002.jpg.katalog-export.live01";
    for (const QString& path : {foreign, live}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const LiveHold held(live);
    ASSERT_FALSE(HasFailure());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The system's temporary folder: TMPDIR; on Windows TMP, else TEMP.
    for (const char* variable : {"TMPDIR", "TMP", "TEMP"}) {
        environment.insert(QString::fromUtf8(variable), tmp.path());
    }
    const QString watched = c.inTmpDir ? tmp.path() : catalogue.Dir();
    for (int kill = 0; kill < 3; ++kill) {
        QProcess process;
        process.setWorkingDirectory(catalogue.Dir());
        process.setProcessEnvironment(environment);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(ExportProgram(), c.arguments);
        ASSERT_TRUE(process.waitForStarted());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (Tagged(watched).isEmpty() && std::chrono::steady_clock::now() < deadline &&
               process.state() == QProcess::Running) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_FALSE(Tagged(watched).isEmpty()) << "the export ended before its files showed";
        process.kill();
        process.waitForFinished();
    }
    ASSERT_FALSE(Tagged(watched).isEmpty()); // what the kills left

    const Result clean = RunExport(c.arguments, catalogue.Dir(), environment);
    EXPECT_EQ(clean.exit, 0) << clean.err.toStdString();
    EXPECT_EQ(Tagged(catalogue.Dir()), QStringList());
    EXPECT_EQ(Tagged(tmp.path()), QStringList());
    EXPECT_EQ(Tagged(pics), QStringList{".100002.jpg.katalog-export.live01"});
    EXPECT_TRUE(QFile::exists(foreign));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KilledExport,
    testing::Values(KillCase{"csv_with_pictures", {"--pictures", "pics", "-o", "out.csv"}, false},
                    KillCase{"xlsx", {"--pictures", "pics", "-o", "out.xlsx"}, false},
                    KillCase{"xlsx_to_standard_output",
                             {"--pictures", "pics", "--format", "xlsx", "-o", "-"},
                             true}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
} // namespace export_test
