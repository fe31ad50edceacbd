/*
 * Tests the wrappers around the SQLite engine directly on a temporary catalogue: handles, prepared
 * statements, transaction guards, quoted names and errors. Operations come in two forms, one that
 * returns the engine's result code and one that throws store::sqlite::Error, and several tests put
 * both to the same failure. Whether a transaction is really open is read from
 * sqlite3_get_autocommit, which is 0 inside one and nonzero outside. Statements that run more than
 * once have to be reset in between.
 */
#include "store/sqlite.h"
#include "temp_catalogue.h"

#include <QString>
#include <gtest/gtest.h>
#include <string>

using namespace Qt::StringLiterals;

namespace {

using store::sqlite::Database;
using store::sqlite::Statement;
using store::sqlite::Transaction;
using store::sqlite::TransactionKind;
using store::sqlite::TransactionStatements;

// The result of Step is not looked at, since count(*) without grouping yields one row even for an
// empty table. Counting on the same connection also shows rows that are not yet committed.
qint64 Count(sqlite3* db) {
    Statement count(db, "SELECT count(*) FROM katalog");
    count.Step();
    return sqlite3_column_int64(count.Get(), 0);
}

Database Open(const test_support::TempCatalogue& catalogue) {
    Database db(catalogue.Path().toStdString(), SQLITE_OPEN_READWRITE);
    // The timeout belongs to the handle and goes with it to the caller. It lets a test that meets
    // a lock fail after 20 ms.
    sqlite3_busy_timeout(db.Get(), 20);
    return db;
}

// How a guard ends: committed, or left to its destructor.
struct GuardCase {
    const char* name;
    // Whether the guard runs statements prepared beforehand or is built from the handle alone.
    bool prepared;
    bool commit;
    // Rows that one round adds.
    qint64 rowsAfter;
};

class TransactionGuard : public testing::TestWithParam<GuardCase> {};

TEST_P(TransactionGuard, KeepsWhatItCommittedAndRollsBackTheRest) {
    const GuardCase& c = GetParam();
    test_support::TempCatalogue catalogue;
    const Database db = Open(catalogue);
    TransactionStatements statements =
        TransactionStatements::TryPrepare(db.Get(), TransactionKind::Immediate);
    ASSERT_TRUE(statements.Ready());
    for (int round = 0; round < 2; ++round) { // prepared statements run again after a reset
        {
            // Both kinds of guard must behave alike. The inner braces end the guard's life before
            // the checks, so a guard without Commit has rolled back by then.
            Transaction transaction = c.prepared
                                          ? Transaction(statements)
                                          : Transaction(db.Get(), TransactionKind::Immediate);
            transaction.Begin();
            EXPECT_EQ(sqlite3_get_autocommit(db.Get()), 0);
            db.Exec("INSERT INTO katalog (CODE) VALUES ('100001')");
            if (c.commit) {
                transaction.Commit();
            }
        }
        EXPECT_NE(sqlite3_get_autocommit(db.Get()), 0);
        // A committed case counts 1 and then 2; a dropped one stays at 0 in both rounds.
        EXPECT_EQ(Count(db.Get()), c.rowsAfter * (round + 1));
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, TransactionGuard,
                         testing::Values(GuardCase{"Committed", false, true, 1},
                                         GuardCase{"Dropped", false, false, 0},
                                         GuardCase{"PreparedCommitted", true, true, 1},
                                         GuardCase{"PreparedDropped", true, false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TransactionGuard, InsideAnOuterTransactionTheOuterOneDecides) {
    test_support::TempCatalogue catalogue;
    const Database db = Open(catalogue);
    db.Exec("BEGIN");
    {
        Transaction inner(db.Get(), TransactionKind::Immediate);
        // SQLite refuses a BEGIN inside a transaction, so success here means that the guard joined
        // the open one instead of starting its own.
        EXPECT_EQ(inner.TryBegin(), SQLITE_OK);
        db.Exec("INSERT INTO katalog (CODE) VALUES ('100001')");
        // Left uncommitted: the outer transaction still holds the row.
    }
    // The destructor of a guard that joined must leave the outer transaction open, although
    // nothing was committed.
    EXPECT_EQ(sqlite3_get_autocommit(db.Get()), 0);
    EXPECT_EQ(Count(db.Get()), 1);
    {
        Transaction inner(db.Get(), TransactionKind::Read);
        inner.Begin();
        // Nor may Commit on an inner guard end the outer transaction; otherwise the ROLLBACK below
        // would have nothing to undo.
        inner.Commit();
    }
    EXPECT_EQ(sqlite3_get_autocommit(db.Get()), 0);
    db.Exec("ROLLBACK");
    EXPECT_EQ(Count(db.Get()), 0);
}

// A refused begin leaves the guard unstarted, so the same object can try again as soon as the lock
// is free.
TEST(TransactionGuard, AWriteLockHeldElsewhereIsTheEnginesBusyError) {
    test_support::TempCatalogue catalogue;
    const Database holder = Open(catalogue);
    const Database db = Open(catalogue);
    holder.Exec("BEGIN IMMEDIATE");
    Transaction transaction(db.Get(), TransactionKind::Immediate);
    EXPECT_EQ(transaction.TryBegin(), SQLITE_BUSY);
    try {
        transaction.Begin();
        // Reached only if Begin did not throw; without it the test would pass silently.
        ADD_FAILURE() << "began beside a writer";
    } catch (const store::sqlite::Error& error) {
        EXPECT_STREQ(error.what(), "database is locked");
        EXPECT_EQ(error.extendedCode(), SQLITE_BUSY);
    }
    holder.Exec("COMMIT");
    EXPECT_EQ(transaction.TryBegin(), SQLITE_OK);
    EXPECT_EQ(transaction.TryCommit(), SQLITE_OK);
}

TEST(EngineError, CarriesTheMessageAndTheExtendedCodeOfTheHandle) {
    test_support::TempCatalogue catalogue;
    const Database db = Open(catalogue);
    db.Exec("CREATE TABLE strict_one (value TEXT NOT NULL)");
    try {
        // DEFAULT VALUES puts NULL into the column, which has no default, and breaks its NOT NULL
        // rule.
        db.Exec("INSERT INTO strict_one DEFAULT VALUES");
        ADD_FAILURE() << "stored a null";
    } catch (const store::sqlite::Error& error) {
        EXPECT_STREQ(error.what(), "NOT NULL constraint failed: strict_one.value");
        EXPECT_EQ(error.extendedCode(), SQLITE_CONSTRAINT_NOTNULL);
        // The plain code is the low byte of the extended one: SQLITE_CONSTRAINT_NOTNULL is 1299,
        // and 1299 & 255 gives 19, SQLITE_CONSTRAINT.
        EXPECT_EQ(error.code(), SQLITE_CONSTRAINT);
    }
    // A refused statement leaves its message in the handle and gives an empty statement.
    EXPECT_FALSE(Statement::TryPrepare(db.Get(), "SELECT missing_column FROM katalog"));
    // Read straight after the refusal, as the handle keeps only the result of its latest call.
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
    // Unlike the throwing constructor, TryOpen leaves a handle to ask for the reason after it
    // failed.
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
    // The overloads for QString and std::string must quote alike; the table is created with one
    // and filled with the other.
    EXPECT_EQ(store::sqlite::QuoteIdentifier(qname).toStdString(),
              store::sqlite::QuoteIdentifier(name));
    db.Exec(("CREATE TABLE t (" + store::sqlite::QuoteIdentifier(name) + " TEXT)").c_str());
    db.Exec(u"INSERT INTO t ("_s + store::sqlite::QuoteIdentifier(qname) + u") VALUES ('x')"_s);
    Statement select(db.Get(), "SELECT * FROM t");
    ASSERT_TRUE(select.Step());
    // The engine's own report of the name shows that nothing was lost or added by quoting.
    EXPECT_EQ(std::string(sqlite3_column_name(select.Get(), 0)), name);
    EXPECT_FALSE(select.Step());
}

// An SQL name in double quotes has its inner quotes doubled, so a lone quote is written as four.
// Unquoted, select would be read as a keyword, and the last name would end the statement and start
// a comment.
INSTANTIATE_TEST_SUITE_P(Names, QuotedIdentifier,
                         testing::Values("plain", "two words", "with \"quotes\"", "\"", "select",
                                         "имя", "semi;colon--"));

TEST(StepToEnd, PassesOverRowsAndRunsAgainAfterReset) {
    test_support::TempCatalogue catalogue;
    const Database db = Open(catalogue);
    // RETURNING makes the insert yield a row before it is done, so a single step would stop at
    // that row; stepping to the end has to pass over it.
    Statement insert(db.Get(), "INSERT INTO katalog (CODE) VALUES (?1) RETURNING id");
    for (const char* code : {"100001", "100002"}) {
        // SQLITE_STATIC tells the engine not to copy the text. That holds here because string
        // literals outlive the statement.
        sqlite3_bind_text(insert.Get(), 1, code, -1, SQLITE_STATIC);
        EXPECT_EQ(insert.TryStepToEnd(), SQLITE_DONE);
        // A statement that has been stepped takes no new binding until it is reset.
        insert.Reset();
    }
    EXPECT_EQ(Count(db.Get()), 2);
    // The first insert above already took id 1.
    Statement refused(db.Get(), "INSERT INTO katalog (id) VALUES (1)");
    // The step returns the general code, while the handle has the extended one that names the
    // primary key.
    EXPECT_EQ(refused.TryStepToEnd(), SQLITE_CONSTRAINT);
    EXPECT_EQ(store::sqlite::ExtendedCode(db.Get()), SQLITE_CONSTRAINT_PRIMARYKEY);
    EXPECT_THROW(refused.StepToEnd(), store::sqlite::Error);
}

} // namespace
