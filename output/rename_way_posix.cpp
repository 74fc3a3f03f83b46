// The rename way: the new content goes to a temporary file beside the
// target, shaped like it, synced and renamed over it only when complete.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/paths.h"
#include "output/directory_lock.h"
#include "output/journal.h"
#include "output/leftovers.h"
#include "output/lock_wait.h"
#include "output/signal_undo.h"
#include "output/ways.h"

namespace {

constexpr const char kAclName[] = "system.posix_acl_access";

mode_t WithoutUmask(mode_t mode) {
  mode_t mask = umask(0);
  umask(mask);
  return mode & ~mask;
}

// A new file takes the default ACL of its directory; a file that must carry
// exactly the old one's permissions, or stay private, must not.
bool DropInheritedAcl(int fd) {
  return fremovexattr(fd, kAclName) == 0 || errno == ENODATA || errno == ENOTSUP;
}

bool Carried(const char* name) {
  bool user = strncmp(name, "user.", 5) == 0;
  return strcmp(name, kAclName) == 0 || (user && strcmp(name, JOURNAL_ATTRIBUTE_NAME) != 0);
}

// Copies the old file's ACL and user attributes (a terminal server's marks,
// say); the append record belongs to the old inode and stays behind. Returns
// false with errno set when one cannot be read or set.
bool CopyAttributes(int from, int to) {
  // Sized by asking first: most files have no attribute at all.
  ssize_t listed = flistxattr(from, nullptr, 0);
  if (listed <= 0) return listed == 0 || errno == ENOTSUP;
  std::vector<char> names(static_cast<size_t>(listed));
  listed = flistxattr(from, names.data(), names.size());
  if (listed < 0) return false;
  std::vector<char> value;
  for (const char* name = names.data(); name < names.data() + listed; name += strlen(name) + 1) {
    if (!Carried(name)) continue;
    ssize_t length = fgetxattr(from, name, nullptr, 0);
    if (length < 0) return false;
    value.resize(static_cast<size_t>(length));
    length = fgetxattr(from, name, value.data(), value.size());
    if (length < 0 || fsetxattr(to, name, value.data(), static_cast<size_t>(length), 0) != 0) {
      return false;
    }
  }
  return true;
}

// Gives the temporary file what the old file has: owner, group, ACL, user
// attributes, mode, and nothing it would inherit besides.
bool TakeOverIdentity(int fd, const WriteTarget& like, int likeFd) {
  struct stat own;
  if (fstat(fd, &own) != 0) return false;
  if ((own.st_uid != like.st.st_uid || own.st_gid != like.st.st_gid) &&
      fchown(fd, like.st.st_uid, like.st.st_gid) != 0) {
    return false;
  }
  return DropInheritedAcl(fd) && CopyAttributes(likeFd, fd) &&
         fchmod(fd, like.st.st_mode & 07777) == 0;
}

// A new file gets `mode` less the umask; a private one (nothing for group
// and others) no inherited ACL entry either.
bool ShapeNewFile(int fd, mode_t mode) {
  if ((mode & 077) == 0 && !DropInheritedAcl(fd)) return false;
  return fchmod(fd, WithoutUmask(mode)) == 0;
}

// Creates and locks a temporary file in `dir`, shaped like `like` (open as
// `likeFd`) when it exists. Returns the descriptor with `name` set, or -1
// with errno set.
int CreateTemporary(const std::string& dir, const WriteTarget& like, int likeFd, mode_t newMode,
                    std::string* name) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    *name = dir + TEMPORARY_PREFIX + "XXXXXX";
    int fd = mkostemp(name->data(), O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    // Another run's cleanup may have taken the file before it was locked.
    if (LockWithinBound(fd) != 0 || fstat(fd, &st) != 0 || st.st_nlink == 0) {
      close(fd);
      continue;
    }
    bool shaped = like.exists ? TakeOverIdentity(fd, like, likeFd) : ShapeNewFile(fd, newMode);
    if (shaped) return fd;
    int saved = errno;
    unlink(name->c_str());
    close(fd);
    errno = saved;
    return -1;
  }
  errno = EAGAIN;
  return -1;
}

// Renames the temporary file over the target. A new name is looked up again
// under the directory lock: a run that created it meanwhile under another
// spelling decides the name. Returns 0, OUTPUT_CANNOT_OPEN when the new name
// could not be locked (nothing was created), else OUTPUT_CANNOT_WRITE.
int RenameIntoPlace(OutputFile* out) {
  bool wasNew = out->targetFd < 0;
  DirectoryLock lock;
  if (wasNew) {
    ReleaseSpareDescriptor(out);  // held for this lock
    if (LockDirectoryOf(out->target.path, &lock) != 0) return OUTPUT_CANNOT_OPEN;
    WriteTarget now;
    if (FindWriteTarget(out->requested.c_str(), &now) == 0) out->target.path = now.path;
  }
  // The commit point: held signals wait for the list entry, or, should the
  // rename fail, undo the run once let in.
  HoldStopSignals();
  int renamed = rename(out->temporary.c_str(), out->target.path.c_str());
  if (renamed == 0) PassCommitPoint();
  if (wasNew) UnlockDirectory(&lock);
  if (renamed != 0) ReleaseStopSignals();
  return renamed == 0 ? 0 : OUTPUT_CANNOT_WRITE;
}

}  // namespace

int BeginRenameWay(OutputFile* out, mode_t newMode) {
  int fd = CreateTemporary(DirectoryOf(out->target.path), out->target, out->targetFd, newMode,
                           &out->temporary);
  if (fd < 0) return OUTPUT_CANNOT_OPEN;
  out->way = WAY_RENAME;
  out->fd = fd;
  if (out->targetFd < 0 && HoldSpareDescriptor(out) != 0) {
    int saved = errno;
    AbandonRenameWay(out);
    errno = saved;
    return OUTPUT_CANNOT_OPEN;
  }
  ArmUndo(out);
  return 0;
}

int FinishRenameWay(OutputFile* out) {
  // The temporary stays open, and so locked, until it is renamed: a lock
  // released earlier would let another run's cleanup take it.
  if (fsync(out->fd) != 0) return OUTPUT_CANNOT_WRITE;
  int renamed = RenameIntoPlace(out);
  if (renamed != 0) return renamed;
  // The descriptors closed first leave one for the directory.
  CloseOutput(out);
  SyncDirectoryOf(out->target.path);
  return 0;
}

void AbandonRenameWay(OutputFile* out) {
  DisarmUndo();
  unlink(out->temporary.c_str());
  CloseOutput(out);
}
