/*
 * Reads a file's identity on Linux: statx gives the device, inode and birth time, statfs gives the
 * file system id, and the FS_IOC_GETVERSION ioctl gives the generation. The descriptor form works
 * on a file already open. The path form accepts only a regular file and must open it itself to ask
 * for the generation. Either returns -1 unless at least one mark is known.
 */
#include "output/file_identity.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstring>

namespace {

unsigned long long FileSystemId(const struct statfs& fs, dev_t device) {
  unsigned long long id;
  static_assert(sizeof id == sizeof fs.f_fsid);
  memcpy(&id, &fs.f_fsid, sizeof id);
  // A zero f_fsid falls back to the device number from statx.
  return id != 0 ? id : static_cast<unsigned long long>(device);
}

void TakeBirth(const struct statx& sx, FileIdentity* identity) {
  identity->inode = sx.stx_ino;
  // The birth time counts only where statx reports it in its mask.
  identity->birthKnown = (sx.stx_mask & STATX_BTIME) != 0;
  if (!identity->birthKnown) return;
  identity->birthSeconds = sx.stx_btime.tv_sec;
  identity->birthNanoseconds = sx.stx_btime.tv_nsec;
}

void TakeGeneration(int fd, FileIdentity* identity) {
  int generation = 0;
  // A failing ioctl leaves the generation unknown and 0.
  identity->generationKnown = ioctl(fd, FS_IOC_GETVERSION, &generation) == 0;
  identity->generation = static_cast<unsigned>(generation);
}

}  // namespace

int ReadFileIdentity(int fd, FileIdentity* identity) {
  *identity = FileIdentity();
  struct statx sx;
  struct statfs fs;
  if (statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &sx) != 0 || fstatfs(fd, &fs) != 0) {
    return -1;
  }
  identity->fileSystem = FileSystemId(fs, makedev(sx.stx_dev_major, sx.stx_dev_minor));
  TakeBirth(sx, identity);
  TakeGeneration(fd, identity);
  return IdentityKnown(*identity) ? 0 : -1;
}

int ReadPathIdentity(const std::string& path, FileIdentity* identity) {
  *identity = FileIdentity();
  struct statx sx;
  struct statfs fs;
  if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO | STATX_BTIME,
            &sx) != 0 ||
      !S_ISREG(sx.stx_mode) || statfs(path.c_str(), &fs) != 0) {
    return -1;
  }
  identity->fileSystem = FileSystemId(fs, makedev(sx.stx_dev_major, sx.stx_dev_minor));
  TakeBirth(sx, identity);
  // The generation needs the file open: a file this account cannot read has
  // marks that cannot all be read.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  // A file that cannot be opened returns -1, even when its birth time was read.
  if (fd < 0) return -1;
  TakeGeneration(fd, identity);
  close(fd);
  return IdentityKnown(*identity) ? 0 : -1;
}
