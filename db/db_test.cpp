// The database layer against the private test server.
#include "db/db.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "common/status.h"
#include "common/test_support.h"

namespace {

// TearDown releases a main result that a failed assertion left open, so the next test starts with
// none.
class DbTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(dbConnect("quelmar", "geheim", "localhost", "BRSYSTEM"), 0);
  }
  void TearDown() override {
    if (mainCursor.result != nullptr) dbCloseTable();
  }
  // Filling with a non-zero byte lets tests see which bytes dbReadRow clears or leaves alone.
  static RowBuffer Filled(char fill) {
    RowBuffer row;
    memset(&row, fill, sizeof row);
    return row;
  }
  static bool AllZero(const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      if (p[i] != 0) return false;
    }
    return true;
  }
};

}  // namespace

TEST(DbConnect, ReportsTheLibraryErrorNumber) {
  // 1045 is DB_ACCESS_DENIED, and dbConnect also keeps it in lastError.
  EXPECT_EQ(dbConnect("quelmar", "wrong", "localhost", "BRSYSTEM"), 1045);
  EXPECT_EQ(lastError, 1045);
  // 1049 is the server's unknown-database error.
  EXPECT_EQ(dbConnect("quelmar", "geheim", "localhost", "NO_SUCH_DATABASE"), 1049);
}

TEST(DbConnect, AClosedConnectionCanBeClosedAgainAndReopened) {
  dbDisconnect();
  // The second disconnect does nothing, because the connection is no longer marked initialised.
  dbDisconnect();
  ASSERT_EQ(dbConnect("quelmar", "geheim", "localhost", "BRSYSTEM"), 0);
  dbDisconnect();
  dbDisconnect();
  ASSERT_EQ(dbConnect("quelmar", "geheim", "localhost", "BRSYSTEM"), 0);
  // A reconnected connection runs statements again.
  ASSERT_EQ(dbOpenTable("SELECT 1"), 0);
  EXPECT_EQ(dbCloseTable(), 0);
  dbDisconnect();
}

TEST_F(DbTest, AutocommitIsOffAndTextsAreLatin1) {
  ASSERT_EQ(dbOpenTable("SELECT @@autocommit, @@character_set_client"), 0);
  RowBuffer row = Filled('x');
  ASSERT_EQ(dbReadRow(&row), 0);
  // "0" comes from the SET AUTOCOMMIT = 0 that dbConnect runs.
  EXPECT_STREQ(row.values[0], "0");
  EXPECT_STREQ(row.values[1], "latin1");
  EXPECT_EQ(dbCloseTable(), 0);
  // A utf8mb4 value reaches us as Windows-1252 bytes, and a 0xFC in the
  // statement matches it.
  ASSERT_EQ(
      dbOpenTable("SELECT BEZEICHNUNG FROM MANDANT1.ARTIKEL WHERE BEZEICHNUNG LIKE 'M\xfcller%'"),
      0);
  // The streamed row arrives in a buffer that dbOpenTable made dbReadRow clear in full again.
  ASSERT_EQ(dbReadRow(&row), 0);
  EXPECT_STREQ(row.values[0], "M\xfcller Kaffee");
  EXPECT_EQ(dbReadRow(&row), STATUS_NO_MORE_ROWS);
}

TEST_F(DbTest, RowSlotsHoldValuesNullsAndCutLongValues) {
  // The six columns cover a short value, NULL, 99 bytes, exactly 100 bytes, 103 bytes and an empty
  // string.
  ASSERT_EQ(dbOpenTable("SELECT 'a', NULL, REPEAT('9', 99), REPEAT('h', 100), "
                        "CONCAT(REPEAT('c', 100), 'XYZ'), ''"),
            0);
  EXPECT_EQ(mainColumnCount, 6);
  RowBuffer row = Filled('x');
  ASSERT_EQ(dbReadRow(&row), 0);
  EXPECT_EQ(row.columnCount, 6);
  EXPECT_STREQ(row.values[0], "a");
  EXPECT_TRUE(AllZero(row.values[0] + 1, SLOT_SIZE - 1));
  EXPECT_TRUE(AllZero(row.values[1], SLOT_SIZE));
  // 99 bytes leave one zero byte at the slot's end.
  EXPECT_EQ(std::string(row.values[2], SLOT_SIZE), std::string(99, '9') + '\0');
  // A 100-byte value fills its slot with no terminator.
  EXPECT_EQ(std::string(row.values[3], SLOT_SIZE), std::string(100, 'h'));
  // strnlen stops at SLOT_SIZE, so the three extra bytes are dropped.
  EXPECT_EQ(std::string(row.values[4], SLOT_SIZE), std::string(100, 'c'));  // cut, in its slot
  // Slots 5 to 29 are contiguous: the empty value and the 24 unused slots, cleared by the first
  // row's full clear.
  EXPECT_TRUE(AllZero(row.values[5], SLOT_SIZE * (ROW_SLOTS - 5)));
}

TEST_F(DbTest, ThirtyColumnsFitThirtyOneAreRefused) {
  std::string thirty = "SELECT 1";
  // This builds "SELECT 1, 2, ..., 30".
  for (int i = 2; i <= 30; ++i) thirty += ", " + std::to_string(i);
  ASSERT_EQ(dbOpenTable(thirty.c_str()), 0);
  RowBuffer row = Filled('x');
  ASSERT_EQ(dbReadRow(&row), 0);
  EXPECT_EQ(row.columnCount, 30);
  EXPECT_STREQ(row.values[29], "30");
  EXPECT_EQ(dbCloseTable(), 0);
  std::string thirtyOne = thirty + ", 31";
  // 31 exceeds ROW_SLOTS. The result is freed after execution, so the read and close that follow
  // find none.
  EXPECT_EQ(dbOpenTable(thirtyOne.c_str()), STATUS_DB_FAILURE);
  EXPECT_EQ(mainColumnCount, 0);
  EXPECT_EQ(dbReadRow(&row), STATUS_DB_FAILURE);
  EXPECT_EQ(dbCloseTable(), STATUS_DB_FAILURE);
}

TEST_F(DbTest, RejectedAndResultlessStatements) {
  // 1064 is the server's syntax error, and 1146 its unknown-table error.
  EXPECT_EQ(dbOpenTable("SELEC nonsense"), 1064);
  EXPECT_EQ(mainColumnCount, 0);
  EXPECT_EQ(lastError, 1064);
  EXPECT_EQ(dbOpenTable("SELECT * FROM BRSYSTEM.NO_SUCH_TABLE"), 1146);
  // A statement without result set is nothing to export.
  EXPECT_EQ(dbOpenTable("SET @x = 1"), STATUS_DB_FAILURE);
  EXPECT_EQ(dbCloseTable(), STATUS_DB_FAILURE);
  QueryCursor cursor;
  cursor.sql = "SET @y = 2";
  // dbExecute alone accepts a statement without result set.
  EXPECT_EQ(dbExecute(&cursor), 0);
  EXPECT_EQ(cursor.result, nullptr);
}

TEST_F(DbTest, EndOfRowsIsCountedAndRepeated) {
  QueryCursor cursor;
  // The cursor is not streamed, so the result is stored. The test data holds two matching
  // terminals.
  cursor.sql = "SELECT TRMNAM FROM BRSYSTEM.BRS1140TRM WHERE TRMNAM LIKE 'TPORT0%' ORDER BY 1";
  ASSERT_EQ(dbExecute(&cursor), 0);
  MYSQL_ROW row;
  ASSERT_EQ(dbFetch(&cursor, &row), 0);
  EXPECT_STREQ(row[0], "TPORT01");
  ASSERT_EQ(dbFetch(&cursor, &row), 0);
  EXPECT_EQ(cursor.fetched, 2u);
  // Once every row is out, the end is reported again without a library call, and fetched stays 2.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(dbFetch(&cursor, &row), STATUS_NO_MORE_ROWS);
  EXPECT_EQ(cursor.fetched, 2u);
  EXPECT_EQ(dbFree(&cursor), 0);
  // The first free cleared result, so a second free and any fetch return -1.
  EXPECT_EQ(dbFree(&cursor), STATUS_DB_FAILURE);
  EXPECT_EQ(dbFetch(&cursor, &row), STATUS_DB_FAILURE);

  // On this streamed empty result, no row and no error means the end of rows.
  ASSERT_EQ(dbOpenTable("SELECT 1 FROM DUAL WHERE 1 = 0"), 0);
  RowBuffer untouched = Filled('u');
  EXPECT_EQ(dbReadRow(&untouched), STATUS_NO_MORE_ROWS);
  // dbReadRow returns before clearing anything, so the buffer keeps its fill.
  EXPECT_EQ(untouched.values[0][0], 'u');
  EXPECT_EQ(dbCloseTable(), 0);
  EXPECT_EQ(dbCloseTable(), STATUS_DB_FAILURE);
}

TEST_F(DbTest, EscapesForQuotedLiterals) {
  EXPECT_EQ(dbEscape("TPORT01"), "TPORT01");
  // Single quote, double quote and backslash each get a backslash in front.
  EXPECT_EQ(dbEscape("a'b\"c\\"), "a\\'b\\\"c\\\\");
}

// The connection's metadata says latin1 for every text column; the columns'
// own character sets tell which of them may hold characters Windows-1252
// lacks, and those arrive as '?'.
TEST_F(DbTest, DescribeColumnsGivesEachColumnItsOwnCharacterSet) {
  std::vector<DbColumn> columns;
  std::string message;
  // The columns cover text columns of two character sets, numbers, a function of a text column, a
  // literal, a date and a converted value.
  ASSERT_EQ(dbDescribeColumns("SELECT A.BEZEICHNUNG, A.PREIS, L.ORT, L.MENGE, "
                              "UPPER(A.BEZEICHNUNG) AS GR\xd6SSE, 'x', CURDATE(), "
                              "CONVERT(X'C581' USING utf8mb4) AS L_STROKE "
                              "FROM MANDANT1.ARTIKEL A JOIN MANDANT1.LAGER L USING (ARTNR)",
                              &columns, &message),
            0)
      << message;
  std::string described;
  for (const DbColumn& c : columns) described += c.name + " " + c.charset + "|";
  EXPECT_EQ(described,
            "BEZEICHNUNG utf8mb4|PREIS binary|ORT latin1|MENGE binary|GR\xd6SSE utf8mb4|x latin1|"
            "CURDATE() binary|L_STROKE utf8mb4|");
  // 1054 is the server's unknown-column error, and its text reaches message.
  EXPECT_EQ(dbDescribeColumns("SELECT NOPE FROM MANDANT1.ARTIKEL", &columns, &message), 1054);
  EXPECT_NE(message.find("Unknown column 'NOPE'"), std::string::npos) << message;
  // The session keeps the results' character set it had, even one that the
  // server set in place of latin1.
  QueryCursor set;
  set.sql = "SET character_set_results = utf8mb4";
  // The session's results character set is changed first, to show that dbDescribeColumns puts back
  // what it found.
  ASSERT_EQ(dbExecute(&set), 0);
  ASSERT_EQ(dbDescribeColumns("SELECT 1", &columns, &message), 0);
  ASSERT_EQ(dbOpenTable("SELECT @@character_set_results"), 0);
  RowBuffer kept = Filled('x');
  ASSERT_EQ(dbReadRow(&kept), 0);
  EXPECT_STREQ(kept.values[0], "utf8mb4");
  dbCloseTable();
  // The session returns to latin1 for the rest of the test.
  set.sql = "SET character_set_results = latin1";
  ASSERT_EQ(dbExecute(&set), 0);
  // Texts still arrive as latin1: the one Windows-1252 lacks as '?'.
  ASSERT_EQ(dbOpenTable("SELECT @@character_set_results, CONVERT(X'C581' USING utf8mb4), "
                        "CONVERT(X'C39C' USING utf8mb4)"),
            0);
  RowBuffer row = Filled('x');
  ASSERT_EQ(dbReadRow(&row), 0);
  EXPECT_STREQ(row.values[0], "latin1");
  // The converted value has no Windows-1252 form, so it arrives as '?'.
  EXPECT_STREQ(row.values[1], "?");
  EXPECT_STREQ(row.values[2], "\xdc");  // U+00DC, Windows-1252 0xDC
}
