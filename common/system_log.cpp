/*
 * Builds the system-log line from the process-wide record without allocating, using fixed buffers,
 * appends that truncate and number formatting done by hand. BeginSystemLog resets the fields and
 * starts the clock. AddSystemLogField escapes a value and appends the field only if all of it
 * fits, publishing the new length last. NoteSystemLogFailure replaces the failure.
 * FormatSystemLogLine writes the priority, identifier and pid, then the message from
 * FormatSystemLogMessage.
 */
#include "common/system_log.h"

#include <cstring>

SystemLogRecord systemLog;

namespace {

constexpr int kFacilityUser = 1;
constexpr int kSeverityError = 3;
constexpr int kSeverityInfo = 6;
// Four bytes long, so a cut value keeps at most 252 escaped bytes before this mark.
constexpr char kCut[] = "\\...";

// Appends to a fixed buffer; what does not fit is dropped, never overrun.
struct Line {
  char* data;
  size_t size;
  size_t used;
};

// Copies only what fits and silently drops the rest, so callers need no room check.
void Put(Line* line, const char* text, size_t length) {
  size_t room = line->size - line->used;
  if (length > room) length = room;
  memcpy(line->data + line->used, text, length);
  line->used += length;
}

void PutText(Line* line, const char* text) {
  Put(line, text, strlen(text));
}

void PutNumber(Line* line, long long value) {
  char digits[24];
  size_t at = sizeof digits;
  // The magnitude is negated in unsigned arithmetic, so the most negative value, whose negation
  // overflows long long, still converts.
  unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                           : static_cast<unsigned long long>(value);
  // Digits fill the buffer from its end, and the do-while still writes "0" for zero; 24 bytes hold
  // 20 digits and a sign.
  do {
    digits[--at] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[--at] = '-';
  Put(line, digits + at, sizeof digits - at);
}

size_t EscapedWidth(char c) {
  auto byte = static_cast<unsigned char>(c);
  // Blanks, quotes and backslashes are escaped along with control and high bytes, so a value can
  // neither end its field nor fake another.
  bool escaped = byte < 0x20 || byte >= 0x7f || byte == '"' || byte == '\\' || byte == ' ';
  return escaped ? 4 : 1;
}

// Escapes `value` into `out` (room for SYSTEM_LOG_VALUE_MAX bytes); returns
// the bytes written. A value cut keeps only whole escapes before the mark.
size_t EscapeValue(const char* value, size_t length, char* out) {
  static const char kHex[] = "0123456789abcdef";
  size_t whole = 0;
  // A first pass measures the escaped width, stopping once it exceeds the maximum, only to learn
  // whether a cut is needed.
  for (size_t i = 0; i < length && whole <= SYSTEM_LOG_VALUE_MAX; ++i)
    whole += EscapedWidth(value[i]);
  bool cut = whole > SYSTEM_LOG_VALUE_MAX;
  // For example, 257 'x' measure 257, so the limit becomes 252, and 252 'x' plus "\..." make 256
  // bytes.
  size_t limit = cut ? SYSTEM_LOG_VALUE_MAX - (sizeof kCut - 1) : SYSTEM_LOG_VALUE_MAX;
  size_t used = 0;
  // Stops before an escape that would cross the limit, so no partial \xHH is written: 251 'x'
  // followed by '"' would need 255 > 252, so output ends after the 'x's.
  for (size_t i = 0; i < length && used + EscapedWidth(value[i]) <= limit; ++i) {
    auto c = static_cast<unsigned char>(value[i]);
    if (EscapedWidth(value[i]) == 1) {
      out[used++] = static_cast<char>(c);
    } else {
      out[used++] = '\\';
      out[used++] = 'x';
      out[used++] = kHex[c >> 4];
      out[used++] = kHex[c & 0xf];
    }
  }
  if (cut) {
    memcpy(out + used, kCut, sizeof kCut - 1);
    used += sizeof kCut - 1;
  }
  return used;
}

long long MillisecondsSince(const struct timespec& start) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // A negative nanosecond difference simply subtracts from the seconds term.
  return (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
}

}  // namespace

void BeginSystemLog(const char* identifier) {
  clock_gettime(CLOCK_MONOTONIC, &systemLog.start);
  // Only the fields are discarded; rows, step and the failure keep what they held.
  systemLog.fieldsLength = 0;
  systemLog.identifier = identifier;
}

void AddSystemLogField(const char* name, const char* value, size_t length) {
  char escaped[SYSTEM_LOG_VALUE_MAX];
  size_t escapedLength = EscapeValue(value, length, escaped);
  size_t used = static_cast<size_t>(systemLog.fieldsLength);
  size_t nameLength = strlen(name);
  // The 2 counts the blank and '='; a field that does not fit is dropped whole, never truncated.
  if (used + nameLength + escapedLength + 2 > sizeof systemLog.fields) return;
  Line line = {systemLog.fields, sizeof systemLog.fields, used};
  Put(&line, " ", 1);
  Put(&line, name, nameLength);
  Put(&line, "=", 1);
  Put(&line, escaped, escapedLength);
  // Published only once complete: a signal may read the fields at any time.
  systemLog.fieldsLength = static_cast<sig_atomic_t>(line.used);
}

void NoteSystemLogFailure(int error, const char* reason) {
  // The reason is cleared before the number changes, so a signal reading in between never pairs
  // the new number with the old reason.
  systemLog.reason = nullptr;
  systemLog.error = error;
  systemLog.reason = reason;
}

size_t FormatSystemLogMessage(int exitCode, char* buffer, size_t size) {
  Line line = {buffer, size, 0};
  size_t fields = static_cast<size_t>(systemLog.fieldsLength);
  // The fields begin with a blank that the message does not.
  if (fields > 0) Put(&line, systemLog.fields + 1, fields - 1);
  if (systemLog.rows >= 0) {
    // A rows value of -1 means no rows field; the blank is added only when something comes before
    // it.
    PutText(&line, line.used > 0 ? " rows=" : "rows=");
    PutNumber(&line, systemLog.rows);
  }
  PutText(&line, line.used > 0 ? " exit=" : "exit=");
  PutNumber(&line, exitCode);
  PutText(&line, " ms=");
  PutNumber(&line, MillisecondsSince(systemLog.start));
  const char* reason = systemLog.reason;
  // No reason means nothing failed, so step and error are left out.
  if (reason == nullptr) return line.used;
  // Each volatile pointer is read once, so the null check and the text written use the same
  // pointer.
  const char* step = systemLog.step;
  if (step != nullptr) {
    PutText(&line, " step=");
    PutText(&line, step);
  }
  PutText(&line, " error=");
  PutNumber(&line, systemLog.error);
  PutText(&line, " reason=\"");
  PutText(&line, reason);
  PutText(&line, "\"");
  return line.used;
}

size_t FormatSystemLogLine(int exitCode, long long pid, char* buffer, size_t size) {
  Line line = {buffer, size, 0};
  PutText(&line, "<");
  // The priority is facility times 8 plus severity: user with info gives 14, user with err gives
  // 11.
  PutNumber(&line, kFacilityUser * 8 + (exitCode == 0 ? kSeverityInfo : kSeverityError));
  PutText(&line, ">");
  PutText(&line, systemLog.identifier);
  PutText(&line, "[");
  PutNumber(&line, pid);
  PutText(&line, "]: ");
  // When the header filled the buffer, size - used is 0 and the message adds nothing.
  line.used += FormatSystemLogMessage(exitCode, buffer + line.used, size - line.used);
  return line.used;
}
