// What the choice of a replace's way asks of Linux: whether a rename can
// replace the file, the in-place way's room, and the prediction.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/paths.h"
#include "output/journal.h"
#include "output/leftovers.h"
#include "output/signal_undo.h"
#include "output/ways.h"

namespace {

// A file mounted over another (a container's single file mount, a bind
// mount) cannot be renamed over: rename fails with EBUSY, so it is written in
// place like any other file the rename way cannot replace. `fd` or `path`
// names it; a kernel that cannot tell counts as no mount.
bool IsMountRoot(int fd, const char* path) {
  struct statx st;
  int flags = fd >= 0 ? AT_EMPTY_PATH : AT_SYMLINK_NOFOLLOW;
  if (statx(fd >= 0 ? fd : AT_FDCWD, fd >= 0 ? "" : path, flags, STATX_BASIC_STATS, &st) != 0) {
    return false;
  }
  return (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
         (st.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

bool InOwnGroups(gid_t gid) {
  if (gid == getegid()) return true;
  gid_t groups[256];
  int count = getgroups(256, groups);
  for (int i = 0; i < count; ++i) {
    if (groups[i] == gid) return true;
  }
  return false;
}

}  // namespace

int BeginInPlace(OutputFile* out) {
  int room = CheckRoomInPlace(out->fd, out->target.st, out->length);
  if (room != 0) {
    CloseOutput(out);
    return room;
  }
  out->way = WAY_IN_PLACE;
  ArmUndo(out);
  return 0;
}

bool RenameMayReplace(const OutputFile* out) {
  return !IsMountRoot(out->targetFd, "");
}

// A directory this account may not write, or an owner, group or ACL a new
// file of this account cannot be given.
bool RenameWayCannotKeepTheFile(int error) {
  return error == EACCES || error == EPERM || error == ENOTSUP;
}

int PredictReplaceWay(const char* path) {
  WriteTarget target;
  if (FindWriteTarget(path, &target) != 0) return 0;
  bool dirWritable = access(DirectoryToOpen(target.path).c_str(), W_OK | X_OK) == 0;
  if (!target.exists) return dirWritable ? WAY_RENAME : 0;
  mode_t mode = target.st.st_mode;
  if (S_ISFIFO(mode) || S_ISCHR(mode))
    return access(target.path.c_str(), W_OK) == 0 ? WAY_STRAIGHT : 0;
  if (!S_ISREG(mode) || access(target.path.c_str(), W_OK) != 0) return 0;
  bool ownable = geteuid() == 0 || (target.st.st_uid == geteuid() && InOwnGroups(target.st.st_gid));
  bool renamable = target.st.st_nlink == 1 && !IsMountRoot(-1, target.path.c_str());
  return renamable && dirWritable && ownable ? WAY_RENAME : WAY_IN_PLACE;
}
