#include "config/credential.h"

#include <grp.h>
#include <pwd.h>
#include <sys/xattr.h>

#include <cctype>
#include <climits>

#include "common/text_stream.h"
#include "config/blowfish.h"

CredentialEntry credentialEntry;

namespace {

void ClearEntry() {
  credentialEntry.number = 0;
  credentialEntry.label.clear();
  credentialEntry.key.clear();
  credentialEntry.value.clear();
}

// The field between the first and the second ';' by the boundary rules: two
// adjacent ';' give the whole rest of the line after the first, fewer than two
// ';' give an empty field.
std::string FieldBetweenSeparators(const std::string& line) {
  int p1 = FindNthChar(line, ';', 1);
  int p2 = FindNthChar(line, ';', 2);
  std::string field;
  CopySubstring(line, p1 + 1, p2 - p1 - 1, &field);
  return field;
}

// The access ACL as the kernel keeps it in an extended attribute, in little-
// endian byte order whatever the machine's.
constexpr char kAclAttribute[] = "system.posix_acl_access";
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

uint32_t LittleEndian(const std::string& bytes, size_t at, int size) {
  uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) {
    value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
  }
  return value;
}

// A 4-byte header holding the version, then 8 bytes per entry: tag, perm, id.
bool ParseAcl(const std::string& bytes, std::vector<AclEntry>* entries) {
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
  bool masked = false;
  for (const AclEntry& e : entries) masked = masked || e.tag == kAclMask;
  if (!masked) return (mode >> 3) & 07;
  for (const AclEntry& e : entries) {
    if (e.tag == kAclOwningGroup) return e.perm & mask;
  }
  return 0;
}

}  // namespace

std::vector<CredentialReader> CredentialReadersOf(unsigned int mode, unsigned int owner,
                                                  const std::string& acl) {
  if ((mode & 0004) != 0) return {{CREDENTIAL_WORLD_READABLE, "every account", "chmod o-r"}};
  std::vector<AclEntry> entries;
  if (!ParseAcl(acl, &entries)) entries.clear();
  unsigned int mask = 07;
  for (const AclEntry& e : entries) {
    if (e.tag == kAclMask) mask = e.perm;
  }
  std::vector<CredentialReader> readers;
  for (const AclEntry& e : entries) {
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
    if (size <= 0) break;
    acl.resize(static_cast<size_t>(size));
    size = getxattr(path.c_str(), kAclAttribute, acl.data(), acl.size());
    if (size >= 0) {
      acl.resize(static_cast<size_t>(size));
      break;
    }
    acl.clear();
  }
  return CredentialReadersOf(st.st_mode, st.st_uid, acl);
}

int FindNthChar(const std::string& text, char c, int n) {
  int count = 0;
  int last = -1;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == c) {
      ++count;
      last = static_cast<int>(i);
    }
    if (count == n) return last;
  }
  return last;
}

void CopySubstring(const std::string& text, int start, int length, std::string* dst) {
  if (length < 0 || start < 0 || static_cast<size_t>(start) > text.size()) return;
  if (length == 0) {
    *dst = text.substr(start);
    return;
  }
  *dst = text.substr(start, length);
}

int32_t ReadNumberField(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > INT_MAX) value = static_cast<long long>(INT_MAX) + 1;  // saturate
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int32_t>(value);
}

CredentialRecord SplitCredentialRecord(const std::string& line1, const std::string& line2) {
  CredentialRecord record;
  record.label = FieldBetweenSeparators(line1);
  int p1 = FindNthChar(line2, ';', 1);
  int p2 = FindNthChar(line2, ';', 2);
  record.hasSeparator = p1 >= 0;
  if (!record.hasSeparator) return record;
  // An empty number field reads the whole line, which starts with ';' and so
  // reads as 0.
  CopySubstring(line2, 0, p1, &record.numberText);
  record.number = ReadNumberField(record.numberText);
  record.key = FieldBetweenSeparators(line2);
  size_t lineBreak = line2.find('\n', p2 + 1);
  if (lineBreak != std::string::npos) record.cipherText = line2.substr(p2 + 1, lineBreak - p2 - 1);
  return record;
}

int GetCredential(const char* label, const char* key, int32_t number, const char* path) {
  ClearEntry();
  TextFile file;
  if (!OpenTextFile(&file, path)) return file.error;
  std::string line1, line2;
  for (;;) {
    ReadTextLine(&file, &line1, CREDENTIAL_LINE1_MAX + 1);
    if (!ReadTextLine(&file, &line2, CREDENTIAL_LINE2_MAX + 1)) break;
    CredentialRecord record = SplitCredentialRecord(line1, line2);
    bool matches = record.hasSeparator &&
                   (record.label == label || record.key == key || record.number == number);
    if (!matches) {
      ClearEntry();
      continue;
    }
    credentialEntry.number = record.number;
    credentialEntry.label = record.label;
    credentialEntry.key = record.key;
    credentialEntry.value = DecryptToText(record.cipherText, PROGRAM_KEY);
    break;
  }
  // A read that failed ends the scan as the file's end would; the records
  // not read may have held the one wanted.
  int error = file.error;
  if (error != 0) ClearEntry();
  CloseTextFile(&file);
  return error;
}
