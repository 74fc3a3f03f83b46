#include "common/paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>

#include "common/file_trust.h"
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

bool OutOfResources(int error) {
  return error == EMFILE || error == ENFILE || error == ENOMEM;
}

// True for an entry that another account may have planted in `dir` to be
// taken for a name spelled in another case.
bool Planted(const std::string& dir, const struct stat& dirStat, const char* name) {
  struct stat st;
  return lstat((dir + name).c_str(), &st) != 0 || PlantedByAnotherAccount(st, dirStat);
}

// The entry of `dir` that equals `name` ignoring ASCII case, first in byte order,
// or an empty text when none does: of the entries another account may have
// planted in a shared directory, `planted` says whether to take only those
// or none of them. A directory that cannot be read for want of resources is
// reported in *error.
std::string FindEntryIgnoringCase(const std::string& dir, const std::string& name, bool planted,
                                  int* error) {
  const char* opened = dir.empty() ? "." : dir.c_str();
  struct stat dirStat;
  DIR* d = stat(opened, &dirStat) == 0 ? opendir(opened) : nullptr;
  if (d == nullptr) {
    if (error != nullptr && OutOfResources(errno)) *error = errno;
    return std::string();
  }
  bool shared = (dirStat.st_mode & S_ISVTX) != 0;
  std::string best;
  while (struct dirent* e = readdir(d)) {
    if (!SameIgnoringAsciiCase(e->d_name, name.c_str())) continue;
    if (!best.empty() && std::string(e->d_name) >= best) continue;
    if (planted != (shared && Planted(dir, dirStat, e->d_name))) continue;
    best = e->d_name;
  }
  closedir(d);
  return best;
}

}  // namespace

bool PlantedInAnotherCase(const std::string& path) {
  std::string dir = DirectoryOf(path);
  return !FindEntryIgnoringCase(dir, path.substr(dir.size()), true, nullptr).empty();
}

std::string MapPath(const char* path, int* error) {
  std::string given(path);
  for (char& c : given) {
    if (c == '\\') c = '/';
  }
  if (given.empty() || Exists(given)) return given;

  std::string result;
  size_t start = 0;
  if (given[0] == '/') {
    result = "/";
    start = 1;
  }
  bool resolving = true;  // once a component is missing, nothing below it exists
  while (start <= given.size()) {
    size_t slash = given.find('/', start);
    size_t end = slash == std::string::npos ? given.size() : slash;
    std::string component = given.substr(start, end - start);
    std::string dir = result;
    bool special = component.empty() || component == "." || component == "..";
    if (resolving && !special && !Exists(dir + component)) {
      std::string match = FindEntryIgnoringCase(dir, component, false, error);
      if (match.empty()) {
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
