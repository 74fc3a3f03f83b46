/*
 * Answers the check's questions on Linux for the effective user id. Read, write and create rights
 * come from access(). Sticky-directory and same-file-system answers come from stat and lstat.
 * Write refusals are fixed texts chosen by the errno and by how the entry and its directory are
 * owned. No function keeps state, so they may be called in any order. Because the judgement is for
 * geteuid(), running as root is reported as a warning.
 */
#include "run/check_system.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>

#include "common/file_trust.h"
#include "common/paths.h"
#include "config/credential.h"

namespace {

// Falls back to the numeric id when there is no passwd entry, so an unknown uid 1234 is named
// "1234".
std::string AccountName(uid_t uid) {
  struct passwd* pw = getpwuid(uid);
  return pw != nullptr ? pw->pw_name : std::to_string(uid);
}

}  // namespace

int AccountFinding(std::string* detail) {
  // Root is flagged rather than judged, because root passes nearly every permission check and its
  // result says nothing of the export tool's account.
  if (geteuid() == 0) {
    *detail =
        "running as root: permissions are judged for root; run the check as the account that "
        "runs the export tool: runuser -u ACCOUNT -- quelmardostine-check ...";
    return CHECK_WARN;
  }
  *detail = "judging permissions for " + AccountName(geteuid());
  return CHECK_OK;
}

bool MayAccess(const std::string& path, int what, int* error) {
  // Creating a name in a directory needs both write and search, hence W_OK|X_OK. For example,
  // MAY_READ|MAY_CREATE_IN asks R_OK|W_OK|X_OK. A `what` of 0 asks only whether the path exists.
  int mode = ((what & MAY_READ) != 0 ? R_OK : 0) | ((what & MAY_WRITE) != 0 ? W_OK : 0) |
             ((what & MAY_CREATE_IN) != 0 ? W_OK | X_OK : 0);
  if (access(path.c_str(), mode) == 0) return true;
  *error = errno;
  return false;
}

std::string MoveRuleRefusal(const std::string& path, const std::string& dir) {
  struct stat dirSt, st;
  // A directory that cannot be stat'ed yields no refusal, so no claim is made that cannot be
  // backed.
  if (stat(dir.c_str(), &dirSt) != 0) return "";
  uid_t me = geteuid();
  // Only a sticky directory restricts a writer, and neither root nor the directory's owner is
  // bound by that rule.
  if ((dirSt.st_mode & S_ISVTX) == 0 || me == 0 || dirSt.st_uid == me) return "";
  // lstat judges a symbolic link by its own owner; a missing entry gives no refusal.
  if (lstat(path.c_str(), &st) != 0 || st.st_uid == me) return "";
  return "directory " + dir + " is sticky and " + path + " belongs to another account";
}

bool OnOneFileSystem(const std::string& a, const std::string& b) {
  struct stat aSt, bSt;
  if (stat(a.c_str(), &aSt) != 0 || stat(b.c_str(), &bSt) != 0) return true;
  return aSt.st_dev == bSt.st_dev;
}

std::string WriteTargetRefusal(const std::string& path, int error) {
  if (error == ELOOP) return " leads through more than 40 symbolic links";
  struct stat entry, dir;
  // Reasons are tried in order: an entry (not a link) another account planted, then a case-variant
  // spelling, then the general link-or-foreign-file text.
  if (lstat(path.c_str(), &entry) == 0 && !S_ISLNK(entry.st_mode) &&
      stat(DirectoryToOpen(path).c_str(), &dir) == 0 && PlantedByAnotherAccount(entry, dir)) {
    return " belongs to another account in a shared sticky directory, so the export tool will "
           "not write it";
  }
  if (PlantedInAnotherCase(path)) {
    return " is spelled in another case by another account's file in a shared sticky directory, "
           "which the export tool will not write";
  }
  return " leads through a symbolic link that the export tool will not follow, or to a file it "
         "will not write (another account's)";
}

// Every error gets the same text here.
std::string UnopenableTargetText(int) {
  return "cannot be opened (empty, a symbolic link of another account, or another account's file "
         "in a shared sticky directory)";
}

// A named pipe hands the rows to whoever reads it: any account that may open
// it for reading can take them.
std::vector<std::string> PipeReaders(const WriteTarget& pipe) {
  std::vector<std::string> who;
  // The owner is listed only when it is not this account; other readers follow from
  // CredentialFileReaders for the pipe's path and stat.
  if (pipe.st.st_uid != geteuid()) who.push_back("its owner " + AccountName(pipe.st.st_uid));
  for (const CredentialReader& reader : CredentialFileReaders(pipe.path, pipe.st)) {
    who.push_back(reader.who);
  }
  return who;
}
