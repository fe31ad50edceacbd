/*
 * Runs the SQLite wrappers against temporary catalogue files: transaction guards, savepoints,
 * engine errors, quoted names, stepping and bound values. A test makes its own catalogue, opens
 * one or two handles on it with Open and counts rows with Count, on the working handle to see
 * uncommitted rows or on a new one to see only what was committed. Guards sit in inner blocks
 * because leaving the block is what ends an uncommitted one, so the checks on its effect must come
 * after the closing brace. The case tables feed a single test body through their struct.
 */
#include "store/sqlite.h"
#include "temp_catalogue.h"

#include <QString>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string>

using namespace Qt::StringLiterals;

namespace {

using store::sqlite::Database;
using store::sqlite::Statement;
using store::sqlite::Transaction;
using store::sqlite::TransactionKind;
using store::sqlite::TransactionStatements;

// Counts as this connection sees the table, its own uncommitted rows included. The result of Step
// goes unchecked because an aggregate without GROUP BY gives exactly one row, even on an empty
// table.
qint64 Count(sqlite3* db) {
    Statement count(db, "SELECT count(*) FROM katalog");
    count.Step();
    return sqlite3_column_int64(count.Get(), 0);
}

// Without SQLITE_OPEN_CREATE the file has to exist already, so a wrong path fails here instead of
// giving a new empty database.
Database Open(const test_support::TempCatalogue& catalogue) {
    Database db(catalogue.Path().toStdString(), SQLITE_OPEN_READWRITE);
    // Twenty milliseconds of waiting for a lock keeps the test with a competing writer short, yet
    // still sends it through the busy handler.
    sqlite3_busy_timeout(db.Get(), 20);
    return db;
}

// How a guard ends: committed, or left to its destructor.
struct GuardCase {
    const char* name;
    // True takes the guard from statements prepared beforehand, false from the bare handle and a
    // kind.
    bool prepared;
    bool commit;
    // Rows that one round adds; the test runs two rounds and scales this number.
    qint64 rowsAfter;
};

// GoogleTest finds this overload by argument type and prints the case name in place of the raw
// bytes of the struct.
void PrintTo(const GuardCase& c, std::ostream* os) {
    *os << c.name;
}

class TransactionGuard : public testing::TestWithParam<GuardCase> {};

TEST_P(TransactionGuard, KeepsWhatItCommittedAndRollsBackTheRest) {
    const GuardCase& c = GetParam();
    test_support::TempCatalogue catalogue;
    const Database db = Open(catalogue);
    // Made outside the loop, so that both rounds of a prepared case run the same statements.
    TransactionStatements statements =
        TransactionStatements::TryPrepare(db.Get(), TransactionKind::Immediate);
    ASSERT_TRUE(statements.Ready());
    for (int round = 0; round < 2; ++round) { // prepared statements run again after a reset
        {
            Transaction transaction = c.prepared
                                          ? Transaction(statements)
                                          : Transaction(db.Get(), TransactionKind::Immediate);
            transaction.Begin();
            // SQLite reports 0 here while a transaction is open, which proves that Begin reached
            // the engine before the insert.
            EXPECT_EQ(sqlite3_get_autocommit(db.Get()), 0);
            db.Exec("INSERT INTO katalog (CODE) VALUES ('100001')");
            if (c.commit) {
                transaction.Commit();
            }
        }
        // Autocommit is back after the block on either route: through Commit, or through the
        // destructor's rollback.
        EXPECT_NE(sqlite3_get_autocommit(db.Get()), 0);
        // A committed case counts 1 and then 2, a dropped one 0 and 0. A rollback that failed in
        // the first round would show up here as a surplus row.
        EXPECT_EQ(Count(db.Get()), c.rowsAfter * (round + 1));
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, TransactionGuard,
                         testing::Values(GuardCase{"Committed", false, true, 1},
                                         GuardCase{"Dropped", false, false, 0},
                                         GuardCase{"PreparedCommitted", true, true, 1},
                                         GuardCase{"PreparedDropped", true, false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A guard inside an open transaction is a savepoint of it: what it rolls back is its own work
// only, and what it commits is kept only if the outer transaction commits too.
struct NestedCase {
    const char* name;
    // Concerns the inner guard only; the outer one is built from the handle in every case.
    bool prepared;
    bool innerCommits;
    bool outerCommits;
    // Counted through a new connection once both guards are gone.
    qint64 rowsAfter;
};

void PrintTo(const NestedCase& c, std::ostream* os) {
    *os << c.name;
}

class NestedGuard : public testing::TestWithParam<NestedCase> {};

TEST_P(NestedGuard, IsASavepointThatTheOuterTransactionDecides) {
    const NestedCase& c = GetParam();
    test_support::TempCatalogue catalogue;
    const Database db = Open(catalogue);
    // Prepared before any transaction is open, though the inner guard will use them inside one.
    // The choice between a transaction and a savepoint therefore has to be made at Begin, not at
    // preparation.
    TransactionStatements statements =
        TransactionStatements::TryPrepare(db.Get(), TransactionKind::Immediate);
    {
        // The outer guard is of the Read kind, yet it has to carry the insert below and, in some
        // cases, commit it.
        Transaction outer(db.Get(), TransactionKind::Read);
        outer.Begin();
        EXPECT_FALSE(outer.Nested());
        db.Exec("INSERT INTO katalog (CODE) VALUES ('100001')");
        {
            // SQLite refuses a BEGIN inside an open transaction, so a guard asking for Immediate
            // here must open a savepoint instead.
            Transaction inner = c.prepared ? Transaction(statements)
                                           : Transaction(db.Get(), TransactionKind::Immediate);
            inner.Begin();
            EXPECT_TRUE(inner.Nested());
            db.Exec("INSERT INTO katalog (CODE) VALUES ('100002')");
            if (c.innerCommits) {
                inner.Commit();
            }
        }
        // The outer transaction goes on, with or without the inner one's row.
        EXPECT_TRUE(store::sqlite::InTransaction(db.Get()));
        // The same handle sees uncommitted rows: 100001 alone if the inner guard was dropped, both
        // codes if it committed.
        EXPECT_EQ(Count(db.Get()), c.innerCommits ? 2 : 1);
        if (c.outerCommits) {
            outer.Commit();
        }
    }
    EXPECT_FALSE(store::sqlite::InTransaction(db.Get()));
    // A second connection reads only what reached the file. With the inner guard committed and the
    // outer one dropped, the count was 2 a moment ago and is 0 here. The temporary Database lives
    // to the end of the full expression, so its handle is valid during Count.
    EXPECT_EQ(Count(Open(catalogue).Get()), c.rowsAfter);
}

INSTANTIATE_TEST_SUITE_P(Ends, NestedGuard,
                         testing::Values(NestedCase{"BothCommitted", false, true, true, 2},
                                         NestedCase{"InnerDropped", false, false, true, 1},
                                         NestedCase{"OuterRolledBack", false, true, false, 0},
                                         NestedCase{"BothDropped", false, false, false, 0},
                                         NestedCase{"PreparedInnerDropped", true, false, true, 1},
                                         NestedCase{"PreparedOuterRolledBack", true, true, false,
                                                    0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Savepoints of one name nest: a middle guard that is dropped takes the committed work of the
// guard inside it along, and leaves the outermost one's.
TEST(NestedGuard, ADroppedMiddleGuardTakesItsInnerGuardsWorkAlong) {
    test_support::TempCatalogue catalogue;
    const Database db = Open(catalogue);
    Transaction outer(db.Get(), TransactionKind::Immediate);
    outer.Begin();
    db.Exec("INSERT INTO katalog (CODE) VALUES ('100001')");
    {
        // Begun while outer is open, so this is already a savepoint, and the inner guard below
        // becomes a savepoint within it.
        Transaction middle(db.Get(), TransactionKind::Immediate);
        middle.Begin();
        db.Exec("INSERT INTO katalog (CODE) VALUES ('100002')");
        // Declared after middle and therefore destroyed before it; having committed, it has
        // nothing left to undo when its destructor runs.
        Transaction inner(db.Get(), TransactionKind::Immediate);
        inner.Begin();
        db.Exec("INSERT INTO katalog (CODE) VALUES ('100003')");
        inner.Commit();
        EXPECT_EQ(Count(db.Get()), 3);
    }
    // Rolling back to the middle savepoint removes 100002 and also 100003, whose savepoint was
    // merged into it by the commit. The count drops from 3 to 1.
    EXPECT_EQ(Count(db.Get()), 1);
    outer.Commit();
    EXPECT_EQ(Count(Open(catalogue).Get()), 1);
}

// Two connections share one file, and SQLite admits a single writer at a time.
TEST(TransactionGuard, AWriteLockHeldElsewhereIsTheEnginesBusyError) {
    test_support::TempCatalogue catalogue;
    const Database holder = Open(catalogue);
    const Database db = Open(catalogue);
    // IMMEDIATE takes the write lock at once, without waiting for a first write.
    holder.Exec("BEGIN IMMEDIATE");
    Transaction transaction(db.Get(), TransactionKind::Immediate);
    EXPECT_EQ(transaction.TryBegin(), SQLITE_BUSY);
    try {
        // The guard whose TryBegin just failed is used again: a refused start must leave it
        // unstarted, not half open.
        transaction.Begin();
        // Reached only if Begin did not throw; without it the test would pass with no exception at
        // all.
        ADD_FAILURE() << "began beside a writer";
    } catch (const store::sqlite::Error& error) {
        EXPECT_STREQ(error.what(), "database is locked");
        EXPECT_EQ(error.ExtendedCode(), SQLITE_BUSY);
    }
    holder.Exec("COMMIT");
    // With the lock released, the same guard starts and commits normally.
    EXPECT_EQ(transaction.TryBegin(), SQLITE_OK);
    EXPECT_EQ(transaction.TryCommit(), SQLITE_OK);
}

TEST(EngineError, CarriesTheMessageAndTheExtendedCodeOfTheHandle) {
    test_support::TempCatalogue catalogue;
    const Database db = Open(catalogue);
    db.Exec("CREATE TABLE strict_one (value TEXT NOT NULL)");
    try {
        // The column has no default, so DEFAULT VALUES tries to store NULL and breaks the
        // constraint.
        db.Exec("INSERT INTO strict_one DEFAULT VALUES");
        ADD_FAILURE() << "stored a null";
    } catch (const store::sqlite::Error& error) {
        EXPECT_STREQ(error.what(), "NOT NULL constraint failed: strict_one.value");
        EXPECT_EQ(error.ExtendedCode(), SQLITE_CONSTRAINT_NOTNULL);
        // The primary code is the low byte of the extended one: 1299 & 255 is 19,
        // SQLITE_CONSTRAINT.
        EXPECT_EQ(error.Code(), SQLITE_CONSTRAINT);
        // The store's kinds take the engine's failure over as it is.
        const store::DatabaseError refused(error);
        const store::OleException unopened(error);
        // Read through the base class, which is how a handler for StoreError meets both kinds.
        for (const store::StoreError* kind : {static_cast<const store::StoreError*>(&refused),
                                              static_cast<const store::StoreError*>(&unopened)}) {
            EXPECT_STREQ(kind->what(), "NOT NULL constraint failed: strict_one.value");
            EXPECT_EQ(kind->ExtendedCode(), SQLITE_CONSTRAINT_NOTNULL);
        }
    }
    // A refused statement leaves its message in the handle and gives an empty statement.
    EXPECT_FALSE(Statement::TryPrepare(db.Get(), "SELECT missing_column FROM katalog"));
    // The handle keeps only the latest error, so the message and the code are read before anything
    // else runs on it.
    EXPECT_EQ(store::sqlite::Message(db.Get()), QStringLiteral("no such column: missing_column"));
    EXPECT_EQ(store::sqlite::ExtendedCode(db.Get()), SQLITE_ERROR);
    // A failed open throws and keeps nothing open.
    EXPECT_THROW(
        Database(QString(catalogue.Dir() + u"/missing.mdb").toStdString(), SQLITE_OPEN_READWRITE),
        store::sqlite::Error);
    Database missing;
    EXPECT_EQ(missing.TryOpen(QString(catalogue.Dir() + u"/missing.mdb").toUtf8().constData(),
                              SQLITE_OPEN_READWRITE),
              SQLITE_CANTOPEN);
    // SQLite hands out a handle even when opening fails, and the reason is read from that handle.
    // Closing it inside TryOpen would lose the text.
    EXPECT_EQ(store::sqlite::Message(missing.Get()),
              QStringLiteral("unable to open database file"));
}

// Names a table could have; each must come back from the engine exactly as written.
class QuotedIdentifier : public testing::TestWithParam<const char*> {};

TEST_P(QuotedIdentifier, NamesTheColumnTheEngineReportsBack) {
    test_support::TempCatalogue catalogue;
    const Database db = Open(catalogue);
    const std::string name = GetParam();
    const QString qname = QString::fromStdString(name);
    // The QString and std::string overloads must quote alike, since the table is created with one
    // and filled with the other.
    EXPECT_EQ(store::sqlite::QuoteIdentifier(qname).toStdString(),
              store::sqlite::QuoteIdentifier(name));
    // A double quote inside a quoted name is written twice, so the name consisting of one quote
    // becomes four quotes in the SQL.
    db.Exec(("CREATE TABLE t (" + store::sqlite::QuoteIdentifier(name) + " TEXT)").c_str());
    db.Exec(u"INSERT INTO t ("_s + store::sqlite::QuoteIdentifier(qname) + u") VALUES ('x')"_s);
    Statement select(db.Get(), "SELECT * FROM t");
    ASSERT_TRUE(select.Step());
    EXPECT_EQ(std::string(sqlite3_column_name(select.Get(), 0)), name);
    EXPECT_FALSE(select.Step());
}

INSTANTIATE_TEST_SUITE_P(Names, QuotedIdentifier,
                         testing::Values("plain", "two words", "with \"quotes\"", "\"", "select",
                                         "имя", "semi;colon--"));

TEST(StepToEnd, PassesOverRowsAndRunsAgainAfterReset) {
    test_support::TempCatalogue catalogue;
    const Database db = Open(catalogue);
    // RETURNING makes the insert yield a row before it is done, which gives TryStepToEnd something
    // to pass over.
    Statement insert(db.Get(), "INSERT INTO katalog (CODE) VALUES (?1) RETURNING id");
    for (const char* code : {"100001", "100002"}) {
        // SQLITE_STATIC means the engine keeps the pointer and copies nothing; string literals
        // outlive the statement, so that holds.
        sqlite3_bind_text(insert.Get(), 1, code, -1, SQLITE_STATIC);
        EXPECT_EQ(insert.TryStepToEnd(), SQLITE_DONE);
        // SQLite rejects a bind on a statement that has been stepped and not reset, so the second
        // code could not be bound without this.
        insert.Reset();
    }
    EXPECT_EQ(Count(db.Get()), 2);
    // Id 1 went to the first row inserted above, hence the key conflict.
    Statement refused(db.Get(), "INSERT INTO katalog (id) VALUES (1)");
    EXPECT_EQ(refused.TryStepToEnd(), SQLITE_CONSTRAINT);
    EXPECT_EQ(store::sqlite::ExtendedCode(db.Get()), SQLITE_CONSTRAINT_PRIMARYKEY);
    EXPECT_THROW(refused.StepToEnd(), store::sqlite::Error);
}

// The store's values through Bind and back through Column, with the storage class the engine
// keeps: an empty blob is a value, distinct from NULL, both ways.
struct ValueCase {
    const char* name;
    QVariant value;
    const char* storedAs; // typeof() in the file
    // Differs from value where Bind changes the kind: a boolean true comes back as the text
    // "true".
    QVariant readBack;
};

void PrintTo(const ValueCase& c, std::ostream* os) {
    *os << c.name;
}

class BoundValue : public testing::TestWithParam<ValueCase> {};

TEST_P(BoundValue, IsStoredAsItsKindAndReadBackAsTheSameValue) {
    const ValueCase& c = GetParam();
    test_support::TempCatalogue catalogue;
    const Database db = Open(catalogue);
    // A column with no declared type has no affinity, so the engine keeps the class that was
    // bound. A TEXT column would turn 12.5 into text and hide a mistake in Bind.
    db.Exec("CREATE TABLE v (value)");
    Statement insert(db.Get(), "INSERT INTO v VALUES (?1)");
    insert.Bind(1, c.value);
    insert.StepToEnd();
    Statement select(db.Get(), "SELECT typeof(value), value FROM v");
    ASSERT_TRUE(select.Step());
    EXPECT_EQ(select.Text(0), QString::fromUtf8(c.storedAs));
    const QVariant read = select.Column(1);
    EXPECT_EQ(read.isValid(), c.readBack.isValid());
    // Compared separately because QVariant counts numbers of different types as equal, so an int 1
    // would match a qint64 1.
    EXPECT_EQ(read.typeId(), c.readBack.typeId());
    EXPECT_EQ(read, c.readBack);
    EXPECT_EQ(select.IsNull(1), !c.readBack.isValid());
    if (read.typeId() == QMetaType::QByteArray) {
        // Not a null QByteArray either: it is a value wherever it goes.
        EXPECT_FALSE(read.toByteArray().isNull());
    }
}

// The integer case, 1 << 40, does not fit in 32 bits, and the blob with a zero byte is given its
// length of 2, so a narrowed number or a blob cut at the zero would be noticed.
INSTANTIATE_TEST_SUITE_P(
    Values, BoundValue,
    testing::Values(
        ValueCase{"Null", QVariant(), "null", QVariant()},
        ValueCase{"EmptyBlob", QVariant(QByteArray("")), "blob", QVariant(QByteArray(""))},
        ValueCase{"BlobWithNul", QVariant(QByteArray("\0\xFF", 2)), "blob",
                  QVariant(QByteArray("\0\xFF", 2))},
        ValueCase{"EmptyText", QVariant(QString(u""_s)), "text", QVariant(QString(u""_s))},
        ValueCase{"Text", QVariant(u"Чайник"_s), "text", QVariant(u"Чайник"_s)},
        ValueCase{"Integer", QVariant(qint64(1) << 40), "integer", QVariant(qint64(1) << 40)},
        ValueCase{"Real", QVariant(12.5), "real", QVariant(12.5)},
        // Any other kind goes in as its text.
        ValueCase{"Boolean", QVariant(true), "text", QVariant(u"true"_s)}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
