#include "run/installation_check.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/paths.h"
#include "common/status.h"
#include "common/system_log.h"
#include "config/credential.h"
#include "config/credential_check.h"
#include "config/ini_reader.h"
#include "config/statement.h"
#include "db/db.h"
#include "diag/log.h"
#include "export/download_list.h"
#include "output/output_file.h"
#include "run/check_system.h"

namespace {

constexpr int kGapLookahead = 20;  // keys after a gap that are still looked for

struct Tally {
  int counts[3] = {0, 0, 0};
};

void Report(Tally* tally, int level, const char* name, const std::string& detail) {
  static const char* const kLevels[] = {"ok", "warn", "FAIL"};
  printf("%-4s %-18s %s\n", kLevels[level], name, detail.c_str());
  tally->counts[level] += 1;
}

struct Credentials {
  std::string host, user, password, dbSystem;
  // Lookups other than PASS that land on the password's record (a record
  // numbered 0 answers every lookup after it): the export tool would send the
  // password as the host or login, or name the statement file by it.
  bool secret[4] = {false, false, false, false};
  // The errno of a failure to read the file that is there (no descriptor or
  // memory left, EIO): the values are then unknown, not empty.
  int readError = 0;
};

enum { KEY_NET8, KEY_LOGIN, KEY_PASS, KEY_DB_SYSTEM };

// A value as the check may print it: the password never shows.
std::string Shown(const Credentials& values, int key, const std::string& value) {
  return values.secret[key] ? CREDENTIAL_PASSWORD_MASK : "'" + value + "'";
}

const LogPaths kLogPaths = InstallationLogPaths();

bool Exists(const std::string& path, struct stat* st) {
  return stat(path.c_str(), st) == 0;
}

// The system's reason for a failed call, as a line shows it.
std::string Reason(int error) {
  return std::string(" (") + strerror(error) + ")";
}

void CheckAccount(Tally* tally) {
  std::string detail;
  int level = AccountFinding(&detail);
  Report(tally, level, "account", detail);
}

// The credential file is there but could not be read: its values are not
// known, and nothing is checked or sent with values that only look empty.
Credentials CredentialsUnread(Credentials values, const std::string& path, Tally* tally) {
  Report(tally, CHECK_FAIL, "credential file", path + " cannot be read" + Reason(values.readError));
  return values;
}

Credentials CheckCredentials(Tally* tally) {
  Credentials values;
  std::string path = MapPath(CREDENTIAL_PATH);
  struct stat st;
  if (!Exists(path, &st)) {
    int error = errno;
    Report(tally, CHECK_FAIL, "credential file",
           std::string(CREDENTIAL_PATH) + " cannot be opened" + Reason(error));
  } else if (!S_ISREG(st.st_mode)) {
    Report(tally, CHECK_FAIL, "credential file",
           path + " is not a regular file: the export tool reads it as missing");
  } else if (int error = 0; !MayAccess(path, MAY_READ, &error)) {
    Report(tally, CHECK_FAIL, "credential file",
           path + " is not readable by this account" + Reason(error));
  } else {
    std::string detail = path + ", " + CredentialPermissionsText(st);
    std::vector<CredentialReader> readers = CredentialFileReaders(path, st);
    for (const CredentialReader& reader : readers) {
      int level = reader.exposure == CREDENTIAL_WORLD_READABLE ? CHECK_FAIL : CHECK_WARN;
      Report(tally, level, "credential file", detail + ": readable by " + reader.who);
    }
    if (readers.empty()) Report(tally, CHECK_OK, "credential file", detail);
    bool readable = false;
    std::vector<std::string> warnings;
    std::vector<std::string> problems =
        CredentialRecordProblems(path.c_str(), &readable, &warnings, &values.readError);
    if (values.readError != 0) return CredentialsUnread(values, path, tally);
    for (const std::string& problem : problems) {
      Report(tally, CHECK_FAIL, "credential records", problem);
    }
    for (const std::string& warning : warnings) {
      Report(tally, CHECK_WARN, "credential records", warning);
    }
    if (problems.empty()) {
      Report(tally, CHECK_OK, "credential records", "each lookup finds its own record");
    }
  }
  std::string* targets[] = {&values.host, &values.user, &values.password, &values.dbSystem};
  std::string takers;
  for (int k = 0; k < 4; ++k) {
    values.readError = GetCredential("", CREDENTIAL_KEYS[k], 0, CREDENTIAL_PATH);
    if (values.readError != 0) return CredentialsUnread(values, MapPath(CREDENTIAL_PATH), tally);
    *targets[k] = credentialEntry.value;
    values.secret[k] = k == KEY_PASS || credentialEntry.key == "PASS";
    if (k != KEY_PASS && values.secret[k])
      takers += (takers.empty() ? "" : ", ") + std::string(CREDENTIAL_KEYS[k]);
  }
  std::string shown = "NET8 " + Shown(values, KEY_NET8, values.host) + ", LOGIN " +
                      Shown(values, KEY_LOGIN, values.user) + ", PASS " + CREDENTIAL_PASSWORD_MASK +
                      ", DB_SYSTEM " + Shown(values, KEY_DB_SYSTEM, values.dbSystem);
  if (!takers.empty()) {
    Report(tally, CHECK_FAIL, "credentials",
           shown + ": " + takers + " get the password (the record with key 'PASS')");
  } else if (values.user.empty()) {
    Report(tally, CHECK_FAIL, "credentials",
           shown + ": no LOGIN, the export tool does not connect");
  } else {
    Report(tally, CHECK_OK, "credentials", shown);
  }
  if (values.secret[KEY_NET8]) {
    Report(tally, CHECK_FAIL, "host", "the password would be used as the host");
  } else if (values.host.empty() || values.host.size() > CREDENTIAL_HOST_MAX) {
    Report(tally, CHECK_WARN, "host",
           "NET8 of " + std::to_string(values.host.size()) +
               " characters is not used: the local server is taken");
    values.host.clear();
  } else {
    Report(tally, CHECK_OK, "host", values.host + " is used");
  }
  return values;
}

// Runs a read-only query and returns its first row; false with *status set
// when it fails or returns no row.
bool QueryRow(const std::string& sql, std::vector<std::string>* row, int* status) {
  QueryCursor cursor;
  cursor.sql = sql.c_str();
  *status = dbExecute(&cursor);
  if (*status != STATUS_OK) return false;
  MYSQL_ROW fetched;
  *status = dbFetch(&cursor, &fetched);
  if (*status == STATUS_OK) {
    row->clear();
    for (unsigned int i = 0; i < mysql_num_fields(cursor.result); ++i) {
      row->push_back(fetched[i] == nullptr ? "NULL" : fetched[i]);
    }
  }
  dbFree(&cursor);
  return *status == STATUS_OK;
}

std::string FailureText(int status) {
  return std::to_string(status) + " " + dbErrorMessage();
}

bool CheckServer(const Credentials& values, Tally* tally) {
  if (values.readError != 0) {
    Report(tally, CHECK_FAIL, "server", "not connected: the credential file cannot be read");
    return false;
  }
  if (values.user.empty()) {
    Report(tally, CHECK_FAIL, "server", "not connected: dbConnect_Status: 1045 (no LOGIN)");
    return false;
  }
  // Neither the server nor a name server is told the password.
  if (values.secret[KEY_NET8] || values.secret[KEY_LOGIN]) {
    Report(tally, CHECK_FAIL, "server",
           "not connected: the password would go out as host or login");
    return false;
  }
  int status =
      dbConnect(values.user.c_str(), values.password.c_str(), values.host.c_str(), "BRSYSTEM");
  if (status != STATUS_OK) {
    Report(tally, CHECK_FAIL, "server", "dbConnect_Status: " + FailureText(status));
    return false;
  }
  std::vector<std::string> row;
  if (QueryRow("SELECT VERSION(), CURRENT_USER(), @@character_set_connection, "
               "@@character_set_results",
               &row, &status)) {
    Report(tally, CHECK_OK, "server",
           "connected to " + row[0] + " as " + row[1] + ", character set " + row[2]);
    // The server can change what the connection asked for (init_connect,
    // which it runs for accounts without SUPER); the export then holds other
    // bytes than Windows-1252.
    if (row[3] != "latin1") {
      Report(tally, CHECK_WARN, "server",
             "results arrive as " + row[3] +
                 ", not latin1 (the server changed the connection's character set, as "
                 "init_connect can): the export file gets those bytes, not Windows-1252");
    }
  }
  for (const char* table : {"BRS112MND", "BRS1140TRM"}) {
    std::string sql = std::string("SELECT COUNT(*) FROM BRSYSTEM.") + table;
    if (QueryRow(sql, &row, &status)) {
      Report(tally, CHECK_OK, "schema lookup",
             std::string(table) + " readable, " + row[0] + " rows");
    } else {
      Report(tally, CHECK_FAIL, "schema lookup", std::string(table) + ": " + FailureText(status));
    }
  }
  return true;
}

std::string Lines(int count) {
  return std::to_string(count) + (count == 1 ? " statement line" : " statement lines");
}

// How many statement lines the export tool joins from `section`.
int StatementLineCount(const std::string& section, const IniText& ini) {
  int count = 0;
  for (;; ++count) {
    std::string value;
    ReadIniTextValue(ini, section, StatementKey(count + 1), &value, STATEMENT_VALUE_SIZE);
    if (value.empty()) return count;
  }
}

void CheckSectionLines(const std::string& section, const IniText& ini, Tally* tally) {
  int count = StatementLineCount(section, ini);
  std::string name = "[" + section + "]";
  for (int later = count + 2; later <= count + 1 + kGapLookahead; ++later) {
    std::string value;
    ReadIniTextValue(ini, section, StatementKey(later), &value, STATEMENT_VALUE_SIZE);
    if (value.empty()) continue;
    Report(tally, CHECK_WARN, "section",
           name + ": " + Lines(count) + "; " + StatementKey(later) + " is never read because " +
               StatementKey(count + 1) + " is missing or empty");
    return;
  }
  if (count == 0) {
    Report(tally, CHECK_WARN, "section", name + ": no statement (SQL001 missing or empty)");
  } else {
    Report(tally, CHECK_OK, "section", name + ": " + Lines(count));
  }
}

// Reads the statement file once into `ini`: every section and the statement
// are checked from there, however many sections the file has.
bool CheckStatementFile(const Credentials& values, IniText* ini, Tally* tally) {
  const std::string& dbSystem = values.dbSystem;
  if (values.readError != 0) {
    Report(tally, CHECK_FAIL, "statement file",
           "not looked for: the credential file cannot be read, DB_SYSTEM is not known");
    return false;
  }
  if (values.secret[KEY_DB_SYSTEM]) {
    Report(tally, CHECK_FAIL, "statement file", "not looked for: DB_SYSTEM is the password");
    return false;
  }
  std::string path = MapPath(StatementIniPath(dbSystem).c_str());
  struct stat st;
  bool exists = Exists(path, &st);
  if (exists && !S_ISREG(st.st_mode)) {
    Report(tally, CHECK_FAIL, "statement file",
           path + " is not a regular file: the export tool reads it as missing");
    return false;
  }
  int readError = 0, accessError = 0;
  if (!exists || !MayAccess(path, MAY_READ, &accessError) ||
      !LoadIniText(path.c_str(), ini, &readError)) {
    int error = readError != 0 ? readError : accessError != 0 ? accessError : errno;
    Report(tally, CHECK_FAIL, "statement file",
           StatementIniPath(dbSystem) + " (DB_SYSTEM '" + dbSystem + "') cannot be read" +
               Reason(error));
    return false;
  }
  Report(tally, CHECK_OK, "statement file", path);
  for (const std::string& section : ini->sections) CheckSectionLines(section, *ini, tally);
  for (const std::string& section : ini->repeated) {
    Report(tally, CHECK_WARN, "section", "a second [" + section + "] is never read");
  }
  return true;
}

bool IsCall(const std::string& statement) {
  size_t start = statement.find_first_not_of(" \t\r\n");
  if (start == std::string::npos || statement.size() - start < 5) return false;
  std::string word = statement.substr(start, 5);
  for (char& c : word) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return word == "CALL " || word == "CALL\t";
}

struct Finding {
  int level;
  std::string text;
};

// What the server says of the statement, prepared but not run.
Finding PrepareFinding(const std::string& statement) {
  unsigned int columns = 0;
  unsigned long parameters = 0;
  std::string message;
  int status = dbPrepare(statement.c_str(), &columns, &parameters, &message);
  if (status == ER_UNSUPPORTED_PS) {
    return {CHECK_WARN,
            "the server does not prepare this kind of statement (1295); checked only when run"};
  }
  if (status != STATUS_OK) return {CHECK_FAIL, std::to_string(status) + " " + message};
  if (parameters > 0) {
    return {CHECK_FAIL, "a '?' prepares as a parameter but is a syntax error in a real run"};
  }
  if (columns == 0 && IsCall(statement)) {
    return {CHECK_WARN, "a CALL: its columns are known only when it runs"};
  }
  if (columns == 0) {
    return {CHECK_FAIL, "no result columns: the export tool refuses the statement (-1, exit 255)"};
  }
  if (columns > ROW_SLOTS) {
    return {CHECK_FAIL,
            std::to_string(columns) + " columns: the export tool takes at most 30 (-1, exit 255)"};
  }
  return {CHECK_OK, "prepared, " + std::to_string(columns) + " columns"};
}

// Character sets every character of which Windows-1252 has, and bytes that go
// unconverted: such columns arrive as stored.
bool ArrivesWhole(const std::string& charset) {
  return charset == "latin1" || charset == "ascii" || charset == "binary";
}

// The result columns of `statement` that may hold characters the latin1
// connection delivers as '?', without a word to the export tool.
std::vector<DbColumn> LossyColumns(const std::string& statement) {
  std::vector<DbColumn> columns, lossy;
  std::string message;
  if (dbDescribeColumns(statement.c_str(), &columns, &message) != STATUS_OK) return lossy;
  for (const DbColumn& column : columns) {
    if (!ArrivesWhole(column.charset)) lossy.push_back(column);
  }
  return lossy;
}

// `where` names the terminals for a check of them all, else it is empty.
std::string LossText(const DbColumn& column, const std::string& where) {
  return column.name + ": held as " + column.charset + " on the server" + where +
         "; characters outside Windows-1252 arrive as '?' through the latin1 connection";
}

// The statement as the export tool would send it for `terminal`, and whether
// "$schema" stays in it for want of a client schema.
std::string StatementFor(const CheckRequest& request, const std::string& terminal,
                         const std::string& dbSystem, const IniText& ini, bool* schemaStays) {
  std::string statement;
  GetIniValues(request.section, terminal, dbSystem, 0, kLogPaths, &statement, &ini);
  std::string schema;
  bool hasSchema = GetTerminalSchema(terminal, &schema) == STATUS_OK && !schema.empty();
  *schemaStays = !hasSchema && statement.find(SCHEMA_PLACEHOLDER) != std::string::npos;
  return statement;
}

std::string SchemaStays(const std::string& terminal) {
  return "no client schema for terminal " + terminal + ": \"$schema\" stays in the statement";
}

void CheckOneTerminal(const CheckRequest& request, const std::string& dbSystem, const IniText& ini,
                      Tally* tally) {
  bool schemaStays = false;
  std::string statement = StatementFor(request, request.terminal, dbSystem, ini, &schemaStays);
  Report(tally, CHECK_OK, "statement", "'" + statement + "'");
  if (schemaStays) Report(tally, CHECK_WARN, "prepare", SchemaStays(request.terminal));
  Finding finding = PrepareFinding(statement);
  Report(tally, finding.level, "prepare", finding.text);
  if (finding.level != CHECK_OK) return;
  for (const DbColumn& column : LossyColumns(statement)) {
    Report(tally, CHECK_WARN, "column", LossText(column, ""));
  }
}

// A column that may lose characters for some terminals: one line for them all.
struct LossyColumn {
  DbColumn column;
  int terminals = 0;
  std::string first;
};

void NoteLossyColumns(const std::string& statement, const std::string& terminal,
                      std::vector<LossyColumn>* noted) {
  for (const DbColumn& column : LossyColumns(statement)) {
    auto same = [&](const LossyColumn& n) {
      return n.column.name == column.name && n.column.charset == column.charset;
    };
    auto found = std::find_if(noted->begin(), noted->end(), same);
    if (found == noted->end()) found = noted->insert(noted->end(), {column, 0, terminal});
    found->terminals += 1;
  }
}

// One line per terminal of the installation.
void CheckEveryTerminal(const CheckRequest& request, const std::string& dbSystem,
                        const IniText& ini, Tally* tally) {
  QueryCursor cursor;
  std::string sql = "SELECT TRMNAM FROM BRSYSTEM.BRS1140TRM ORDER BY TRMNAM";
  cursor.sql = sql.c_str();
  std::vector<std::string> terminals;
  if (dbExecute(&cursor) == STATUS_OK) {
    MYSQL_ROW row;
    while (dbFetch(&cursor, &row) == STATUS_OK)
      terminals.push_back(row[0] != nullptr ? row[0] : "");
    dbFree(&cursor);
  }
  std::vector<LossyColumn> lossy;
  for (const std::string& terminal : terminals) {
    bool schemaStays = false;
    std::string statement = StatementFor(request, terminal, dbSystem, ini, &schemaStays);
    Finding finding = PrepareFinding(statement);
    if (finding.level == CHECK_OK) NoteLossyColumns(statement, terminal, &lossy);
    if (schemaStays) {
      finding.level = std::max(finding.level, CHECK_WARN);
      finding.text = SchemaStays(terminal) + "; " + finding.text;
    }
    Report(tally, finding.level, "terminal", terminal + ": " + finding.text);
  }
  for (const LossyColumn& n : lossy) {
    std::string where =
        n.terminals == 1 ? " for terminal " + n.first
                         : " for " + std::to_string(n.terminals) + " terminals, first " + n.first;
    Report(tally, CHECK_WARN, "column", LossText(n.column, where));
  }
}

// Statement lines longer than a piece: the export tool keeps the first
// piece's value and takes the rest for further lines, which stored files may
// rely on, so `statement` as assembled is what it runs. Of the section's key
// lines only those the assembly looks up count, the one that ends it too.
void CheckSplitLines(const std::string& section, const IniText& ini, const std::string& statement,
                     Tally* tally) {
  std::vector<IniSplitLine> split = SplitKeyLines(ini, section);
  if (split.empty()) return;
  int count = StatementLineCount(section, ini);
  for (int counter = 1; counter <= count + 1; ++counter) {
    std::string key = StatementKey(counter);
    for (const IniSplitLine& line : split) {
      if (line.key != key) continue;
      std::string pieces = std::to_string(INI_PIECE_MAX);
      std::string runs = "; the export tool runs '" + statement + "'";
      if (line.lineKey == key) {
        Report(tally, CHECK_WARN, "statement line",
               key + " has " + std::to_string(line.length) + " characters: read in pieces of " +
                   pieces + ", its value ends with the first and the rest counts as further lines" +
                   runs);
      } else {
        std::string start = line.lineKey.empty() ? "" : " that starts with " + line.lineKey;
        Report(tally, CHECK_WARN, "statement line",
               key + " is read from the middle of a line of " + std::to_string(line.length) +
                   " characters" + start + ": read in pieces of " + pieces +
                   ", the rest of a line counts as further lines" + runs);
      }
    }
  }
}

void CheckStatement(const CheckRequest& request, const std::string& dbSystem, const IniText& ini,
                    bool connected, Tally* tally) {
  std::string statement;
  if (ReadStatementLines(request.section, dbSystem, 0, kLogPaths, &statement, &ini) != STATUS_OK) {
    Report(
        tally, CHECK_FAIL, "statement",
        "section [" + request.section + "] yields no statement: the export tool ends with exit 3");
    return;
  }
  CheckSplitLines(request.section, ini, statement, tally);
  if (!connected) {
    Report(tally, CHECK_WARN, "statement", "'" + statement + "' not checked: no connection");
    return;
  }
  if (request.allTerminals) {
    CheckEveryTerminal(request, dbSystem, ini, tally);
    return;
  }
  if (request.terminal.empty()) {
    Report(
        tally, CHECK_WARN, "statement",
        "'" + statement + "': no terminal given, \"$parm01\" and \"$schema\" stay; not prepared");
    return;
  }
  CheckOneTerminal(request, dbSystem, ini, tally);
}

// Why this account cannot rename or delete the entry `path` (mapped) of its
// directory, or "" when it can: the directory must let it make names, and
// the system's own rule for the entry must let it go (MoveRuleRefusal).
std::string MoveRefusal(const std::string& path) {
  std::string dir = DirectoryToOpen(path);
  struct stat dirSt;
  if (!Exists(dir, &dirSt)) {
    int error = errno;
    return "directory " + dir + " cannot be opened" + Reason(error);
  }
  if (int error = 0; !MayAccess(dir, MAY_CREATE_IN, &error)) {
    return "directory " + dir + " cannot be written by this account" + Reason(error);
  }
  return MoveRuleRefusal(path, dir);
}

// The backup the log is renamed over once it is over the limit: the rename
// replaces an old backup, and cannot cross file systems.
void CheckLogBackup(const std::string& logDir, Tally* tally) {
  std::string backup = MapPath(kLogPaths.backup.c_str());
  std::string backupDir = DirectoryToOpen(backup);
  std::string refusal = MoveRefusal(backup);
  if (refusal.empty() && !OnOneFileSystem(logDir, backupDir)) {
    refusal = "directory " + backupDir + " is on another file system than the log";
  }
  if (refusal.empty()) {
    Report(tally, CHECK_OK, "log backup", backupDir);
  } else {
    Report(tally, CHECK_WARN, "log backup", refusal + ": the log cannot rotate");
  }
}

// Whether an entry WriteLog writes reaches the log: FAIL when it is lost, else
// OK with `target` the file it is appended to. Links are judged by the export
// tool's own rule.
Finding LogWriteFinding(const std::string& log, WriteTarget* target) {
  struct stat st;
  std::string dir = DirectoryToOpen(log);
  if (!Exists(dir, &st)) {
    int error = errno;
    return {CHECK_FAIL,
            "directory " + dir + " cannot be opened" + Reason(error) + ": log entries are lost"};
  }
  if (FindWriteTarget(kLogPaths.log.c_str(), target) != 0) {
    return {CHECK_FAIL, log + WriteTargetRefusal(log, errno) + ": log entries are lost"};
  }
  if (target->exists && !S_ISREG(target->st.st_mode)) {
    return {CHECK_FAIL, log + " is not a regular file: log entries are lost"};
  }
  int error = 0;
  bool writable = target->exists ? MayAccess(target->path, MAY_WRITE, &error)
                                 : MayAccess(DirectoryToOpen(target->path), MAY_CREATE_IN, &error);
  if (!writable) {
    return {CHECK_FAIL,
            log + " cannot be written by this account" + Reason(error) + ": entries are lost"};
  }
  return {CHECK_OK, ""};
}

// The log as WriteLog meets it: appended to, and once over the limit the file
// it appended to renamed over the backup, which needs the right to move that
// file out of its directory.
void CheckLog(Tally* tally) {
  std::string log = MapPath(kLogPaths.log.c_str());
  WriteTarget target;
  Finding written = LogWriteFinding(log, &target);
  if (written.level == CHECK_FAIL) {
    Report(tally, CHECK_FAIL, "log", written.text);
  } else {
    std::string size = std::to_string(target.exists ? target.st.st_size : 0) + " of " +
                       std::to_string(LOG_ROTATE_SIZE) + " bytes";
    std::string refusal = MoveRefusal(target.path);
    if (refusal.empty()) {
      Report(tally, CHECK_OK, "log", log + ", " + size + " before rotation");
    } else {
      Report(
          tally, CHECK_WARN, "log",
          log + ", " + size + ": can be appended but not moved, so it never rotates: " + refusal);
    }
  }
  CheckLogBackup(DirectoryToOpen(written.level == CHECK_FAIL ? log : target.path), tally);
}

// Why this account cannot write the export file `resolved`, from the test
// PredictReplaceWay makes, or "" where that is the export tool's own rule.
std::string WriteRefusal(const WriteTarget& resolved) {
  unsigned int mode = resolved.st.st_mode;
  if (resolved.exists && !S_ISREG(mode) && !S_ISFIFO(mode) && !S_ISCHR(mode)) {
    return " (not a regular file, named pipe or character device)";
  }
  std::string checked = resolved.exists ? resolved.path : DirectoryToOpen(resolved.path);
  int error = 0;
  if (!MayAccess(checked, resolved.exists ? MAY_WRITE : MAY_CREATE_IN, &error))
    return Reason(error);
  return "";
}

// A named pipe hands the rows to whoever reads it: any account that may open
// it for reading can take them, or hold it open, read nothing and stall the
// run until its bound.
void CheckPipeReaders(const WriteTarget& pipe, Tally* tally) {
  std::vector<std::string> who = PipeReaders(pipe);
  if (who.empty()) return;
  std::string readers;
  for (const std::string& one : who) readers += (readers.empty() ? "" : ", ") + one;
  Report(
      tally, CHECK_WARN, "export file",
      pipe.path + " is a named pipe readable by " + readers + ": the rows go to whoever reads it");
}

void CheckTarget(const std::string& target, Tally* tally) {
  WriteTarget resolved;
  if (FindWriteTarget(target.c_str(), &resolved) != 0) {
    Report(tally, CHECK_FAIL, "export file", target + ": " + UnopenableTargetText(errno));
    return;
  }
  static const char* const kWays[] = {"", "replace: new file renamed into place (atomic)",
                                      "replace: rewritten in place (not atomic)", "",
                                      "replace: written straight through"};
  int way = PredictReplaceWay(target.c_str());
  if (way == 0) {
    Report(tally, CHECK_FAIL, "export file",
           resolved.path + ": cannot be written by this account" + WriteRefusal(resolved) +
               ": the export tool ends with exit 6");
  } else {
    Report(tally, CHECK_OK, "export file",
           resolved.path + (resolved.exists ? "" : " (new)") + ", " + kWays[way]);
    if (resolved.exists && S_ISFIFO(resolved.st.st_mode)) CheckPipeReaders(resolved, tally);
  }
  std::string listPath = DownloadListPathFor(target);
  WriteTarget list;
  bool listOk = FindWriteTarget(listPath.c_str(), &list) == 0;
  std::string why;
  if (listOk && list.exists && !S_ISREG(list.st.st_mode)) {
    listOk = false;
    why = " (not a regular file)";
  } else if (listOk) {
    std::string checked = list.exists ? list.path : DirectoryToOpen(list.path);
    int error = 0;
    listOk = MayAccess(checked, list.exists ? MAY_WRITE : MAY_CREATE_IN, &error);
    if (!listOk) why = Reason(error);
  }
  if (!listOk) {
    Report(tally, CHECK_WARN, "download list",
           list.path + " cannot be appended" + why + ": each run logs it and still exits 0");
    return;
  }
  std::string saldo = DownloadListHoldsSaldo(list.path) ? "; SALDOWERT is listed" : "";
  Report(tally, CHECK_OK, "download list",
         list.path + (list.exists ? " can be appended" : " will be created") + saldo);
}

}  // namespace

int RunInstallationCheck(const CheckRequest& request) {
  Tally tally;
  CheckAccount(&tally);
  Credentials values = CheckCredentials(&tally);
  bool connected = CheckServer(values, &tally);
  IniText ini;
  bool haveFile = CheckStatementFile(values, &ini, &tally);
  if (!request.section.empty() && haveFile)
    CheckStatement(request, values.dbSystem, ini, connected, &tally);
  CheckLog(&tally);
  if (!request.target.empty()) CheckTarget(request.target, &tally);
  printf("%d ok, %d %s, %d failed\n", tally.counts[CHECK_OK], tally.counts[CHECK_WARN],
         tally.counts[CHECK_WARN] == 1 ? "warning" : "warnings", tally.counts[CHECK_FAIL]);
  char checks[48];
  int length = snprintf(checks, sizeof checks, "%d/%d/%d", tally.counts[CHECK_OK],
                        tally.counts[CHECK_WARN], tally.counts[CHECK_FAIL]);
  AddSystemLogField("checks", checks, static_cast<size_t>(length));
  return tally.counts[CHECK_FAIL] == 0 ? 0 : 1;
}
