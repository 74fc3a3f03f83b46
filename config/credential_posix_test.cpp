/*
 * Tests CredentialReadersOf on hand-built ACL bytes. AclBytes encodes entries in the attribute's
 * layout, and Readers flattens the result into one 'exposure who / remedy' line per reader. Each
 * case pairs a mode and an ACL with the lines expected.
 */
#include "config/credential_readers_posix.h"

#include <gtest/gtest.h>

namespace {

// The attribute system.posix_acl_access as the kernel stores it: version 2,
// then {tag, perm, id} per entry, little-endian.
std::string AclBytes(const std::vector<std::vector<uint32_t>>& entries) {
  // The header is the version, 2, as four little-endian bytes.
  std::string bytes("\x02\0\0\0", 4);
  auto put = [&bytes](uint32_t value, int size) {
    // Writes the low `size` bytes, lowest first: id 4242 (0x1092) as four bytes becomes 0x92,
    // 0x10, 0, 0.
    for (int i = 0; i < size; ++i) bytes += static_cast<char>(value >> (8 * i) & 0xFF);
  };
  for (const std::vector<uint32_t>& e : entries) {
    // Each entry is 8 bytes: 2 for the tag, 2 for the perm and 4 for the id.
    put(e[0], 2);
    put(e[1], 2);
    put(e[2], 4);
  }
  return bytes;
}

std::string Readers(unsigned int mode, unsigned int owner, const std::string& acl) {
  std::string text;
  for (const CredentialReader& r : CredentialReadersOf(mode, owner, acl)) {
    // exposure prints as its number; the cases show 2 beside every-account grades and 1 beside
    // group grades.
    text += std::to_string(r.exposure) + " " + r.who + " / " + r.remedy + "\n";
  }
  return text;
}

}  // namespace

// Tags: owner 0x01, named user 0x02, owning group 0x04, named group 0x08,
// mask 0x10, others 0x20. Account 1 is daemon, in group daemon.
TEST(CredentialReadersOf, AclEntriesCountAfterTheMaskLikeTheModeBits) {
  // Used as the file's owner, so a named-user entry carrying this number must not be listed.
  const unsigned int owner = 65534;
  std::vector<uint32_t> own = {0x01, 6, 0}, none = {0x20, 0, 0};
  struct Case {
    const char* name;
    unsigned int mode;
    // The last two cases break it: one sets the version byte to 1, the other cuts it at 24 bytes,
    // four bytes into the third entry.
    std::string acl;
    // One line per reader: named users first, then the owning group, then named groups.
    const char* readers;
  } cases[] = {
      {"private, no ACL", 0600, "", ""},
      {"group bits", 0640, "", "1 its group / chmod g-r\n"},
      {"every account says it all", 0644, "", "2 every account / chmod o-r\n"},
      {"named user; the group bits are the mask", 0640,
       AclBytes({own, {0x02, 4, 1}, {0x04, 0, 0}, {0x10, 4, 0}, none}),
       "2 user daemon through its ACL / setfacl -x u:daemon\n"},
      {"named user masked off", 0600,
       AclBytes({own, {0x02, 4, 1}, {0x04, 0, 0}, {0x10, 0, 0}, none}), ""},
      {"owning group masked off", 0600, AclBytes({own, {0x04, 4, 0}, {0x10, 2, 0}, none}), ""},
      {"named user who owns the file", 0640,
       AclBytes({own, {0x02, 4, owner}, {0x04, 0, 0}, {0x10, 4, 0}, none}), ""},
      {"write but no read", 0620,
       AclBytes({own, {0x02, 2, 1}, {0x08, 3, 1}, {0x04, 0, 0}, {0x10, 7, 0}, none}), ""},
      {"named group", 0640, AclBytes({own, {0x04, 0, 0}, {0x08, 4, 1}, {0x10, 4, 0}, none}),
       "1 group daemon through its ACL / setfacl -x g:daemon\n"},
      {"an account without a name, and the owning group", 0640,
       AclBytes({own, {0x02, 7, 4242}, {0x04, 5, 0}, {0x10, 5, 0}, none}),
       "2 user 4242 through its ACL / setfacl -x u:4242\n1 its group / chmod g-r\n"},
      {"every account beside an ACL", 0644,
       AclBytes({own, {0x02, 4, 1}, {0x04, 4, 0}, {0x10, 4, 0}, {0x20, 4, 0}}),
       "2 every account / chmod o-r\n"},
      {"not version 2: the mode bits alone", 0640,
       "\x01" + AclBytes({own, {0x02, 4, 1}, {0x10, 4, 0}}).substr(1), "1 its group / chmod g-r\n"},
      {"torn entry: the mode bits alone", 0600,
       AclBytes({own, {0x02, 4, 1}, {0x10, 4, 0}}).substr(0, 24), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Readers(c.mode, owner, c.acl), c.readers) << c.name;
  }
}
