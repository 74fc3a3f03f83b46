// Statement assembly: the lines SQL001, SQL002, ... of one INI section joined
// into the run's statement, with "$parm01" replaced by the terminal name and
// "$schema" by the terminal's client schema from the database.
#pragma once

#include <string>

#include "diag/log.h"

struct IniText;

constexpr const char PARAMETER_PLACEHOLDER[] = "$parm01";
constexpr const char SCHEMA_PLACEHOLDER[] = "$schema";
constexpr int STATEMENT_VALUE_SIZE = 250;

// The key of statement line `counter`: SQL001, SQL002, ..., SQL999, SQL1000, ...
std::string StatementKey(int counter);

// The statement INI file for a database-system name, relative to the working directory.
std::string StatementIniPath(const std::string& dbSystem);

// Builds `statement` from `section` of the statement INI file of `dbSystem`
// for `terminalName`. In debug mode traces on the console and logs each line
// read. Returns 0, 3 when the section yields no statement line, or
// STATUS_READ_FAILURE with `readError` (if given) set to the errno when the
// file is there but could not be opened or read (ReadIniValue's `error`).
// Needs the open connection for the schema lookup. The lines come from
// `text` when given (that file as read once), else from the file, opened per
// line.
int GetIniValues(const std::string& section, const std::string& terminalName,
                 const std::string& dbSystem, int debugMode, const LogPaths& logPaths,
                 std::string* statement, const IniText* text = nullptr, int* readError = nullptr);

// Joins the lines SQL001, SQL002, ... of `section` as GetIniValues does, with
// the placeholders left in place; in debug mode logs each line read. Returns
// 0, 3 when the section yields no statement line, or STATUS_READ_FAILURE.
// `text` and `readError` as for GetIniValues.
int ReadStatementLines(const std::string& section, const std::string& dbSystem, int debugMode,
                       const LogPaths& logPaths, std::string* statement,
                       const IniText* text = nullptr, int* readError = nullptr);

// Looks up the schema of `terminalName`. Returns 0 (with `schema` set unless
// the value is NULL), STATUS_NO_MORE_ROWS for no row, or a db status.
int GetTerminalSchema(const std::string& terminalName, std::string* schema);

// Replaces every `placeholder` in `statement` by `replacement`, left to right;
// inserted text is never searched again.
void ReplacePlaceholder(std::string* statement, const std::string& placeholder,
                        const std::string& replacement);
