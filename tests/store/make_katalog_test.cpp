/*
 * Runs the catalogue-making program in an empty folder, then opens its file with the store's own
 * classes to see that it is usable. A second run must fail and leave the file byte for byte as it
 * was. The schema failure is tested by calling store::CreateCatalogueFile directly.
 */
#include "store/run_log.h"
#include "store/schema.h"
#include "store/sqlite.h"
#include "store_fixture.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace store_test;

namespace {

TEST(MakeKatalog, WritesAnEmptyCatalogueAndRefusesToOverwrite) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The program gets no arguments; its working directory alone decides where katalog.mdb is
    // written.
    const auto run = [&] {
        QProcess process;
        process.setWorkingDirectory(dir.path());
        process.start(QString::fromUtf8(MAKE_KATALOG), {});
        process.waitForFinished();
        return process.exitCode();
    };
    ASSERT_EQ(run(), 0);
    const QString path = dir.filePath(Q("katalog.mdb"));
    {
        store::Connection ADOConnection1(path);
        store::Table ADOTable1(ADOConnection1);
        ADOTable1.SetActive(true);
        EXPECT_EQ(ADOTable1.FieldCount(), 6);
        EXPECT_EQ(ADOTable1.RecordCount(), 0);
        // The run log's tables come with it, empty.
        store::RunLog log(ADOTable1, Q("harvester"), Q("http://localhost:8080/cat/"));
        EXPECT_EQ(log.RunId(), 1);
        // With a record in it, the file differs from a freshly made one, so an overwrite by the
        // second run would show in the byte comparison.
        WriteRecord(ADOTable1, "123456");
        ADOTable1.Post();
    }
    {
        store::Connection reader(path, store::Connection::Mode::ReadOnly);
        reader.Open();
        // The inner query sorts the names to give the joined text a fixed order, and SQLite's
        // internal tables are left out.
        store::sqlite::Statement tables(
            reader.Handle(), "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_schema "
                             "WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name)");
        ASSERT_TRUE(tables.Step());
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(tables.Get(), 0)),
                     "harvest_record harvest_run katalog");
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    EXPECT_EQ(run(), 1);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

TEST(MakeKatalog, FailingSchemaLeavesNoFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(Q("katalog.mdb"));
    // The statement breaks off after the bracket, so the schema fails with a syntax error.
    EXPECT_THROW(store::CreateCatalogueFile(path, Q("CREATE TABLE katalog (")), std::runtime_error);
    EXPECT_FALSE(QFile::exists(path));
}

} // namespace
