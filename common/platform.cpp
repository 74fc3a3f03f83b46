/*
 * A Linux file layer for the Windows installation's conventions. Every open, rename and delete
 * first goes through MapPath, which swaps backslashes and resolves each missing component
 * case-insensitively against its directory. Text reading turns CR LF into LF and stops at 0x1A,
 * and text writing expands LF to CR LF. The remaining helpers wrap rename, stat and write, and the
 * rename fails when the target exists.
 */
#include "common/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <stdio.h>
#include <sys/stat.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <unistd.h>

#include <cstdlib>
#include <algorithm>
#include <cstdint>
#include <atomic>
#include <chrono>
#include <new>
#include <thread>

#include "common/status.h"
#include "common/text.h"

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool SameIgnoringAsciiCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (FoldByte(static_cast<unsigned char>(*a)) != FoldByte(static_cast<unsigned char>(*b))) {
      return false;
    }
  }
  return *a == *b;
}

// The entry of `dir` that equals `name` ignoring ASCII case, first in byte order,
// or an empty text when none does.
std::string FindEntryIgnoringCase(const std::string& dir, const std::string& name) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return std::string();
  std::string best;
  while (struct dirent* e = readdir(d)) {
    if (!SameIgnoringAsciiCase(e->d_name, name.c_str())) continue;
    // Ties are broken by byte order, so the result does not depend on readdir's order: with "FOO"
    // and "foo" both present, "FOO" wins.
    if (best.empty() || std::string(e->d_name) < best) best = e->d_name;
  }
  closedir(d);
  return best;
}

}  // namespace

std::string MapPath(const char* path) {
  std::string given(path);
  for (char& c : given) {
    if (c == '\\') c = '/';
  }
  // A path that exists as spelled is returned without scanning any directory.
  if (given.empty() || Exists(given)) return given;

  std::string result;
  size_t start = 0;
  if (given[0] == '/') {
    result = "/";
    start = 1;
  }
  bool resolving = true;  // once a component is missing, nothing below it exists
  // The <= lets a trailing '/' produce a final empty component, so "a/" stays "a/".
  while (start <= given.size()) {
    size_t slash = given.find('/', start);
    size_t end = slash == std::string::npos ? given.size() : slash;
    std::string component = given.substr(start, end - start);
    std::string dir = result;
    // Empty components from "//", as well as "." and "..", are never looked up, so "..//x" keeps
    // its shape.
    bool special = component.empty() || component == "." || component == "..";
    if (resolving && !special && !Exists(dir + component)) {
      std::string match = FindEntryIgnoringCase(dir, component);
      if (match.empty()) {
        // After the first unmatched component, later ones are not searched, since a missing
        // directory holds nothing.
        resolving = false;
      } else {
        component = match;
      }
    }
    result += component;
    if (slash == std::string::npos) break;
    result += '/';
    start = slash + 1;
  }
  return result;
}

FILE* OpenFile(const char* path, const char* mode) { return fopen(MapPath(path).c_str(), mode); }

bool OpenTextFile(TextFile* text, const char* path) {
  text->file = OpenFile(path, "rb");
  text->ended = false;
  return text->file != nullptr;
}

bool ReadTextLine(TextFile* text, std::string* piece, size_t maxChars) {
  piece->clear();
  if (text->file == nullptr || text->ended) return false;
  size_t read = 0;
  while (read < maxChars) {
    int c = getc_unlocked(text->file);
    // Once 0x1A or end of file is seen, `ended` keeps later calls from reading past it.
    if (c == EOF || c == 0x1A) {
      text->ended = true;
      break;
    }
    if (c == '\r') {
      // A lone CR is kept as a CR and the byte after it is pushed back, while a CR at the very end
      // of the file stays as it is.
      int next = getc_unlocked(text->file);
      if (next == '\n') {
        c = '\n';
      } else if (next != EOF) {
        ungetc(next, text->file);
      }
    }
    piece->push_back(static_cast<char>(c));
    ++read;
    if (c == '\n') break;
  }
  // A text ends at its first zero byte; the bytes after it were read (they
  // count towards the piece) but are not part of the line.
  size_t zero = piece->find('\0');
  if (zero != std::string::npos) piece->resize(zero);
  // This is true whenever bytes were consumed, even when the cut at a zero byte leaves `piece`
  // empty.
  return read > 0;
}

void CloseTextFile(TextFile* text) {
  if (text->file != nullptr) fclose(text->file);
  text->file = nullptr;
}

int WriteText(FILE* file, const char* data, size_t length) {
  size_t begin = 0;
  for (size_t i = 0; i < length; ++i) {
    if (data[i] != '\n') continue;
    // For example, "a\nb" is written as "a", then "\r\n", then the tail "b" after the loop.
    if (fwrite(data + begin, 1, i - begin, file) != i - begin) return -1;
    if (fwrite("\r\n", 1, 2, file) != 2) return -1;
    begin = i + 1;
  }
  if (fwrite(data + begin, 1, length - begin, file) != length - begin) return -1;
  // ferror also reports an error the stream recorded earlier, even when these writes succeeded.
  return ferror(file) ? -1 : 0;
}

long long FileSizeOf(FILE* file) {
  struct stat st;
  if (fstat(fileno(file), &st) != 0) return -1;
  return st.st_size;
}

int RenameFile(const char* from, const char* to) {
  std::string source = MapPath(from);
  std::string destination = MapPath(to);
  // RENAME_NOREPLACE makes the existence check and the rename a single atomic step.
  if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) {
    return 0;
  }
  // NFS, CIFS and many FUSE file systems refuse the flag: a plain rename
  // after checking that the target is absent does what the caller needs.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
  struct stat st;
  // An lstat failure other than ENOENT also refuses, so a target whose state is unknown is never
  // replaced.
  if (lstat(destination.c_str(), &st) == 0 || errno != ENOENT) return -1;
  return rename(source.c_str(), destination.c_str()) == 0 ? 0 : -1;
}

int DeleteFile(const char* path) { return remove(MapPath(path).c_str()) == 0 ? 0 : -1; }

int OpenDescriptor(const char* path, int flags, int mode) {
  // O_CLOEXEC is always added, so descriptors do not pass into started programs.
  return open(MapPath(path).c_str(), flags | O_CLOEXEC, mode);
}

int WriteAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t written = write(fd, data, length);
    if (written < 0) {
      // A write interrupted by a signal is retried, and a short write advances the pointer and
      // loops for the rest.
      if (errno == EINTR) continue;
      return -1;
    }
    data += written;
    length -= static_cast<size_t>(written);
  }
  return 0;
}

