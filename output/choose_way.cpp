// Choosing the way a replace takes: the rename way wherever the new file can
// be everything the old one was, else in place; streams straight through.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "output/journal.h"
#include "output/leftovers.h"
#include "output/ways.h"

int BeginReplace(OutputFile* out, const char* path, int64_t length, int ways, mode_t newMode) {
  *out = OutputFile();
  out->requested = path;
  out->length = length;
  if (FindWriteTarget(path, &out->target) != 0) return OUTPUT_CANNOT_OPEN;
  if (RemoveLeftovers(out->target.path) != 0) return OUTPUT_CANNOT_OPEN;
  if (!out->target.exists) {
    if ((ways & WAY_RENAME) == 0) return OUTPUT_CANNOT_OPEN;
    return BeginRenameWay(out, newMode);
  }
  int kinds = (ways & WAY_STRAIGHT) != 0 ? OPEN_STREAMS_TOO : OPEN_REGULAR_ONLY;
  int fd = OpenAndLock(path, O_RDWR, kinds, &out->target);
  if (fd < 0) return OUTPUT_CANNOT_OPEN;
  if (!S_ISREG(out->target.st.st_mode)) {
    out->way = WAY_STRAIGHT;
    out->fd = fd;
    return 0;
  }
  out->targetFd = fd;
  if (TakeBackTornAppend(fd, out) != 0) {
    CloseOutput(out);
    return OUTPUT_CANNOT_OPEN;
  }
  if ((ways & WAY_RENAME) != 0 && out->target.st.st_nlink == 1 && RenameMayReplace(out)) {
    if (BeginRenameWay(out, newMode) == 0) return 0;
    // Only a file the new one cannot be made like goes in place; a full disk,
    // no inode or no descriptor for the temporary file is no reason for a
    // way that a kill can cost the old content.
    int error = errno;
    if (!RenameWayCannotKeepTheFile(error)) {
      CloseOutput(out);
      return OutOfDescriptors(error) ? OUTPUT_CANNOT_OPEN : OUTPUT_CANNOT_WRITE;
    }
  }
  out->fd = out->targetFd;
  out->targetFd = -1;
  if ((ways & WAY_IN_PLACE) == 0) {
    CloseOutput(out);
    return OUTPUT_CANNOT_OPEN;
  }
  return BeginInPlace(out);
}
