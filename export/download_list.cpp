#include "export/download_list.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/console.h"
#include "common/file_open.h"
#include "common/text.h"
#include "common/text_stream.h"
#include "diag/log.h"

// A name split across two pieces is not seen.
bool DownloadListHoldsSaldo(const std::string& listPath) {
  TextFile file;
  if (!OpenTextFile(&file, listPath.c_str())) return false;
  bool found = false;
  std::string piece;
  while (ReadTextLine(&file, &piece, DOWNLOAD_LIST_PIECE_MAX)) {
    ToUpperInPlace(piece.data());
    if (piece.find("SALDOWERT") != std::string::npos) found = true;
  }
  CloseTextFile(&file);
  return found;
}

std::string DownloadListPathFor(const std::string& exportPath) {
  size_t slash = exportPath.rfind('\\');
  std::string dir = slash == std::string::npos ? "" : exportPath.substr(0, slash + 1);
  return dir + DOWNLOAD_LIST_NAME;
}

std::string DownloadEntryFor(const std::string& exportPath) {
  size_t slash = exportPath.rfind('\\');
  std::string name = slash == std::string::npos ? exportPath : exportPath.substr(slash + 1);
  ToUpperInPlace(name.data());
  return name;
}

namespace {

void LogListFailure(const std::string& listPath, const char* what, const LogPaths& logPaths,
                    std::string* message) {
  *message = "Datei " + listPath + " konnte nicht ge" + what + " werden\n";
  WriteLog(logPaths, *message);
}

}  // namespace

int WriteDownloadList(const std::string& exportPath, int debugMode, const LogPaths& logPaths,
                      int* saldoListed, std::string* message) {
  if (debugMode) PrintText("Schreibt Download Filename \n");
  std::string listPath = DownloadListPathFor(exportPath);
  WriteTarget list;
  int fd = OpenForWriting(listPath.c_str(), O_WRONLY | O_APPEND, OPEN_REGULAR_ONLY, &list);
  if (fd < 0) {
    LogListFailure(listPath,
                   "\xf6"
                   "ffnet",
                   logPaths, message);
    return 0;
  }
  // Runs for the same directory may overlap: the lock spans the scan and the
  // append, so entries stay whole lines and SALDOWERT.DTA is listed once.
  flock(fd, LOCK_EX);
  if (DownloadListHoldsSaldo(list.path)) *saldoListed = 1;
  std::string name = DownloadEntryFor(exportPath);
  bool write = true;
  if (name == "SALDOWERT.DTA") {
    write = *saldoListed == 0;
    *saldoListed = 1;
  }
  struct stat st;
  if (write && fstat(fd, &st) == 0) {
    std::string entry = WithCrLf(name + "\n");
    // One write, so the entry lands whole; a list that cannot take it all is
    // cut back, so the next entry does not continue a broken line.
    if (WriteAll(fd, entry.data(), entry.size()) != 0) {
      (void)!ftruncate(fd, st.st_size);
      LogListFailure(listPath, "schrieben", logPaths, message);
    }
  }
  close(fd);
  return 0;
}
