// Catalogues that anyone may have made: the engine's defences hold on every connection, a
// statement that never ends is stopped with a message naming the file, and a stop interrupts
// the statement that runs when it comes. A user's ordinary triggers and views keep working.

#include "store/sqlite.h"
#include "store/stop_request.h"
#include "store_fixture.h"

#include <QDir>
#include <functional>
#include <sqlite3.h>
#include <string>

using namespace store_test;
using namespace Qt::StringLiterals;

namespace {

const char* const kEndless =
    "(WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r) SELECT x FROM r)";

QString KatalogWith(const QString& fotoDefault) {
    return u"CREATE TABLE katalog (id INTEGER PRIMARY KEY AUTOINCREMENT, CODE TEXT, foto BLOB "_s +
           fotoDefault + u", ext TEXT, name_tovara TEXT, cost REAL);"_s;
}

enum class Act { Open, Post };

struct CraftedCase {
    const char* name;
    QString schema;     // the whole schema of the file
    Act act;            // what the program does on it
    const char* expect; // the message the user reads; "%1" is the catalogue's name
    int code;           // its extended code
};

void PrintTo(const CraftedCase& c, std::ostream* os) {
    *os << c.name;
}

class CraftedCatalogue : public testing::TestWithParam<CraftedCase> {};

TEST_P(CraftedCatalogue, EndsWithAClearMessageAndWritesNothing) {
    const CraftedCase& c = GetParam();
    Components db(c.schema);
    const auto act = [&] {
        db.ADOConnection1.Open();
        db.ADOTable1.SetActive(true);
        if (c.act == Act::Post) {
            WriteRecord(db.ADOTable1, "100001");
            db.ADOTable1.Post();
        }
    };
    const std::optional<Caught> caught = CaughtOf<store::StoreError>(act);
    ASSERT_TRUE(caught.has_value());
    QString expect = QString::fromUtf8(c.expect);
    if (expect.contains(u"%1"_s)) {
        expect = expect.arg(db.catalogue.Path());
    }
    EXPECT_NE(caught->message.find(expect.toStdString()), std::string::npos) << caught->message;
    EXPECT_EQ(caught->extendedCode, c.code);
    if (c.act == Act::Post) {
        EXPECT_EQ(db.catalogue.Count(), 0);
    }
    // Nothing beside the catalogue but its own WAL files.
    const QStringList beside = QDir(db.catalogue.Dir()).entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : beside) {
        EXPECT_TRUE(name.startsWith(u"katalog.mdb"_s)) << name.toStdString();
    }
}

const char* const kBoundPassed =
    "%1: a statement ran past the bound of its work and was stopped; a trigger or a view of this "
    "catalogue may never end";

INSTANTIATE_TEST_SUITE_P(
    Files, CraftedCatalogue,
    testing::Values(
        CraftedCase{
            "EndlessTrigger",
            KatalogWith({}) +
                u"CREATE TRIGGER endless AFTER INSERT ON katalog BEGIN SELECT count(*) FROM "_s +
                QString::fromUtf8(kEndless) + u"; END;"_s,
            Act::Post, kBoundPassed, SQLITE_INTERRUPT},
        CraftedCase{"EndlessView",
                    u"CREATE VIEW katalog AS SELECT x AS id, printf('%06d', x) AS CODE, NULL AS "
                    "foto, 'jpg' AS ext, 'name' AS name_tovara, 1.5 AS cost FROM "_s +
                        QString::fromUtf8(kEndless) + u";"_s,
                    Act::Open, kBoundPassed, SQLITE_INTERRUPT},
        CraftedCase{"EndlessSortedView",
                    u"CREATE VIEW katalog AS SELECT x AS id, printf('%06d', x) AS CODE, NULL AS "
                    "foto, 'jpg' AS ext, 'name' AS name_tovara, 1.5 AS cost FROM "_s +
                        QString::fromUtf8(kEndless) + u" ORDER BY x DESC;"_s,
                    Act::Open, kBoundPassed, SQLITE_INTERRUPT},
        CraftedCase{"HugeDefault", KatalogWith(u"DEFAULT (zeroblob(100000000))"_s), Act::Post,
                    "string or blob too big", SQLITE_TOOBIG},
        CraftedCase{"PlantedExtension",
                    KatalogWith({}) +
                        u"CREATE TRIGGER planted AFTER INSERT ON katalog BEGIN SELECT "
                        "load_extension('/nonexistent/planted'); END;"_s,
                    Act::Post, "unsafe use of load_extension()", SQLITE_ERROR},
        CraftedCase{"PlantedExtensionInView",
                    u"CREATE TABLE t (id INTEGER PRIMARY KEY, CODE TEXT, foto BLOB, ext TEXT, "
                    "name_tovara TEXT, cost REAL); CREATE VIEW katalog AS SELECT *, "
                    "load_extension('/nonexistent/planted') AS planted FROM t;"_s,
                    Act::Open, "unsafe use of load_extension()", SQLITE_ERROR}),
    [](const auto& info) { return std::string(info.param.name); });

// The defences leave a user's own schema alone: a trigger that keeps a log, a view that picks
// and orders the rows, a default.
TEST(Defences, OrdinaryTriggersViewsAndDefaultsKeepWorking) {
    Components db(KatalogWith(u"DEFAULT (zeroblob(16))"_s) +
                  u"CREATE TABLE posted (code TEXT, at TEXT);"
                  "CREATE TRIGGER keep AFTER INSERT ON katalog BEGIN INSERT INTO posted VALUES "
                  "(upper(NEW.CODE), datetime('now')); END;"_s);
    db.ADOConnection1.Open();
    db.ADOTable1.SetActive(true);
    WriteRecord(db.ADOTable1, "100001");
    db.ADOTable1.Post();
    EXPECT_EQ(db.catalogue.Rows(u"SELECT code, length(at) FROM posted"_s),
              (std::vector<std::vector<QVariant>>{{u"100001"_s, qint64(19)}}));
    EXPECT_EQ(db.catalogue.Rows(u"SELECT length(foto) FROM katalog"_s),
              (std::vector<std::vector<QVariant>>{{qint64(16)}}));

    Components viewed(u"CREATE TABLE items (id INTEGER PRIMARY KEY, CODE TEXT, foto BLOB, ext "
                      "TEXT, name_tovara TEXT, cost REAL, hidden INTEGER);"
                      "INSERT INTO items VALUES (1, '100001', NULL, 'jpg', 'a', 2.5, 0), "
                      "(2, '100002', NULL, 'jpg', 'b', 3.5, 1), (3, '100003', NULL, 'gif', 'c', "
                      "4.5, 0);"
                      "CREATE VIEW katalog AS SELECT id, CODE, foto, ext, name_tovara, cost FROM "
                      "items WHERE NOT hidden ORDER BY CODE DESC;"_s);
    viewed.ADOConnection1.Open();
    viewed.ADOTable1.SetActive(true);
    ASSERT_EQ(viewed.ADOTable1.RecordCount(), 2);
    EXPECT_EQ(viewed.ADOTable1.FieldByName(u"CODE"_s).AsVariant(), QVariant(u"100003"_s));
}

// The stop cuts in where a statement never ends on its own; what the program does after it (a
// run's log, a table opened again) runs, the stop still standing.
TEST(Defences, AStopInterruptsTheStatementThatRunsWhenItComes) {
    Components db(KatalogWith({}) +
                  u"CREATE TRIGGER endless AFTER INSERT ON katalog BEGIN "
                  "SELECT count(*) FROM "_s +
                  QString::fromUtf8(kEndless) + u"; END;"_s);
    store::StopRequest stop;
    int calls = 0;
    db.ADOConnection1.SetStop(&stop);
    db.ADOConnection1.SetProgressHook([&] {
        if (++calls == 20) {
            stop.Request(); // as a window's close or a signal would, from within the statement
        }
    });
    db.ADOConnection1.Open();
    db.ADOTable1.SetActive(true);
    WriteRecord(db.ADOTable1, "100001");
    const std::optional<Caught> caught = CaughtOf<store::StoreError>([&] { db.ADOTable1.Post(); });
    ASSERT_TRUE(caught.has_value());
    EXPECT_EQ(caught->extendedCode, SQLITE_INTERRUPT);
    EXPECT_NE(caught->message.find("interrupted"), std::string::npos) << caught->message;
    EXPECT_LT(calls, 100); // at once, not at the bound
    EXPECT_EQ(db.catalogue.Count(), 0);

    db.ADOTable1.Cancel();
    db.ADOTable1.SetActive(false);
    db.catalogue.Exec(u"DROP TRIGGER endless;"_s);
    db.ADOTable1.SetActive(true);
    WriteRecord(db.ADOTable1, "100002");
    db.ADOTable1.Post();
    EXPECT_EQ(db.catalogue.Count(), 1);
}

// A view that sorts more than any catalogue needs fills temporary files only up to the bound
// of temporary storage (lowered here to 16 MiB), then fails naming the catalogue; the files go.
TEST(Defences, TemporaryStorageIsBounded) {
    for (const auto mode :
         {store::Connection::Mode::ReadWrite, store::Connection::Mode::ReadOnly}) {
        Components db(u"CREATE VIEW katalog AS SELECT x AS id, printf('%06d', x) AS CODE, NULL "
                      "AS foto, 'jpg' AS ext, hex(randomblob(20000)) AS name_tovara, 1.5 AS cost "
                      "FROM "_s +
                      QString::fromUtf8(kEndless) + u" ORDER BY name_tovara;"_s);
        store::Connection connection(db.catalogue.Path(), mode);
        store::Table table(connection);
        connection.SetTemporaryBound(16 << 20);
        connection.Open();
        const std::optional<Caught> caught =
            CaughtOf<store::StoreError>([&] { table.SetActive(true); });
        ASSERT_TRUE(caught.has_value());
        EXPECT_NE(caught->message.find(
                      QString(db.catalogue.Path() +
                              u": a statement ran past the bound of its temporary storage (16 "
                              "MiB)"_s)
                          .toStdString()),
                  std::string::npos)
            << caught->message;
        EXPECT_EQ(caught->extendedCode, SQLITE_INTERRUPT);
    }
}

// The handle of a connection refuses what a file's schema could otherwise make it do.
TEST(Defences, EveryHandleOfAConnectionIsDefensive) {
    for (const auto mode :
         {store::Connection::Mode::ReadWrite, store::Connection::Mode::ReadOnly}) {
        test_support::TempCatalogue catalogue;
        store::Connection connection(catalogue.Path(), mode);
        connection.Open();
        sqlite3* db = connection.Handle();
        int on = -1;
        sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, -1, &on);
        EXPECT_EQ(on, 1);
        sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, -1, &on);
        EXPECT_EQ(on, 0);
        sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, -1, &on);
        EXPECT_EQ(on, 0);
        EXPECT_EQ(sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, -1), 0);
        EXPECT_LT(sqlite3_limit(db, SQLITE_LIMIT_LENGTH, -1), 100000000);
        // Defensive mode: the schema cannot be written as a table.
        EXPECT_NE(sqlite3_exec(db, "PRAGMA writable_schema=ON; UPDATE sqlite_schema SET sql = ''",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
}

} // namespace
