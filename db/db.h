// The system's only contact with the database server. One connection per
// process (autocommit off, never committed, closed as the run ends); the
// main statement's rows are handed out one at a time as they arrive, other
// statements' results are stored whole on the client.
// Statuses: 0, the client library's error number, -1 (no result held, or
// storing/fetching failed), STATUS_NO_MORE_ROWS.
#pragma once

#include <mysql.h>
#include <mysqld_error.h>

#include <cstdint>
#include <string>
#include <vector>

constexpr int ROW_SLOTS = 30;
constexpr int DB_ACCESS_DENIED = ER_ACCESS_DENIED_ERROR;  // 1045, the server's login refusal
constexpr unsigned int DB_CONNECT_TIMEOUT = 30;           // seconds to connect
constexpr unsigned int DB_TRANSFER_TIMEOUT = 3600;  // seconds per read or write on the connection
constexpr int SLOT_SIZE = 100;

struct QueryCursor {
  const char* sql = nullptr;    // borrowed; unchanged while executed
  MYSQL_RES* result = nullptr;  // none before execution and after dbFree
  uint32_t fetched = 0;         // rows handed out so far
  bool streamed = false;        // rows read as they arrive, their number unknown
};

// One row of the main statement: slot i holds column i's text followed by zero
// bytes to the slot's end (a 100-byte value fills it; NULL leaves it zero).
struct RowBuffer {
  char values[ROW_SLOTS][SLOT_SIZE];
  int columnCount;
};

extern MYSQL connection;
extern int lastError;
extern QueryCursor mainCursor;
extern int16_t mainColumnCount;

// Connects with latin1 as the connection's character set (the installation's
// texts are Windows-1252 bytes) and switches autocommit off. Returns 0 or the
// library's error number.
int dbConnect(const char* user, const char* password, const char* host, const char* database);

// Executes cursor->sql and stores its whole result, or, for a streamed
// cursor, opens it to be read row by row as the rows arrive. Returns 0 (also
// for a statement without result set: result stays none), the server's error
// number, or -1 when storing failed.
int dbExecute(QueryCursor* cursor);

// Hands out the next row. Returns 0 with `row` set, STATUS_NO_MORE_ROWS once
// every row was handed out (for a stored result without a library call), or
// -1 (for a streamed result also when the server ended the transfer with an
// error: the rows handed out are then not the whole result).
int dbFetch(QueryCursor* cursor, MYSQL_ROW* row);

// Releases the cursor's result. Returns 0, or -1 when it holds none.
int dbFree(QueryCursor* cursor);

// Executes the main statement on mainCursor, its rows to be read as they
// arrive, and notes its column count. A statement without result set, or with
// more than ROW_SLOTS columns, is refused with -1 (nothing to export).
int dbOpenTable(const char* sql);

// Fetches the next main row into `rowBuffer`; values longer than SLOT_SIZE are
// cut to their first SLOT_SIZE bytes. On a non-zero status `rowBuffer` is
// untouched. Between the rows of one result the caller leaves the buffer as
// dbReadRow wrote it (then only the bytes that changed are cleared).
int dbReadRow(RowBuffer* rowBuffer);

// Releases the main result: dbFree(&mainCursor).
int dbCloseTable();

// Says goodbye to the server and releases the connection, so the server
// rolls the transaction back and counts no aborted client. Does nothing
// without a connection; dbConnect may follow.
void dbDisconnect();

// The library's text for the latest error on the connection.
std::string dbErrorMessage();

// Has the server prepare `sql` without running it. Returns 0 with the
// statement's result columns and parameter markers counted, or the server's
// error number with its text in *message.
int dbPrepare(const char* sql, unsigned int* columns, unsigned long* parameters,
              std::string* message);

// A result column of a prepared statement.
struct DbColumn {
  std::string name;     // as the connection delivers it
  std::string charset;  // of its values on the server: "utf8mb4", "latin1", "binary" (numbers,
                        // dates), "collation N" where the client library does not know N
};

// Has the server prepare `sql` without running it and describes its result
// columns, each with the character set its values have on the server (the
// connection's own metadata names latin1 for every text column). Returns 0,
// or the server's error number with its text in *message. The session's
// results character set is the one it had before (a server may have set
// another than the connection's latin1, with init_connect).
int dbDescribeColumns(const char* sql, std::vector<DbColumn>* columns, std::string* message);

// `text` escaped for use inside a quoted literal on the open connection.
std::string dbEscape(const std::string& text);
