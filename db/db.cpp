#include "db/db.h"

#include <mariadb_ctype.h>

#include <cstring>

#include "common/status.h"

// The installation's texts are Windows-1252 bytes, MySQL's latin1.
constexpr char kConnectionCharset[] = "latin1";

MYSQL connection;
int lastError = 0;
QueryCursor mainCursor;
int16_t mainColumnCount = 0;

// What dbReadRow last wrote, so the next row clears only bytes a value of the
// previous row left behind instead of all 3000: a row costs what its columns
// cost. Forgotten at every dbOpenTable; the first row of a result clears the
// whole buffer.
namespace {
RowBuffer* writtenBuffer = nullptr;
uint8_t writtenLength[ROW_SLOTS];
bool initialised = false;  // `connection` holds what mysql_close releases
}  // namespace

int dbConnect(const char* user, const char* password, const char* host, const char* database) {
  dbDisconnect();  // a second attempt must not leak the first
  if (mysql_init(&connection) == nullptr) {
    lastError = static_cast<int>(mysql_errno(&connection));
    return lastError;
  }
  initialised = true;
  mysql_options(&connection, MYSQL_SET_CHARSET_NAME, kConnectionCharset);
  // A server that stops answering must not hang a run for good. The read
  // timeout also bounds a slow statement's wait for its first row.
  unsigned int connectTimeout = DB_CONNECT_TIMEOUT;
  unsigned int transferTimeout = DB_TRANSFER_TIMEOUT;
  mysql_options(&connection, MYSQL_OPT_CONNECT_TIMEOUT, &connectTimeout);
  mysql_options(&connection, MYSQL_OPT_READ_TIMEOUT, &transferTimeout);
  mysql_options(&connection, MYSQL_OPT_WRITE_TIMEOUT, &transferTimeout);
  if (mysql_real_connect(&connection, host, user, password, database, 0, nullptr, 0) == nullptr) {
    lastError = static_cast<int>(mysql_errno(&connection));
    return lastError;
  }
  QueryCursor autocommit;
  autocommit.sql = "SET AUTOCOMMIT = 0";
  dbExecute(&autocommit);
  return STATUS_OK;
}

int dbExecute(QueryCursor* cursor) {
  if (mysql_real_query(&connection, cursor->sql, strlen(cursor->sql)) != 0) {
    lastError = static_cast<int>(mysql_errno(&connection));
    return lastError;
  }
  // A streamed cursor's rows are read as they arrive, never held whole.
  cursor->result =
      cursor->streamed ? mysql_use_result(&connection) : mysql_store_result(&connection);
  lastError = static_cast<int>(mysql_errno(&connection));
  if (lastError != 0) return STATUS_DB_FAILURE;
  cursor->fetched = 0;
  return STATUS_OK;
}

int dbFetch(QueryCursor* cursor, MYSQL_ROW* row) {
  if (cursor->result == nullptr) return STATUS_DB_FAILURE;
  if (!cursor->streamed &&
      static_cast<uint64_t>(cursor->fetched) >= mysql_num_rows(cursor->result)) {
    return STATUS_NO_MORE_ROWS;
  }
  *row = mysql_fetch_row(cursor->result);
  lastError = static_cast<int>(mysql_errno(&connection));
  // A streamed result ends where no row comes; with an error, it broke off.
  if (cursor->streamed && *row == nullptr && lastError == 0) return STATUS_NO_MORE_ROWS;
  // A row that is missing although the count promises one is a failed
  // fetch too; handing it out would make the caller read through null.
  if (lastError != 0 || *row == nullptr) return STATUS_DB_FAILURE;
  cursor->fetched += 1;
  return STATUS_OK;
}

int dbFree(QueryCursor* cursor) {
  if (cursor->result == nullptr) return STATUS_DB_FAILURE;
  mysql_free_result(cursor->result);
  cursor->result = nullptr;
  cursor->fetched = 0;
  cursor->streamed = false;
  return STATUS_OK;
}

int dbOpenTable(const char* sql) {
  mainColumnCount = 0;
  writtenBuffer = nullptr;
  mainCursor.sql = sql;
  // The rows become lines as they arrive, so the result is never held twice.
  mainCursor.streamed = true;
  int status = dbExecute(&mainCursor);
  if (status != STATUS_OK) return status;
  if (mainCursor.result == nullptr) return STATUS_DB_FAILURE;
  unsigned int columns = mysql_num_fields(mainCursor.result);
  if (columns > ROW_SLOTS) {
    dbFree(&mainCursor);
    return STATUS_DB_FAILURE;
  }
  mainColumnCount = static_cast<int16_t>(columns);
  return STATUS_OK;
}

int dbReadRow(RowBuffer* rowBuffer) {
  MYSQL_ROW row;
  int status = dbFetch(&mainCursor, &row);
  if (status != STATUS_OK) return status;
  if (writtenBuffer != rowBuffer) {
    memset(rowBuffer->values, 0, sizeof rowBuffer->values);
    memset(writtenLength, 0, sizeof writtenLength);
    writtenBuffer = rowBuffer;
  }
  int columns = mainColumnCount;
  for (int i = 0; i < columns; ++i) {
    char* slot = rowBuffer->values[i];
    size_t length = row[i] == nullptr ? 0 : strnlen(row[i], SLOT_SIZE);
    memcpy(slot, row[i] == nullptr ? "" : row[i], length);
    if (writtenLength[i] > length) memset(slot + length, 0, writtenLength[i] - length);
    writtenLength[i] = static_cast<uint8_t>(length);
  }
  rowBuffer->columnCount = columns;
  return STATUS_OK;
}

int dbCloseTable() {
  return dbFree(&mainCursor);
}

void dbDisconnect() {
  if (!initialised) return;
  mysql_close(&connection);
  initialised = false;
}

std::string dbErrorMessage() {
  return mysql_error(&connection);
}

int dbPrepare(const char* sql, unsigned int* columns, unsigned long* parameters,
              std::string* message) {
  MYSQL_STMT* statement = mysql_stmt_init(&connection);
  if (statement == nullptr) {
    *message = mysql_error(&connection);
    return static_cast<int>(mysql_errno(&connection));
  }
  int status = STATUS_OK;
  if (mysql_stmt_prepare(statement, sql, strlen(sql)) != 0) {
    status = static_cast<int>(mysql_stmt_errno(statement));
    *message = mysql_stmt_error(statement);
  } else {
    *columns = mysql_stmt_field_count(statement);
    *parameters = mysql_stmt_param_count(statement);
  }
  mysql_stmt_close(statement);
  return status;
}

namespace {

std::string CharsetOf(unsigned int collation) {
  const MARIADB_CHARSET_INFO* charset = mariadb_get_charset_by_nr(collation);
  return charset != nullptr ? charset->csname : "collation " + std::to_string(collation);
}

// Prepares `sql` and sets, for each result column, its name (`names`) or the
// character set the metadata reports for it.
int ReadColumnMetadata(const char* sql, bool names, std::vector<DbColumn>* columns,
                       std::string* message) {
  MYSQL_STMT* statement = mysql_stmt_init(&connection);
  if (statement == nullptr) {
    *message = mysql_error(&connection);
    return static_cast<int>(mysql_errno(&connection));
  }
  int status = STATUS_OK;
  MYSQL_RES* metadata = nullptr;
  if (mysql_stmt_prepare(statement, sql, strlen(sql)) != 0) {
    status = static_cast<int>(mysql_stmt_errno(statement));
    *message = mysql_stmt_error(statement);
  } else if ((metadata = mysql_stmt_result_metadata(statement)) != nullptr) {
    columns->resize(mysql_num_fields(metadata));
    for (unsigned int i = 0; i < columns->size(); ++i) {
      const MYSQL_FIELD* field = mysql_fetch_field_direct(metadata, i);
      if (names) {
        (*columns)[i].name = field->name;
      } else {
        (*columns)[i].charset = CharsetOf(field->charsetnr);
      }
    }
    mysql_free_result(metadata);
  }
  mysql_stmt_close(statement);
  return status;
}

int RunSet(const char* sql) {
  QueryCursor cursor;
  cursor.sql = sql;
  return dbExecute(&cursor);
}

}  // namespace

int dbDescribeColumns(const char* sql, std::vector<DbColumn>* columns, std::string* message) {
  columns->clear();
  int status = ReadColumnMetadata(sql, true, columns, message);
  if (status != STATUS_OK) return status;
  // Unset, the results' character set leaves each column in its own in the
  // metadata too; the names are taken before, in the session's own. The
  // session gets back the setting it had, whatever the server made it.
  status =
      RunSet("SET @quelmardostine_results = @@character_set_results, character_set_results = NULL");
  if (status != STATUS_OK) {
    *message = dbErrorMessage();
    return status;
  }
  status = ReadColumnMetadata(sql, false, columns, message);
  int restored = RunSet("SET character_set_results = @quelmardostine_results");
  if (status == STATUS_OK && restored != STATUS_OK) {
    *message = dbErrorMessage();
    status = restored;
  }
  return status;
}

std::string dbEscape(const std::string& text) {
  std::string escaped(text.size() * 2 + 1, '\0');
  unsigned long length =
      mysql_real_escape_string(&connection, escaped.data(), text.data(), text.size());
  escaped.resize(length);
  return escaped;
}
