// The in-place way, for a file that must stay the file it is (a second hard
// link, a directory this account cannot write, another owner): once the new
// length is known to fit, the file is emptied and grows with the new lines,
// as a truncating open would, so a reader or a kill never sees zeros or old
// lines after new ones.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "output/signal_undo.h"
#include "output/ways.h"

namespace {

constexpr unsigned long long kSpaceMargin = 1ULL << 20;

bool OverFileSizeLimit(off_t length) {
  struct rlimit limit;
  return getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
         static_cast<rlim_t>(length) > limit.rlim_cur;
}

// Where the file system cannot reserve, the free space must cover the new
// length beyond the old file's blocks, with a margin for the blocks the file
// system needs to map them (at least 1 % and 1 MiB).
bool FreeSpaceCovers(int fd, const struct stat& st, off_t length) {
  struct statvfs fs;
  if (fstatvfs(fd, &fs) != 0) return false;
  unsigned long long wanted = static_cast<unsigned long long>(length);
  wanted += wanted / 100 + kSpaceMargin;
  unsigned long long held = static_cast<unsigned long long>(st.st_blocks) * 512;
  unsigned long long free = static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
  return wanted <= held || wanted - held <= free;
}

bool CannotReserve(int error) {
  return error == EOPNOTSUPP || error == ENOSYS || error == EINVAL;
}

}  // namespace

int CheckRoomInPlace(int fd, const struct stat& st, int64_t length) {
  // fallocate ignores the file-size limit; the writes would not.
  if (OverFileSizeLimit(length)) return OUTPUT_CANNOT_WRITE;
  if (length == 0) return 0;
  // Blocks for the whole new length, beyond the end and in any hole, without
  // changing a byte or the size: if they can be had now, they can be had
  // again once emptying has freed the old ones.
  if (fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length) == 0) return 0;
  if (CannotReserve(errno)) return FreeSpaceCovers(fd, st, length) ? 0 : OUTPUT_CANNOT_WRITE;
  (void)!ftruncate(fd, st.st_size);  // gives back what a partial reservation took
  return OUTPUT_CANNOT_WRITE;
}

int EmptyForRewrite(OutputFile* out) {
  // The undo cuts to 0 only once the old bytes are gone: a signal before then
  // leaves them whole, one after it any new bytes written since.
  if (ftruncate(out->fd, 0) != 0) return -1;
  SetUndoCut(0);
  out->emptied = true;
  // Emptying released the blocks reserved above: take the whole length
  // again at once. Space another process took meanwhile shows as a failed
  // write, which leaves the lines written so far.
  if (out->length > 0) (void)!fallocate(out->fd, FALLOC_FL_KEEP_SIZE, 0, out->length);
  return 0;
}

void AbandonInPlace(OutputFile* out) {
  DisarmUndo();
  // Not emptied: the old bytes are all there (blocks reserved beyond the end
  // are given back). Emptied: the file ends at the last whole line written.
  (void)!ftruncate(out->fd, out->emptied ? out->written : out->target.st.st_size);
  CloseOutput(out);
}
