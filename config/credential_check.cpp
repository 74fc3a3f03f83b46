#include "config/credential_check.h"

#include "common/text_stream.h"
#include "config/credential.h"

const char* const CREDENTIAL_KEYS[4] = {"NET8", "LOGIN", "PASS", "DB_SYSTEM"};

bool IsWholeHex(const std::string& text) {
  if (text.size() % 16 != 0) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

namespace {

std::string AtLine(int line, const char* text) {
  return "line " + std::to_string(line) + ": " + text;
}

}  // namespace

std::vector<std::string> CredentialRecordProblems(const char* path, bool* readable) {
  std::vector<std::string> problems;
  TextFile file;
  *readable = OpenTextFile(&file, path);
  if (!*readable) return problems;
  int lineNumber = 0;
  bool found[4] = {false, false, false, false};
  std::string line1, line2;
  for (;;) {
    bool has1 = ReadTextLine(&file, &line1, CREDENTIAL_LINE1_MAX + 1);
    int first = ++lineNumber;
    if (has1 && !line1.empty() && line1.back() != '\n' && line1.size() > CREDENTIAL_LINE1_MAX) {
      problems.push_back(
          AtLine(first, "longer than 198 characters; the rest is read as the next line"));
    }
    bool has2 = ReadTextLine(&file, &line2, CREDENTIAL_LINE2_MAX + 1);
    if (!has2) {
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
    if (FindNthChar(line1, ';', 2) == FindNthChar(line1, ';', 1)) {
      problems.push_back(
          AtLine(first, "fewer than two ';': the empty label matches every lookup after it"));
    }
    if (record.number == 0) {
      problems.push_back(
          AtLine(second, "number reads as 0: the record matches every lookup after it"));
    }
    if (!IsWholeHex(record.cipherText)) {
      problems.push_back(AtLine(second, "value is not whole groups of 16 upper-case hex digits"));
    }
    for (int k = 0; k < 4; ++k) {
      if (record.key == CREDENTIAL_KEYS[k]) found[k] = true;
    }
  }
  CloseTextFile(&file);
  for (int k = 0; k < 4; ++k) {
    if (!found[k]) {
      problems.push_back(std::string("missing key ") + CREDENTIAL_KEYS[k]);
      continue;
    }
    GetCredential("", CREDENTIAL_KEYS[k], 0, path);
    if (credentialEntry.key != CREDENTIAL_KEYS[k]) {
      problems.push_back(std::string("lookup of ") + CREDENTIAL_KEYS[k] +
                         " gets the record with key '" + credentialEntry.key + "'");
    }
  }
  return problems;
}
