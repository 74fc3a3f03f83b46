// The credential file: records of two lines each,
//   first line:  anything;label;anything
//   second line: number;key;hex-ciphertext
// GetCredential takes the first record whose label, key or number matches and
// leaves it, with its value decrypted, in the process-wide credentialEntry.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

struct CredentialEntry {
  int32_t number = 0;
  std::string label;
  std::string key;
  std::string value;  // after a match the decrypted plain value, else empty
};

extern CredentialEntry credentialEntry;

// The host (NET8) is used only with 1 to this many characters; otherwise the
// client library's default, the local server, is taken.
constexpr size_t CREDENTIAL_HOST_MAX = 41;

// The credential file, relative to the working directory.
constexpr const char CREDENTIAL_PATH[] = "..\\..\\Files\\Brevalund.Ini";

// Longest first and second record lines before their line break; a longer
// line's rest is read as the following line.
constexpr size_t CREDENTIAL_LINE1_MAX = 198;
constexpr size_t CREDENTIAL_LINE2_MAX = 398;

// Longest plain value of a record, for every key. The file's format holds at
// most 192 hex digits (twelve 8-byte blocks) in a value field, and a reader
// built to it overruns on more, although the export tool's own lookup reads
// back anything that fits its line.
constexpr size_t CREDENTIAL_VALUE_MAX = 96;
constexpr size_t CREDENTIAL_HEX_MAX = CREDENTIAL_VALUE_MAX * 2;

// How both companions show a password: the same whatever it is, so a screen
// or a pasted report does not even tell its length.
constexpr const char CREDENTIAL_PASSWORD_MASK[] = "********";

// Scans `path` for the first record matching `label`, `key` or `number` and
// leaves it in credentialEntry (empty when nothing matched or the file is
// missing or may not be read). Reports nothing. Returns 0, or the errno of a
// failure to open or read a file that is there (TextFile's `error`): the
// entry is then empty although the file may hold the record.
int GetCredential(const char* label, const char* key, int32_t number, const char* path);

// Index of the n-th (n >= 1) `c` in `text`; the last one when there are fewer;
// -1 when there is none.
int FindNthChar(const std::string& text, char c, int n);

// Sets `dst` to `length` characters of `text` from `start`; `length` 0 means
// the rest of the text; a negative `length` leaves `dst` unchanged.
void CopySubstring(const std::string& text, int start, int length, std::string* dst);

// The decimal value of a number field as atoi reads it: leading white space,
// an optional sign, digits up to the first non-digit; 0 without digits.
int32_t ReadNumberField(const std::string& text);

// How far the credential file is exposed. The cipher's key is built into the
// program, so only the permissions keep the values secret: readable by other
// accounts is a problem, readable by a group a warning.
constexpr int CREDENTIAL_GROUP_READABLE = 1;
constexpr int CREDENTIAL_WORLD_READABLE = 2;

// One way in which an account other than the owner may read the file.
struct CredentialReader {
  int exposure = CREDENTIAL_GROUP_READABLE;
  std::string who;     // "every account", "its group", "user daemon through its ACL", "Everyone"
  std::string remedy;  // the command that takes this access away (on Linux less the file name)
};

// Who besides its owner may read the file at the mapped `path` whose status is
// `st`: on Linux its mode bits and ACL (credential_readers_posix.h), on
// Windows its access list (credential_readers_win.h); an ACL that cannot be
// read counts as none. Both checks of the credential file judge it by this.
std::vector<CredentialReader> CredentialFileReaders(const std::string& path, const struct stat& st);

// What a line names as the file's permissions: "mode 0600" on Linux, "access
// list" on Windows.
std::string CredentialPermissionsText(const struct stat& st);

// How the credentials tool tells what guards the file, in the platform's own
// terms: modes and owners on Linux, access lists on Windows.
struct CredentialWording {
  const char* kept;       // what a replace keeps of an existing file
  const char* newFile;    // the write command's help: what a new and an existing file get
  const char* checkHelp;  // the check command's help after its usage line; a printf format
                          // taking CREDENTIAL_HEX_MAX
};
const CredentialWording& CredentialFileWording();

// One record split into its fields by the lookup's boundary rules.
struct CredentialRecord {
  std::string label;
  std::string numberText;
  int32_t number = 0;
  std::string key;
  std::string cipherText;     // the value field as stored
  bool hasSeparator = false;  // the second line holds at least one ';'
};

// Splits a pair of lines as read (line breaks included, as '\n').
CredentialRecord SplitCredentialRecord(const std::string& line1, const std::string& line2);
