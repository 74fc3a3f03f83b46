// The download list "DNLLIST.TXT" beside the export file: one upper-cased
// file name per line (CR LF), appended on every successful run; the name
// "SALDOWERT.DTA" only while no line of the list contains "SALDOWERT".
#pragma once

#include <string>

#include "diag/log.h"

constexpr const char DOWNLOAD_LIST_NAME[] = "DNLLIST.TXT";

// The scan reads the list in pieces of at most this many characters.
constexpr size_t DOWNLOAD_LIST_PIECE_MAX = 49;

// Records the file name of `exportPath` in its download list; sets
// *saldoListed when the list holds "SALDOWERT" or gets "SALDOWERT.DTA". A list
// that cannot be opened or not take the entry whole is reported in the log
// (the text also left in *message). Traces in debug mode. Returns 0, or the
// errno of the open, lock wait or write that failed; never a reason to fail
// the run.
int WriteDownloadList(const std::string& exportPath, int debugMode, const LogPaths& logPaths,
                      int* saldoListed, std::string* message);

// True when a piece of the list at `listPath` holds "SALDOWERT" in any case.
bool DownloadListHoldsSaldo(const std::string& listPath);

// The download list path and the upper-cased entry for an export path, split
// at backslashes only.
std::string DownloadListPathFor(const std::string& exportPath);
std::string DownloadEntryFor(const std::string& exportPath);
