#include "config/credential.h"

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

}  // namespace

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
