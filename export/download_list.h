// The download list "DNLLIST.TXT" beside the export file: one upper-cased
// file name per line (CR LF), appended on every successful run; the name
// "SALDOWERT.DTA" only while no line of the list contains "SALDOWERT".
#pragma once

#include <string>

constexpr const char DOWNLOAD_LIST_NAME[] = "DNLLIST.TXT";

// The scan reads the list in pieces of at most this many characters.
constexpr size_t DOWNLOAD_LIST_PIECE_MAX = 49;

// Records runState.exportPath's file name in its download list. A list that
// cannot be opened for appending is reported in the diagnostic log. Returns 0.
int WriteDownloadList();

// The download list path and the upper-cased entry for an export path, split
// at backslashes only.
std::string DownloadListPathFor(const std::string& exportPath);
std::string DownloadEntryFor(const std::string& exportPath);
