#include "output/open_for_writing.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

#include "common/file_trust.h"
#include "common/paths.h"
#include "output/directory_lock.h"
#include "output/lock_wait.h"

namespace {

constexpr int kMaxLinks = 40;
constexpr int kPipeWaitMillis = 5000;

// Follows the symbolic links anywhere in `path` that may be trusted, into
// *resolved; a link of another account refuses the whole path (EACCES).
int ResolveTrustedLinks(const std::string& path, int depth, std::string* resolved) {
  size_t start = path[0] == '/' ? 1 : 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    size_t end = slash == std::string::npos ? path.size() : slash;
    std::string walked = path.substr(0, end);
    struct stat st;
    if (end == start || lstat(walked.c_str(), &st) != 0) {
      if (slash == std::string::npos) break;
      start = slash + 1;
      continue;  // an empty component, or nothing there: the rest is as written
    }
    if (S_ISLNK(st.st_mode)) {
      struct stat dir;
      if (stat(DirectoryToOpen(walked).c_str(), &dir) != 0 || !LinkIsTrusted(st, dir)) {
        errno = EACCES;
        return -1;
      }
      char buffer[PATH_MAX];
      ssize_t length = readlink(walked.c_str(), buffer, sizeof buffer);
      if (length <= 0 || length >= static_cast<ssize_t>(sizeof buffer) || depth >= kMaxLinks) {
        errno = ELOOP;
        return -1;
      }
      std::string destination(buffer, static_cast<size_t>(length));
      std::string next = destination[0] == '/' ? destination : DirectoryOf(walked) + destination;
      return ResolveTrustedLinks(next + path.substr(end), depth + 1, resolved);
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  *resolved = path;
  return 0;
}

bool IsStream(mode_t mode) {
  return S_ISFIFO(mode) || S_ISCHR(mode);
}

bool KindAccepted(mode_t mode, int kinds) {
  return S_ISREG(mode) || (kinds == OPEN_STREAMS_TOO && IsStream(mode));
}

// A named pipe opened for writing fails with ENXIO until a reader comes.
int OpenPipe(const std::string& path, int flags) {
  for (int waited = 0;; waited += 20) {
    int fd = open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0 || errno != ENXIO || waited >= kPipeWaitMillis) return fd;
    SleepMillis(20);
  }
}

int FinishOpen(int fd, int kinds, WriteTarget* target) {
  if (fd < 0) return -1;
  if (fstat(fd, &target->st) != 0 || !KindAccepted(target->st.st_mode, kinds)) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  target->exists = true;
  // A pipe's reader may stop reading: its writes wait in WriteAll, bounded.
  if (!S_ISFIFO(target->st.st_mode)) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

int WriteOnly(int flags) {
  return (flags & ~O_ACCMODE) | O_WRONLY;
}

int OpenExisting(int flags, int kinds, WriteTarget* target) {
  if (!KindAccepted(target->st.st_mode, kinds)) {
    errno = EINVAL;
    return -1;
  }
  // A stream is only written: a pipe opened for reading too would not wait
  // for its reader.
  if (IsStream(target->st.st_mode)) flags = WriteOnly(flags);
  int fd = S_ISFIFO(target->st.st_mode)
               ? OpenPipe(target->path, flags)
               : open(target->path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0 && errno == EACCES && (flags & O_ACCMODE) == O_RDWR) {
    fd = open(target->path.c_str(), WriteOnly(flags) | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  }
  return FinishOpen(fd, kinds, target);
}

// Looks the name up again under the directory lock and creates it only when
// it is still missing; EEXIST tells the caller to open what is there now.
// O_EXCL also keeps a link placed at the name meanwhile from being followed.
int CreateNew(const char* path, int flags, int kinds, WriteTarget* target) {
  DirectoryLock lock;
  if (LockDirectoryOf(target->path, &lock) != 0) return -1;
  int fd = -1;
  if (FindWriteTarget(path, target) != 0) {
    if (!OutOfDescriptors(errno)) errno = EACCES;
  } else if (target->exists) {
    errno = EEXIST;
  } else {
    fd = FinishOpen(open(target->path.c_str(), flags | O_CREAT | O_EXCL | O_CLOEXEC, 0666), kinds,
                    target);
  }
  int saved = errno;
  UnlockDirectory(&lock);
  errno = saved;
  return fd;
}

// Waits at most `millis` for room in the pipe `fd`. Returns 1 when there is
// room (or an error a write will tell), 0 when the wait ran out.
int WaitUntilWritable(int fd, long millis) {
  struct pollfd waited = {fd, POLLOUT, 0};
  struct timespec step = {millis / 1000, (millis % 1000) * 1000000L};
  int ready = ppoll(&waited, 1, &step, nullptr);
  return ready == 0 ? 0 : 1;
}

}  // namespace

bool OutOfDescriptors(int error) {
  return error == EMFILE || error == ENFILE;
}

int FindWriteTarget(const char* path, WriteTarget* target) {
  target->exists = false;
  if (path[0] == '\0') {
    errno = ENOENT;
    return -1;
  }
  int mapError = 0;
  std::string current = MapPath(path, &mapError);
  if (mapError != 0) {
    errno = mapError;
    return -1;
  }
  if (ResolveTrustedLinks(current, 0, &target->path) != 0) return -1;
  struct stat st, dir;
  if (lstat(target->path.c_str(), &st) != 0) {
    // Where the name is another account's file in another spelling, that
    // file is what the name means, and it is not written.
    if (PlantedInAnotherCase(target->path)) {
      errno = EACCES;
      return -1;
    }
    return 0;
  }
  // A file another account placed in a shared directory is not written: it
  // would keep its owner, who could read every export.
  if (stat(DirectoryToOpen(target->path).c_str(), &dir) == 0 && PlantedByAnotherAccount(st, dir)) {
    errno = EACCES;
    return -1;
  }
  target->st = st;
  target->exists = true;
  return 0;
}

int OpenForWriting(const char* path, int flags, int kinds, WriteTarget* target) {
  if (FindWriteTarget(path, target) != 0) return -1;
  // A file that vanishes or appears between the lookup and the open is
  // looked up again; a few rounds settle any real race.
  for (int round = 0; round < 8; ++round) {
    int fd =
        target->exists ? OpenExisting(flags, kinds, target) : CreateNew(path, flags, kinds, target);
    if (fd >= 0) return fd;
    if (errno != ENOENT && errno != EEXIST) return -1;
    if (FindWriteTarget(path, target) != 0) return -1;
  }
  return -1;
}

bool StillNamed(int fd, const std::string& path) {
  struct stat open, named;
  return fstat(fd, &open) == 0 && lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

int WriteAll(int fd, const char* data, size_t length) {
  constexpr long kStepMillis = 100;
  long stalled = 0;  // since the reader last took a byte
  while (length > 0) {
    ssize_t written = write(fd, data, length);
    if (written < 0 && errno == EAGAIN) {
      if (stalled >= PIPE_STALL_MILLIS) {
        errno = ETIMEDOUT;
        return -1;
      }
      if (WaitUntilWritable(fd, kStepMillis) == 0) stalled += kStepMillis;
      continue;
    }
    if (written < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    stalled = 0;
    data += written;
    length -= static_cast<size_t>(written);
  }
  return 0;
}

int SyncDirectoryOf(const std::string& path) {
  int fd = open(DirectoryToOpen(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  int synced = fsync(fd);
  close(fd);
  return synced;
}

int FileLength(int fd, int64_t* length) {
  struct stat st;
  if (fstat(fd, &st) != 0) return -1;
  *length = st.st_size;
  return 0;
}

int SyncFile(int fd) {
  return fsync(fd);
}

int CutFile(int fd, int64_t length) {
  return ftruncate(fd, length);
}

bool OpenedForReading(int fd) {
  return (fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDWR;
}

bool TryLockFile(int fd) {
  return flock(fd, LOCK_EX | LOCK_NB) == 0;
}

int CloseFile(int fd) {
  return close(fd);
}

int RemoveFile(const std::string& path) {
  return unlink(path.c_str());
}

int RenameOver(const std::string& from, const std::string& to) {
  return rename(from.c_str(), to.c_str());
}

int64_t ReadAt(int fd, char* buffer, size_t length, int64_t offset) {
  for (;;) {
    ssize_t got = pread(fd, buffer, length, offset);
    if (got >= 0 || errno != EINTR) return got;
  }
}
