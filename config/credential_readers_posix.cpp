/*
 * Works out who besides its owner may read a file on Linux. CredentialFileReaders fetches the raw
 * access ACL attribute and passes it, with the mode and owner, to CredentialReadersOf. That
 * function parses the bytes with ParseAcl, applies the mask and lists named users, the owning
 * group and named groups in that order. Bytes that do not parse count as no ACL, leaving the mode
 * bits to decide.
 */
#include "config/credential_readers_posix.h"

#include <grp.h>
#include <pwd.h>
#include <sys/xattr.h>

#include <cstdio>

namespace {

// The access ACL as the kernel keeps it in an extended attribute, in little-
// endian byte order whatever the machine's.
constexpr char kAclAttribute[] = "system.posix_acl_access";
// Any other version makes ParseAcl fail.
constexpr uint32_t kAclVersion = 2;
constexpr uint16_t kAclNamedUser = 0x02;
constexpr uint16_t kAclOwningGroup = 0x04;
constexpr uint16_t kAclNamedGroup = 0x08;
constexpr uint16_t kAclMask = 0x10;
constexpr uint16_t kAclRead = 0x04;

struct AclEntry {
  uint16_t tag;
  uint16_t perm;
  uint32_t id;
};

// Works from the highest byte down so that bytes[at] lands lowest: 0x02 0x00 0x00 0x00 gives 2.
uint32_t LittleEndian(const std::string& bytes, size_t at, int size) {
  uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) {
    value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
  }
  return value;
}

// A 4-byte header holding the version, then 8 bytes per entry: tag, perm, id.
bool ParseAcl(const std::string& bytes, std::vector<AclEntry>* entries) {
  // Example: 20 bytes is the header plus two entries; 24 bytes fails, because 20 is not a multiple
  // of 8.
  if (bytes.size() < 4 || (bytes.size() - 4) % 8 != 0) return false;
  if (LittleEndian(bytes, 0, 4) != kAclVersion) return false;
  for (size_t at = 4; at < bytes.size(); at += 8) {
    entries->push_back({static_cast<uint16_t>(LittleEndian(bytes, at, 2)),
                        static_cast<uint16_t>(LittleEndian(bytes, at + 2, 2)),
                        LittleEndian(bytes, at + 4, 4)});
  }
  return true;
}

std::string UserName(uint32_t uid) {
  struct passwd* pw = getpwuid(uid);
  // A number with no matching entry is shown as the number itself, e.g. 'u:4242' in the remedy.
  return pw != nullptr ? pw->pw_name : std::to_string(uid);
}

std::string GroupName(uint32_t gid) {
  struct group* gr = getgrgid(gid);
  return gr != nullptr ? gr->gr_name : std::to_string(gid);
}

// What the owning group may do: with a mask, the group bits of the mode are
// the mask, and the group's own entry, masked, is what counts.
unsigned int OwningGroupPerm(unsigned int mode, const std::vector<AclEntry>& entries,
                             unsigned int mask) {
  // Without a mask entry the mode's group bits are the group's permission: mode 0640 gives 4.
  bool masked = false;
  for (const AclEntry& e : entries) masked = masked || e.tag == kAclMask;
  if (!masked) return (mode >> 3) & 07;
  for (const AclEntry& e : entries) {
    // With a mask, the group's own entry is cut down by it: perm 4 under mask 2 gives 0.
    if (e.tag == kAclOwningGroup) return e.perm & mask;
  }
  return 0;
}

}  // namespace

std::vector<CredentialReader> CredentialReadersOf(unsigned int mode, unsigned int owner,
                                                  const std::string& acl) {
  // If every account may read the file, one reader is returned at once; narrower readers would add
  // nothing.
  if ((mode & 0004) != 0) return {{CREDENTIAL_WORLD_READABLE, "every account", "chmod o-r"}};
  std::vector<AclEntry> entries;
  if (!ParseAcl(acl, &entries)) entries.clear();
  // 07 stands when there is no mask entry, so named entries count unmasked.
  unsigned int mask = 07;
  for (const AclEntry& e : entries) {
    if (e.tag == kAclMask) mask = e.perm;
  }
  std::vector<CredentialReader> readers;
  for (const AclEntry& e : entries) {
    // The owner's own named entry is skipped, and the read bit must survive the mask.
    if (e.tag != kAclNamedUser || e.id == owner || (e.perm & mask & kAclRead) == 0) continue;
    std::string name = UserName(e.id);
    readers.push_back(
        {CREDENTIAL_WORLD_READABLE, "user " + name + " through its ACL", "setfacl -x u:" + name});
  }
  if ((OwningGroupPerm(mode, entries, mask) & kAclRead) != 0) {
    readers.push_back({CREDENTIAL_GROUP_READABLE, "its group", "chmod g-r"});
  }
  for (const AclEntry& e : entries) {
    if (e.tag != kAclNamedGroup || (e.perm & mask & kAclRead) == 0) continue;
    std::string name = GroupName(e.id);
    readers.push_back(
        {CREDENTIAL_GROUP_READABLE, "group " + name + " through its ACL", "setfacl -x g:" + name});
  }
  return readers;
}

std::vector<CredentialReader> CredentialFileReaders(const std::string& path,
                                                    const struct stat& st) {
  std::string acl;
  // The ACL may change between asking its size and reading it; a few rounds
  // settle that.
  for (int round = 0; round < 4; ++round) {
    ssize_t size = getxattr(path.c_str(), kAclAttribute, nullptr, 0);
    // A failure, including a file with no such attribute, or a size of 0 leaves acl empty, so the
    // mode alone decides.
    if (size <= 0) break;
    acl.resize(static_cast<size_t>(size));
    size = getxattr(path.c_str(), kAclAttribute, acl.data(), acl.size());
    // If the second call fails, e.g. because the ACL grew past the size asked, the loop goes round
    // again; after four failed rounds acl is empty.
    if (size >= 0) {
      acl.resize(static_cast<size_t>(size));
      break;
    }
    acl.clear();
  }
  return CredentialReadersOf(st.st_mode, st.st_uid, acl);
}

std::string CredentialPermissionsText(const struct stat& st) {
  char text[16];
  // Keeps the permission, setuid, setgid and sticky bits; mode 0600 prints as 'mode 0600'.
  snprintf(text, sizeof text, "mode %04o", static_cast<unsigned>(st.st_mode & 07777));
  return text;
}

const CredentialWording& CredentialFileWording() {
  static const CredentialWording wording = {
      "its owner, group and mode",
      "A new file gets mode\n"
      "0600; an existing one keeps its owner, group and mode, or is left as it is (exit 2).\n",
      "Lists who besides the owner may read FILE (its mode bits and ACL entries after the\n"
      "mask), then problems of its records with their line numbers; exit 0 when clean, 1 when\n"
      "problems were found. A file its group or a named group may read is only a warning,\n"
      "and so is a value longer than a record holds (more than %zu hex digits).\n"};
  return wording;
}
