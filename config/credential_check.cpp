/*
 * Judges a credential file record by record the way its lookup will read it.
 * CredentialRecordProblems takes the file two lines at a time as one record and flags over-long
 * lines, missing separators and unended values. It passes each split record to JudgeRecord to
 * check its label, number and hex value. It then runs the real lookup for each of the four keys
 * and reports any lookup that lands on another key's record. A read or lookup error wipes both
 * lists, so only a complete reading is judged.
 */
#include "config/credential_check.h"

#include "common/text_stream.h"
#include "config/credential.h"

const char* const CREDENTIAL_KEYS[4] = {"NET8", "LOGIN", "PASS", "DB_SYSTEM"};

bool IsWholeHex(const std::string& text) {
  // An empty value passes, since zero groups is whole; a 20-digit value fails because 20 % 16 is
  // 4.
  if (text.size() % 16 != 0) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

namespace {

std::string AtLine(int line, const std::string& text) {
  return "line " + std::to_string(line) + ": " + text;
}

// A record the lookup can match: its first line starts at `first`, its second
// at `first` + 1.
void JudgeRecord(const std::string& line1, const CredentialRecord& record, int first,
                 std::vector<std::string>* problems, std::vector<std::string>* warnings) {
  // The number and value sit on the record's second line, so their problems name the line after
  // `first`.
  int second = first + 1;
  if (FindNthChar(line1, ';', 2) == FindNthChar(line1, ';', 1)) {
    problems->push_back(
        AtLine(first, "fewer than two ';': the empty label matches every lookup after it"));
  }
  if (record.number == 0) {
    problems->push_back(
        AtLine(second, "number reads as 0: the record matches every lookup after it"));
  }
  if (!IsWholeHex(record.cipherText)) {
    problems->push_back(AtLine(second, "value is not whole groups of 16 upper-case hex digits"));
  }
  // The export tool reads such a value back, a reader built to the format
  // does not: worth a word, not a failure.
  if (record.cipherText.size() > CREDENTIAL_HEX_MAX) {
    // Example: a 97-character value gives 208 hex digits, over the 192 limit, so it is listed as a
    // warning, not a problem.
    warnings->push_back(AtLine(
        second, record.key + ": " + std::to_string(record.cipherText.size()) +
                    " hex digits, more than the " + std::to_string(CREDENTIAL_HEX_MAX) + " (" +
                    std::to_string(CREDENTIAL_VALUE_MAX) + " characters) a record holds"));
  }
}

}  // namespace

std::vector<std::string> CredentialRecordProblems(const char* path, bool* readable,
                                                  std::vector<std::string>* warnings,
                                                  int* readError) {
  std::vector<std::string> problems;
  TextFile file;
  *readable = OpenTextFile(&file, path);
  *readError = file.error;
  // A failed open returns with *readable and *readError already set; a path with no file leaves
  // the error at 0.
  if (!*readable) return problems;
  int lineNumber = 0;
  bool found[4] = {false, false, false, false};
  std::string line1, line2;
  for (;;) {
    // Reading one character past the limit lets a long line show itself as a read that ends
    // without '\n'.
    bool has1 = ReadTextLine(&file, &line1, CREDENTIAL_LINE1_MAX + 1);
    int first = ++lineNumber;
    if (has1 && !line1.empty() && line1.back() != '\n' && line1.size() > CREDENTIAL_LINE1_MAX) {
      problems.push_back(
          AtLine(first, "longer than 198 characters; the rest is read as the next line"));
    }
    bool has2 = ReadTextLine(&file, &line2, CREDENTIAL_LINE2_MAX + 1);
    if (!has2) {
      // An odd line count leaves a first line with no partner; a file ending after a whole pair
      // stops here quietly.
      if (has1) problems.push_back(AtLine(first, "last line has no second line; it is ignored"));
      break;
    }
    int second = ++lineNumber;
    if (!line2.empty() && line2.back() != '\n' && line2.size() > CREDENTIAL_LINE2_MAX) {
      problems.push_back(
          AtLine(second, "longer than 398 characters; the rest is read as the next line"));
    }
    CredentialRecord record = SplitCredentialRecord(line1, line2);
    if (!record.hasSeparator) {
      problems.push_back(AtLine(second, "no ';': the record never matches"));
      continue;
    }
    JudgeRecord(line1, record, first, &problems, warnings);
    // The value is what stands before the line break; the file's last line
    // without one (an editor may drop it) gives an empty value.
    int p2 = FindNthChar(line2, ';', 2);
    // A line cut at its cap also lacks '\n' but was reported above, so the size test keeps it from
    // being reported twice.
    bool unended = !line2.empty() && line2.back() != '\n' && line2.size() <= CREDENTIAL_LINE2_MAX;
    if (unended && p2 >= 0 && static_cast<size_t>(p2) + 1 < line2.size()) {
      problems.push_back(AtLine(second, "no line break after the value: it reads as empty"));
    }
    for (int k = 0; k < 4; ++k) {
      if (record.key == CREDENTIAL_KEYS[k]) found[k] = true;
    }
  }
  *readError = file.error;
  CloseTextFile(&file);
  for (int k = 0; k < 4 && *readError == 0; ++k) {
    if (!found[k]) {
      problems.push_back(std::string("missing key ") + CREDENTIAL_KEYS[k]);
      continue;
    }
    *readError = GetCredential("", CREDENTIAL_KEYS[k], 0, path);
    // Example from the tests: a first record whose number reads as 0 makes the LOGIN, PASS and
    // DB_SYSTEM lookups all return key NET8.
    if (*readError == 0 && credentialEntry.key != CREDENTIAL_KEYS[k]) {
      problems.push_back(std::string("lookup of ") + CREDENTIAL_KEYS[k] +
                         " gets the record with key '" + credentialEntry.key + "'");
    }
  }
  // A scan or lookup cut short tells nothing of the records it did not read.
  if (*readError != 0) {
    *readable = false;
    problems.clear();
    warnings->clear();
  }
  return problems;
}
