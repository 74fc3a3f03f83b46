#include "export/download_list.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "common/platform.h"
#include "common/text.h"
#include "diag/log.h"
#include "run/run_state.h"

namespace {

// Sets runState.saldoListed when a piece of the list holds "SALDOWERT" in
// any case. A name split across two pieces is not seen.
void ScanForSaldo(const std::string& listPath) {
  TextFile file;
  if (!OpenTextFile(&file, listPath.c_str())) return;
  std::string piece;
  while (ReadTextLine(&file, &piece, DOWNLOAD_LIST_PIECE_MAX)) {
    ToUpperInPlace(piece.data());
    if (piece.find("SALDOWERT") != std::string::npos) runState.saldoListed = 1;
  }
  CloseTextFile(&file);
}

}  // namespace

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

int WriteDownloadList() {
  if (runState.debugMode) PrintText("Schreibt Download Filename \n");
  std::string listPath = DownloadListPathFor(runState.exportPath);
  int fd = OpenDescriptor(listPath.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0666);
  if (fd < 0) {
    runState.message = "Datei " + listPath + " konnte nicht ge\xf6" "ffnet werden\n";
    WriteLog(runState.logPath.c_str(), runState.message);
    return 0;
  }
  // Runs for the same directory may overlap: the lock spans the scan and the
  // append, so entries stay whole lines and SALDOWERT.DTA is listed once.
  flock(fd, LOCK_EX);
  ScanForSaldo(listPath);
  std::string name = DownloadEntryFor(runState.exportPath);
  bool write = true;
  if (name == "SALDOWERT.DTA") {
    write = runState.saldoListed == 0;
    runState.saldoListed = 1;
  }
  if (write) {
    std::string entry;
    for (char c : name + "\n") {
      if (c == '\n') entry += '\r';
      entry += c;
    }
    WriteAll(fd, entry.data(), entry.size());  // one write: the entry lands whole
  }
  close(fd);
  return 0;
}
