// The download list "DNLLIST.TXT" beside the export file: one upper-cased
// file name per line (CR LF), appended on every successful run; the name
// "SALDOWERT.DTA" only while no line of the list contains "SALDOWERT".
#pragma once

#include <string>

#include "diag/log.h"

constexpr const char DOWNLOAD_LIST_NAME[] = "DNLLIST.TXT";

// The scan reads the list in pieces of at most this many characters.
constexpr size_t DOWNLOAD_LIST_PIECE_MAX = 49;

// The list opened and locked for one entry, between OpenDownloadList and
// AddDownloadEntry.
struct DownloadList {
  int fd = -1;
  std::string path;
};

// Opens and locks the download list of `exportPath` and scans it; sets
// *saldoListed when it holds "SALDOWERT". Traces in debug mode. Returns 0, or
// the errno of the open or lock wait that failed (logged, the text left in
// *message, nothing held).
int OpenDownloadList(const std::string& exportPath, int debugMode, const LogPaths& logPaths,
                     int* saldoListed, DownloadList* list, std::string* message);

// Appends the upper-cased name of `exportPath` to the list opened by
// OpenDownloadList ("SALDOWERT.DTA" only while *saldoListed is 0), syncs it
// and closes it. Returns 0, or the errno of the write that failed (logged).
int AddDownloadEntry(DownloadList* list, const std::string& exportPath, const LogPaths& logPaths,
                     int* saldoListed, std::string* message);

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
