// A catalogue the export may not write, read while its owner writes and checkpoints it: the
// export reads the owner's WAL index and WAL as they are, and never finds the file malformed.
// Needs two users: runs as root, the export as nobody.

#include "export_run.h"
#include "store/sqlite.h"

#include <QFile>
#include <QProcess>
#include <atomic>
#include <sqlite3.h>
#include <thread>
#include <unistd.h>

namespace export_test {
namespace {

const QString kSetpriv = QStringLiteral("/usr/bin/setpriv");

TEST(SharedRead, ExportsBesideAnOwnerWritingAndCheckpointingReadASoundFile) {
    if (::geteuid() != 0 || !QFile::exists(kSetpriv)) {
        GTEST_SKIP() << "needs root to run the export as another user";
    }
    test_support::TempCatalogue catalogue;
    // Other users may enter the folder and read there but make nothing in it, so the export cannot
    // create a WAL or its index itself.
    ASSERT_TRUE(QFile::setPermissions(
        catalogue.Dir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                             QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup));
    catalogue.Exec("INSERT INTO katalog (CODE, foto, ext, name_tovara, cost) VALUES ('100000', "
                   "randomblob(4000), 'jpg', 'first', 1)");

    std::atomic<bool> done{false};
    std::thread owner([&] {
        store::sqlite::Database db(catalogue.Path().toStdString(), SQLITE_OPEN_READWRITE);
        // A lock held by another connection is waited for up to five seconds before a statement
        // fails as busy.
        sqlite3_busy_timeout(db.Get(), 5000);
        for (int round = 0; !done.load(); ++round) {
            // One transaction a round: 30 records, codes 100001 to 100030, with 4000 random bytes
            // each, so the WAL grows by many pages at once.
            db.TryExec("BEGIN IMMEDIATE; WITH RECURSIVE n(value) AS (SELECT 1 UNION ALL SELECT "
                       "value + 1 FROM n WHERE value < 30) INSERT INTO katalog (CODE, foto, ext, "
                       "name_tovara, cost) SELECT printf('%06d', 100000 + value), "
                       "randomblob(4000), 'jpg', 'name', value FROM n; COMMIT;");
            // Rounds 2, 5, 8 and so on: the checkpoint moves the WAL into the database and cuts it
            // to nothing, so exports can meet it both growing and emptied.
            if (round % 3 == 2) {
                db.TryExec("PRAGMA wal_checkpoint(TRUNCATE)");
            }
        }
    });
    int failed = 0;
    QString failures;
    for (int i = 0; i < 40; ++i) {
        QProcess process;
        process.setWorkingDirectory(catalogue.Dir());
        // Without --clear-groups the export would keep root's supplementary groups. setpriv then
        // becomes the program, so the exit status is the export's own.
        process.start(kSetpriv,
                      {"--reuid=65534", "--regid=65534", "--clear-groups",
                       QStringLiteral(KATALOG_EXPORT), "--catalogue", catalogue.Path(), "-o", "-"});
        process.waitForFinished(60000);
        // Counted, not asserted: leaving the test here would destroy a thread not yet joined,
        // which ends the whole process.
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            ++failed;
            failures += QString::fromUtf8(process.readAllStandardError());
        }
    }
    // Must come before the join, since the owner writes until it sees this.
    done = true;
    owner.join();
    EXPECT_EQ(failed, 0) << failures.toStdString();
}

} // namespace
} // namespace export_test
