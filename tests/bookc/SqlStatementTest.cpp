// Tests of CSqlStatement on an in-memory SQLite database.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <memory>
#include <string>

#include "bookc/MessagePump.h"
#include "bookc/SqlStatement.h"

namespace cv::bookc {
namespace {

// Runs the statement wrapper against a real SQLite database in memory, a new one for each test,
// from quoting and column conversion to failures and the message pump. The fixture owns the
// connection through this deleter, and the statements are locals of the test bodies, so they are
// gone before the connection closes. That order matters, since sqlite3_close refuses to close
// while a statement is still open.
struct DbClose {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};

class SqlStatementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
    db.reset(raw);
  }
  std::unique_ptr<sqlite3, DbClose> db;
};

TEST_F(SqlStatementTest, QuotedValuesRoundTripAndColumnsConvert) {
  CSqlStatement st(db.get());
  ASSERT_TRUE(st.Exec("CREATE TABLE t(Name TEXT, Num TEXT)"));
  const char* hostile = "O'Brien'); DROP TABLE t; --";
  // %q doubles the single quote, so the whole text stays one value and the table survives for the
  // queries below.
  ASSERT_TRUE(st.Exec("INSERT INTO t(Name, Num) VALUES('%q', '%d')", hostile, -42));
  EXPECT_EQ(st.GetLastInsertRowId(), 1);
  ASSERT_TRUE(st.Exec("INSERT INTO t(Name, Num) VALUES('%q', '12abc')", "\xC3\xA9t\xC3\xA9"));
  ASSERT_TRUE(st.Exec("INSERT INTO t(Name, Num) VALUES('', '')"));

  ASSERT_TRUE(st.Query("SELECT Name, Num FROM t ORDER BY ROWID"));
  EXPECT_EQ(st.GetColumnCount(), 2);
  EXPECT_EQ(st.GetColumnText(0), nullptr);  // no row yet
  ASSERT_TRUE(st.Step());
  EXPECT_STREQ(st.GetColumnText(0), hostile);
  int64_t v = 0;
  EXPECT_TRUE(st.GetColumnLong(1, v));
  EXPECT_EQ(v, -42);
  EXPECT_EQ(st.GetColumnText(-1), nullptr);
  EXPECT_EQ(st.GetColumnText(2), nullptr);

  ASSERT_TRUE(st.Step());
  EXPECT_EQ(std::u16string(st.GetColumnTextW(0)), u"\u00E9t\u00E9");
  // The conversion reports failure because of the trailing "abc" but still delivers the leading
  // number 12.
  EXPECT_FALSE(st.GetColumnLong(1, v));
  EXPECT_EQ(v, 12);
  uint64_t u = 0;
  EXPECT_FALSE(st.GetColumnULong(1, u));
  EXPECT_EQ(u, 12u);

  ASSERT_TRUE(st.Step());
  EXPECT_TRUE(st.GetColumnLong(1, v));  // an empty text is 0
  EXPECT_EQ(v, 0);
  EXPECT_FALSE(st.Step());
  EXPECT_EQ(st.GetLastResult(), SQLITE_DONE);
  st.Finalize();
  // Finalizing replaces the SQLITE_DONE of the last step with 1, and without a statement Step has
  // nothing to run.
  EXPECT_EQ(st.GetLastResult(), 1);
  EXPECT_FALSE(st.Step());

  ASSERT_TRUE(st.Query("SELECT * FROM t"));
  EXPECT_EQ(st.CountRows(), 3);
}

TEST_F(SqlStatementTest, FailuresAndConstraintCode) {
  CSqlStatement st(db.get());
  ASSERT_TRUE(st.Exec("CREATE TABLE p(A INTEGER, B INTEGER, UNIQUE(A, B))"));
  ASSERT_TRUE(st.Exec("INSERT INTO p VALUES(1, 2)"));
  EXPECT_FALSE(st.Exec("INSERT INTO p VALUES(1, 2)"));
  EXPECT_EQ(st.GetLastResult(), SQLITE_CONSTRAINT);
  EXPECT_FALSE(st.Query("SELECT nothing FROM nowhere"));

  // Without a database the calls fail with false or -1 instead of reaching SQLite.
  CSqlStatement none(nullptr);
  EXPECT_FALSE(none.Exec("SELECT 1"));
  EXPECT_FALSE(none.Query("SELECT 1"));
  EXPECT_EQ(none.GetLastInsertRowId(), -1);
}

// A schema change is the one failure answered with a second try, and a second one is final. After
// SQLITE_ERROR the SQLITE_OK waiting in the script is not fetched, which the count of 1 shows.
TEST_F(SqlStatementTest, ExecRetriesOnceOnSchemaChange) {
  struct Scripted : CSqlStatement {
    using CSqlStatement::CSqlStatement;
    std::vector<int> answers;
    int calls = 0;
    int RunExec(const char*) override { return answers[static_cast<size_t>(calls++)]; }
  };
  struct Case {
    std::vector<int> answers;
    bool ok;
    int calls;
  };
  for (const Case& c : {Case{{SQLITE_SCHEMA, SQLITE_OK}, true, 2}, Case{{SQLITE_SCHEMA, SQLITE_SCHEMA}, false, 2},
                        Case{{SQLITE_ERROR, SQLITE_OK}, false, 1}, Case{{SQLITE_OK}, true, 1}}) {
    Scripted st(db.get());
    st.answers = c.answers;
    EXPECT_EQ(st.Exec("SELECT 1"), c.ok);
    EXPECT_EQ(st.calls, c.calls);
  }
}

TEST_F(SqlStatementTest, LongStatementsPumpMessagesWithoutBeingInterrupted) {
  int pumps = 0;
  SetMessagePumpHook([&] {
    ++pumps;
    return false;  // even a quitting program does not interrupt the statement
  });
  {
    CSqlStatement st(db.get());
    ASSERT_TRUE(st.Query("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 200000) "
                         "SELECT count(*) FROM c"));
    ASSERT_TRUE(st.Step());
    int64_t n = 0;
    EXPECT_TRUE(st.GetColumnLong(0, n));
    EXPECT_EQ(n, 200000);
  }
  EXPECT_GT(pumps, 0);
  // The handler outlives the statement object that installed it, harmlessly.
  int before = pumps;
  CSqlStatement later(nullptr);
  later.SetDatabase(db.get());
  ASSERT_TRUE(later.Exec("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 100000) "
                         "SELECT count(*) FROM c"));
  EXPECT_GT(pumps, before);
  // The hook refers to the local pumps, so it has to be removed before this test returns.
  SetMessagePumpHook(nullptr);
}

}  // namespace
}  // namespace cv::bookc
