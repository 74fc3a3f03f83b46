#include "export/download_list.h"

#include <fcntl.h>

#include <cerrno>

#include "common/console.h"
#include "common/text.h"
#include "common/text_stream.h"
#include "diag/log.h"
#include "output/lock_wait.h"
#include "output/open_for_writing.h"

namespace {

// A name split across two pieces is not seen.
bool HoldsSaldo(TextFile* file) {
  bool found = false;
  std::string piece;
  while (ReadTextLine(file, &piece, DOWNLOAD_LIST_PIECE_MAX)) {
    ToUpperInPlace(piece.data());
    if (piece.find("SALDOWERT") != std::string::npos) found = true;
  }
  CloseTextFile(file);
  return found;
}

}  // namespace

bool DownloadListHoldsSaldo(const std::string& listPath) {
  TextFile file;
  return OpenTextFile(&file, listPath.c_str()) && HoldsSaldo(&file);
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

// Logs the failure; returns its number `error`, never 0.
int LogListFailure(const std::string& listPath, const char* what, int error,
                   const LogPaths& logPaths, std::string* message) {
  *message = "Datei " + listPath + " konnte nicht ge" + what + " werden\n";
  WriteLog(logPaths, *message);
  return error != 0 ? error : EIO;
}

// The list is opened for reading too where the account may read it, so that
// its scan needs no second descriptor: the SALDOWERT rule holds even when the
// process has no descriptor to spare. *readable says whether it could.
int OpenList(const std::string& listPath, WriteTarget* list, bool* readable) {
  int fd = OpenForWriting(listPath.c_str(), O_RDWR | O_APPEND, OPEN_REGULAR_ONLY, list);
  *readable = fd >= 0 && OpenedForReading(fd);
  return fd;
}

// Appends `entry` in one write, so it lands whole, and syncs it; a list that
// cannot take it all, or not durably, is cut back, so the next entry does not
// continue a broken line. Returns 0, or the errno of the failure.
int AppendEntry(int fd, const std::string& name) {
  int64_t oldLength = 0;
  if (FileLength(fd, &oldLength) != 0) return errno;
  std::string entry = WithCrLf(name + "\n");
  if (WriteAll(fd, entry.data(), entry.size()) == 0 && SyncFile(fd) == 0) return 0;
  int error = errno;
  (void)CutFile(fd, oldLength);
  return error;
}

}  // namespace

int OpenDownloadList(const std::string& exportPath, int debugMode, const LogPaths& logPaths,
                     int* saldoListed, DownloadList* list, std::string* message) {
  if (debugMode) PrintText("Schreibt Download Filename \n");
  list->path = DownloadListPathFor(exportPath);
  WriteTarget target;
  bool readable = false;
  int fd = OpenList(list->path, &target, &readable);
  if (fd < 0) {
    return LogListFailure(list->path,
                          "\xf6"
                          "ffnet",
                          errno, logPaths, message);
  }
  // Runs for the same directory may overlap: the lock spans the scan and the
  // append, so entries stay whole lines and SALDOWERT.DTA is listed once. A
  // list locked beyond the bound of the wait counts as one that cannot be opened.
  if (LockWithinBound(fd) != 0) {
    int error = errno;
    CloseFile(fd);
    return LogListFailure(list->path,
                          "\xf6"
                          "ffnet",
                          error, logPaths, message);
  }
  TextFile scan;
  ReadTextFrom(&scan, fd);
  if (readable && HoldsSaldo(&scan)) *saldoListed = 1;
  list->fd = fd;
  return 0;
}

int AddDownloadEntry(DownloadList* list, const std::string& exportPath, const LogPaths& logPaths,
                     int* saldoListed, std::string* message) {
  std::string name = DownloadEntryFor(exportPath);
  bool write = true;
  if (name == "SALDOWERT.DTA") {
    write = *saldoListed == 0;
    *saldoListed = 1;
  }
  int error = write ? AppendEntry(list->fd, name) : 0;
  // Closed before logging, which needs a descriptor of its own.
  CloseFile(list->fd);
  list->fd = -1;
  if (error == 0) return 0;
  return LogListFailure(list->path, "schrieben", error, logPaths, message);
}

int WriteDownloadList(const std::string& exportPath, int debugMode, const LogPaths& logPaths,
                      int* saldoListed, std::string* message) {
  DownloadList list;
  int error = OpenDownloadList(exportPath, debugMode, logPaths, saldoListed, &list, message);
  return error != 0 ? error : AddDownloadEntry(&list, exportPath, logPaths, saldoListed, message);
}
