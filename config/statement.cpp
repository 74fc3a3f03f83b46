/*
 * Builds the run's statement from the numbered lines of one INI section and fills in its
 * placeholders. GetIniValues drives it: ReadStatementLines joins the lines, then
 * ReplacePlaceholder inserts the escaped terminal name, and GetTerminalSchema asks the open
 * connection for the schema that a second ReplacePlaceholder inserts.
 */
#include "config/statement.h"

#include <cstdio>

#include "common/console.h"
#include "common/status.h"
#include "config/ini_reader.h"
#include "db/db.h"
#include "diag/log.h"

namespace {

void TraceStatement(const std::string& statement) {
  PrintText("SQL-Statement :\n");
  // The quotes make the statement's leading and trailing spaces visible, as in ' A $parm01 B '.
  PrintText("'");
  PrintText(statement);
  PrintText("'\n");
}

}  // namespace

std::string StatementKey(int counter) {
  char key[24];
  // "%03d" pads to at least three digits and never cuts: 7 gives "SQL007", 1000 gives "SQL1000".
  // The 24 bytes hold "SQL", any int and the terminator.
  snprintf(key, sizeof key, "SQL%03d", counter);
  return key;
}

std::string StatementIniPath(const std::string& dbSystem) {
  return ".\\QUELMARDOSTINE." + dbSystem + ".INI";
}

void ReplacePlaceholder(std::string* statement, const std::string& placeholder,
                        const std::string& replacement) {
  size_t at = statement->find(placeholder);
  while (at != std::string::npos) {
    statement->replace(at, placeholder.size(), replacement);
    // With an empty replacement the search resumes where the removed text began, so
    // "$schema$schema" becomes empty.
    at = statement->find(placeholder, at + replacement.size());
  }
}

int GetTerminalSchema(const std::string& terminalName, std::string* schema) {
  std::string query =
      "SELECT MNDSCH FROM  BRSYSTEM.BRS112MND, BRSYSTEM.BRS1140TRM  WHERE TRMNAM = '" +
      dbEscape(terminalName) + "' AND   TRMMND = MNDNUM AND   TRMLIZ = MNDLIZ";
  QueryCursor cursor;
  // The cursor borrows query's buffer, so query must outlive dbExecute. The cursor is not
  // streamed, so the whole result is stored.
  cursor.sql = query.c_str();
  int status = dbExecute(&cursor);
  if (status != STATUS_OK) return status;
  MYSQL_ROW row;
  status = dbFetch(&cursor, &row);
  // Only the first row's first column counts. A NULL value leaves *schema as the caller had it.
  if (status == STATUS_OK && row[0] != nullptr) *schema = row[0];
  dbFree(&cursor);
  return status;
}

int ReadStatementLines(const std::string& section, const std::string& dbSystem, int debugMode,
                       const LogPaths& logPaths, std::string* statement, const IniText* text,
                       int* readError) {
  statement->clear();
  std::string path = StatementIniPath(dbSystem);
  for (int counter = 1;; ++counter) {
    std::string value;
    if (text != nullptr) {
      // This path takes no error output, so only reading from the file can end in
      // STATUS_READ_FAILURE.
      ReadIniTextValue(*text, section, StatementKey(counter), &value, STATEMENT_VALUE_SIZE);
    } else {
      // Each line is looked up in the file anew: a failure at any of them
      // must not end the statement early, or leave it empty, as a missing
      // line would.
      int error = 0;
      ReadIniValue(section, StatementKey(counter), &value, STATEMENT_VALUE_SIZE, path.c_str(),
                   &error);
      if (error != 0) {
        if (readError != nullptr) *readError = error;
        return STATUS_READ_FAILURE;
      }
    }
    *statement += ' ';
    *statement += value;
    if (debugMode) WriteLog(logPaths, value);
    if (value.empty()) break;
  }
  // A result of " " means the very first line was empty.
  return *statement == " " ? STATUS_NO_STATEMENT : STATUS_OK;
}

int GetIniValues(const std::string& section, const std::string& terminalName,
                 const std::string& dbSystem, int debugMode, const LogPaths& logPaths,
                 std::string* statement, const IniText* text, int* readError) {
  if (debugMode) PrintText("Str GetIniValues\n");
  int read = ReadStatementLines(section, dbSystem, debugMode, logPaths, statement, text, readError);
  if (read != STATUS_OK) return read;
  if (debugMode) TraceStatement(*statement);
  // The terminal name lands inside the administrator's quotes; escaping keeps
  // a quote in it from changing the statement.
  ReplacePlaceholder(statement, PARAMETER_PLACEHOLDER, dbEscape(terminalName));
  std::string schema;
  // This pass runs after the name is inserted, so a "$schema" inside the name is replaced too. A
  // failed lookup only leaves "$schema" in place.
  if (GetTerminalSchema(terminalName, &schema) == STATUS_OK && !schema.empty()) {
    ReplacePlaceholder(statement, SCHEMA_PLACEHOLDER, schema);
  }
  if (debugMode) PrintText("End GetIniValues\n");
  return STATUS_OK;
}
