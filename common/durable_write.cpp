#include "common/durable_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

constexpr off_t kWritebackStep = 16 << 20;
constexpr const char kAclName[] = "system.posix_acl_access";

// What a signal handler needs to undo the output in progress; plain buffers,
// since the handler may not allocate.
struct PendingOutput {
  int way;
  int fd;
  off_t cutTo;
  char temporary[PATH_MAX];
  char journal[PATH_MAX];
};
PendingOutput pending;
volatile sig_atomic_t pendingActive = 0;

void CopyPath(char* buffer, const std::string& path) {
  size_t length =
      path.size() < PATH_MAX - 1 ? path.size() : 0;  // too long: nothing to undo by name
  memcpy(buffer, path.data(), length);
  buffer[length] = '\0';
}

void SetPending(const OutputFile* out) {
  pendingActive = 0;
  pending.way = out->way;
  pending.fd = out->way == WAY_RENAME ? -1 : out->fd;
  pending.cutTo = out->way == WAY_APPEND ? out->startLength : out->target.st.st_size;
  CopyPath(pending.temporary, out->temporary);
  CopyPath(pending.journal, out->journal);
  pendingActive = out->way != WAY_STRAIGHT;
}

// Makes the latest change of the name `path` in its directory durable.
void SyncDirectoryOf(const std::string& path) {
  int fd = open(DirectoryToOpen(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True while `fd` is still the file that `path` names: a replace by rename
// may have put a new file there while this run waited for the lock.
bool StillNamed(int fd, const std::string& path) {
  struct stat open, named;
  return fstat(fd, &open) == 0 && lstat(path.c_str(), &named) == 0 && SameFile(open, named);
}

// Starts writing what was written so far to disk while the next blocks are
// formatted, so the final sync waits only for the last of them.
void StartWriteback(OutputFile* out, size_t justWritten) {
  out->unsynced += static_cast<off_t>(justWritten);
  if (out->unsynced < kWritebackStep) return;
  sync_file_range(out->fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  out->unsynced = 0;
}

// --- temporary files of the rename way ---

// Removes the temporary files beside `target` that no run holds locked.
void RemoveAbandonedTemporaries(const std::string& target) {
  std::string dir = DirectoryOf(target);
  DIR* d = opendir(DirectoryToOpen(target).c_str());
  if (d == nullptr) return;
  size_t prefixLength = strlen(TEMPORARY_PREFIX);
  while (struct dirent* entry = readdir(d)) {
    if (strncmp(entry->d_name, TEMPORARY_PREFIX, prefixLength) != 0) continue;
    std::string path = dir + entry->d_name;
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat open, named;
    // A writer holds its lock until the rename: a file we can lock is left
    // over from a run that ended without finishing.
    if (fstat(fd, &open) == 0 && S_ISREG(open.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        lstat(path.c_str(), &named) == 0 && SameFile(open, named)) {
      unlink(path.c_str());
    }
    close(fd);
  }
  closedir(d);
}

// Gives the temporary file what the old file has: owner, group, ACL, mode.
bool TakeOverIdentity(int fd, const WriteTarget& like) {
  struct stat own;
  if (fstat(fd, &own) != 0) return false;
  if ((own.st_uid != like.st.st_uid || own.st_gid != like.st.st_gid) &&
      fchown(fd, like.st.st_uid, like.st.st_gid) != 0) {
    return false;
  }
  char acl[4096];
  ssize_t aclLength = getxattr(like.path.c_str(), kAclName, acl, sizeof acl);
  if (aclLength > 0 && fsetxattr(fd, kAclName, acl, static_cast<size_t>(aclLength), 0) != 0) {
    return false;
  }
  if (aclLength < 0 && errno != ENODATA && errno != ENOTSUP) return false;
  return fchmod(fd, like.st.st_mode & 07777) == 0;
}

mode_t WithoutUmask(mode_t mode) {
  mode_t mask = umask(0);
  umask(mask);
  return mode & ~mask;
}

// Creates and locks a temporary file in `dir`, shaped like `like` when it
// exists. Returns the descriptor with `name` set, or -1.
int CreateTemporary(const std::string& dir, const WriteTarget& like, mode_t newMode,
                    std::string* name) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    *name = dir + TEMPORARY_PREFIX + "XXXXXX";
    int fd = mkostemp(name->data(), O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    // Another run's cleanup may have taken the file before it was locked.
    if (flock(fd, LOCK_EX) != 0 || fstat(fd, &st) != 0 || st.st_nlink == 0) {
      close(fd);
      continue;
    }
    bool shaped = like.exists ? TakeOverIdentity(fd, like) : fchmod(fd, WithoutUmask(newMode)) == 0;
    if (shaped) return fd;
    unlink(name->c_str());
    close(fd);
    return -1;
  }
  return -1;
}

// --- the journal of an append ---

std::string JournalPathFor(const WriteTarget& target) {
  char name[96];
  snprintf(name, sizeof name, "%s%llx-%llx", JOURNAL_PREFIX,
           static_cast<unsigned long long>(target.st.st_dev),
           static_cast<unsigned long long>(target.st.st_ino));
  return DirectoryOf(target.path) + name;
}

// Takes back the part an earlier append left when it was killed: only while
// the file is still the one the journal names and not longer than planned.
// out->target.st follows the file's new length.
void RecoverTornAppend(int fd, OutputFile* out) {
  std::string journal = JournalPathFor(out->target);
  int jfd = open(journal.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (jfd < 0) return;
  char text[256] = {};
  ssize_t got = read(jfd, text, sizeof text - 1);
  close(jfd);
  unsigned long long dev = 0, ino = 0;
  long long oldLength = -1, plannedEnd = -1;
  struct stat st;
  bool parsed =
      got > 0 && sscanf(text, "%llx %llx %lld %lld", &dev, &ino, &oldLength, &plannedEnd) == 4;
  if (!parsed || fstat(fd, &st) != 0 || st.st_dev != dev || st.st_ino != ino) {
    out->notice = "Datei " + out->target.path +
                  ": Journal eines abgebrochenen Laufs passt nicht zur Datei, nicht gekuerzt\n";
  } else if (st.st_size > plannedEnd || st.st_size < oldLength) {
    out->notice = "Datei " + out->target.path +
                  ": Laenge passt nicht zum Journal eines abgebrochenen Laufs, nicht gekuerzt\n";
  } else if (ftruncate(fd, oldLength) != 0 || fsync(fd) != 0) {
    return;  // keep the journal: the next run tries again
  } else {
    out->target.st.st_size = oldLength;
  }
  unlink(journal.c_str());
}

// Records durably where this append starts and ends. Without a writable
// directory there is no journal, and the append goes on without one.
void WriteJournal(OutputFile* out, off_t plannedEnd) {
  std::string journal = JournalPathFor(out->target);
  int jfd = open(journal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (jfd < 0) return;
  char text[128];
  int length =
      snprintf(text, sizeof text, "%llx %llx %lld %lld\n",
               static_cast<unsigned long long>(out->target.st.st_dev),
               static_cast<unsigned long long>(out->target.st.st_ino),
               static_cast<long long>(out->startLength), static_cast<long long>(plannedEnd));
  bool ok = WriteAll(jfd, text, static_cast<size_t>(length)) == 0 && fsync(jfd) == 0;
  close(jfd);
  if (!ok) {
    unlink(journal.c_str());
    return;
  }
  SyncDirectoryOf(journal);
  out->journal = journal;
}

// --- the in-place way ---

// Reserves room for `length` bytes before one old byte is overwritten. Where
// the file system cannot reserve, the file-size limit and the free space are
// checked instead. On failure the file is as it was.
bool ReserveInPlace(int fd, off_t oldSize, off_t length) {
  int rc = posix_fallocate(fd, 0, length);
  if (rc == 0) return true;
  struct stat st;
  if (fstat(fd, &st) == 0 && st.st_size != oldSize) (void)!ftruncate(fd, oldSize);
  if (rc != EOPNOTSUPP && rc != ENOSYS && rc != EBADF && rc != EINVAL) return false;
  struct rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      static_cast<rlim_t>(length) > limit.rlim_cur) {
    return false;
  }
  struct statvfs fs;
  if (length > oldSize && fstatvfs(fd, &fs) == 0 &&
      static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize <
          static_cast<unsigned long long>(length - oldSize)) {
    return false;
  }
  return true;
}

int BeginRename(OutputFile* out, mode_t newMode) {
  std::string dir = DirectoryOf(out->target.path);
  int fd = CreateTemporary(dir, out->target, newMode, &out->temporary);
  if (fd < 0) return OUTPUT_CANNOT_OPEN;
  out->way = WAY_RENAME;
  out->fd = fd;
  SetPending(out);
  return 0;
}

// Opens an existing regular file and locks it; a file renamed over while
// this run waited is opened again (each round means another run finished).
int OpenAndLock(const char* path, int flags, int kinds, WriteTarget* target) {
  for (int round = 0; round < 10000; ++round) {
    int fd = OpenForWriting(path, flags, kinds, target);
    if (fd < 0) return -1;
    if (!S_ISREG(target->st.st_mode)) return fd;
    if (flock(fd, LOCK_EX) == 0 && StillNamed(fd, target->path)) {
      fstat(fd, &target->st);
      return fd;
    }
    close(fd);
  }
  return -1;
}

}  // namespace

int BeginReplace(OutputFile* out, const char* path, off_t length, int ways, mode_t newMode) {
  *out = OutputFile();
  out->requested = path;
  if (FindWriteTarget(path, &out->target) != 0) return OUTPUT_CANNOT_OPEN;
  if (!out->target.exists) {
    if ((ways & WAY_RENAME) == 0) return OUTPUT_CANNOT_OPEN;
    RemoveAbandonedTemporaries(out->target.path);
    return BeginRename(out, newMode);
  }
  int kinds = (ways & WAY_STRAIGHT) != 0 ? OPEN_STREAMS_TOO : OPEN_REGULAR_ONLY;
  int fd = OpenAndLock(path, O_WRONLY, kinds, &out->target);
  if (fd < 0) return OUTPUT_CANNOT_OPEN;
  if (!S_ISREG(out->target.st.st_mode)) {
    out->way = WAY_STRAIGHT;
    out->fd = fd;
    return 0;
  }
  RecoverTornAppend(fd, out);
  RemoveAbandonedTemporaries(out->target.path);
  if ((ways & WAY_RENAME) != 0 && out->target.st.st_nlink == 1 && BeginRename(out, newMode) == 0) {
    out->targetFd = fd;
    return 0;
  }
  if ((ways & WAY_IN_PLACE) == 0) {
    close(fd);
    return OUTPUT_CANNOT_OPEN;
  }
  if (!ReserveInPlace(fd, out->target.st.st_size, length)) {
    close(fd);
    return OUTPUT_CANNOT_WRITE;
  }
  out->way = WAY_IN_PLACE;
  out->fd = fd;
  SetPending(out);
  return 0;
}

int BeginAppend(OutputFile* out, const char* path, off_t length) {
  *out = OutputFile();
  int fd = OpenAndLock(path, O_WRONLY | O_APPEND, OPEN_STREAMS_TOO, &out->target);
  if (fd < 0) return OUTPUT_CANNOT_OPEN;
  out->fd = fd;
  if (!S_ISREG(out->target.st.st_mode)) {
    out->way = WAY_STRAIGHT;
    return 0;
  }
  out->way = WAY_APPEND;
  RecoverTornAppend(fd, out);
  out->startLength = out->target.st.st_size;
  WriteJournal(out, out->startLength + length);
  SetPending(out);
  return 0;
}

int WriteOutput(OutputFile* out, const char* data, size_t length) {
  out->touched = true;
  if (out->way == WAY_IN_PLACE) pending.cutTo = out->written;
  if (WriteAll(out->fd, data, length) != 0) return -1;
  out->written += static_cast<off_t>(length);
  if (out->way == WAY_IN_PLACE) pending.cutTo = out->written;
  if (out->way != WAY_STRAIGHT) StartWriteback(out, length);
  return 0;
}

int FinishOutput(OutputFile* out) {
  bool ok = true;
  switch (out->way) {
    case WAY_RENAME: {
      // The temporary stays open, and so locked, until it is renamed: a
      // lock released earlier would let another run's cleanup take it.
      if (fsync(out->fd) != 0) {
        ok = false;
        break;
      }
      DirectoryLock lock;
      bool wasNew = out->targetFd < 0;
      // A new name is looked up again under the directory lock: a run that
      // created it meanwhile under another spelling decides the name.
      if (wasNew) {
        LockDirectoryOf(out->target.path, &lock);
        WriteTarget now;
        if (FindWriteTarget(out->requested.c_str(), &now) == 0) out->target.path = now.path;
      }
      ok = rename(out->temporary.c_str(), out->target.path.c_str()) == 0;
      if (wasNew) UnlockDirectory(&lock);
      if (ok) {
        pendingActive = 0;
        SyncDirectoryOf(out->target.path);
        close(out->fd);
        if (out->targetFd >= 0) close(out->targetFd);
        out->fd = out->targetFd = -1;
        return 0;
      }
      break;
    }
    case WAY_IN_PLACE:
      ok = ftruncate(out->fd, out->written) == 0 && fsync(out->fd) == 0;
      break;
    case WAY_APPEND:
      ok = fsync(out->fd) == 0;
      if (ok) {
        pendingActive = 0;
        if (!out->journal.empty()) unlink(out->journal.c_str());
        out->journal.clear();
      }
      break;
    default:
      break;
  }
  if (!ok) {
    AbandonOutput(out);
    return -1;
  }
  pendingActive = 0;
  int closed = close(out->fd);
  out->fd = -1;
  return closed == 0 || out->way != WAY_STRAIGHT ? 0 : -1;
}

void AbandonOutput(OutputFile* out) {
  pendingActive = 0;
  switch (out->way) {
    case WAY_RENAME:
      unlink(out->temporary.c_str());
      break;
    case WAY_IN_PLACE:
      // Nothing written: the reservation is all that changed, and it keeps
      // the old bytes. Otherwise the file ends at the last whole line.
      (void)!ftruncate(out->fd, out->touched ? out->written : out->target.st.st_size);
      break;
    case WAY_APPEND:
      if (ftruncate(out->fd, out->startLength) == 0 && !out->journal.empty()) {
        unlink(out->journal.c_str());
      }
      break;
    default:
      break;
  }
  if (out->fd >= 0) close(out->fd);
  if (out->targetFd >= 0) close(out->targetFd);
  out->fd = out->targetFd = -1;
}

namespace {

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
  return target.st.st_nlink == 1 && dirWritable && ownable ? WAY_RENAME : WAY_IN_PLACE;
}

void UndoPendingOutput() {
  if (!pendingActive) return;
  pendingActive = 0;
  switch (pending.way) {
    case WAY_RENAME:
      if (pending.temporary[0] != '\0') unlink(pending.temporary);
      break;
    case WAY_IN_PLACE:
      (void)!ftruncate(pending.fd, pending.cutTo);
      break;
    case WAY_APPEND:
      if (ftruncate(pending.fd, pending.cutTo) == 0 && pending.journal[0] != '\0') {
        unlink(pending.journal);
      }
      break;
    default:
      break;
  }
}
