/*
 * Checks the message text that FormatSystemLogMessage builds: how values are escaped, how long
 * values are cut at whole escapes, the limit on fields, and where rows and a failure appear. Each
 * case starts from Fresh, which resets the whole record before BeginSystemLog, since that call
 * keeps rows and failure. Message replaces the elapsed time with N so the text can be compared
 * exactly.
 */
#include "common/system_log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

namespace {

// The message for `exitCode` with its wall time shown as "ms=N".
std::string Message(int exitCode) {
  char buffer[4096];
  size_t length = FormatSystemLogMessage(exitCode, buffer, sizeof buffer);
  return std::regex_replace(std::string(buffer, length), std::regex(" ms=[0-9]+"), " ms=N");
}

void Fresh() {
  systemLog = SystemLogRecord{};
  BeginSystemLog("test");
}

std::string Repeated(const std::string& text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

void Field(const char* name, const std::string& value) {
  AddSystemLogField(name, value.data(), value.size());
}

}  // namespace

TEST(SystemLog, EscapesWhatCouldSplitOrForgeAField) {
  using namespace std::string_literals;
  struct Case {
    std::string value, shown;
  } cases[] = {
      {"TPORT01", "TPORT01"},
      {"", ""},
      {"a b\tc", "a\\x20b\\x09c"},
      {"x\" y=1", "x\\x22\\x20y=1"},
      {"..\\dnl\\x.dta", "..\\x5cdnl\\x5cx.dta"},
      {"M\xfcller\x7f", "M\\xfcller\\x7f"},
      {"a\0b\r\n"s, "a\\x00b\\x0d\\x0a"},
  };
  for (const Case& c : cases) {
    Fresh();
    Field("terminal", c.value);
    EXPECT_EQ(Message(0), "terminal=" + c.shown + " exit=0 ms=N") << c.value;
  }
}

TEST(SystemLog, LongValuesAreCutToWholeEscapesAndMarked) {
  struct Case {
    std::string value, shown;
  } cases[] = {
      {std::string(256, 'x'), std::string(256, 'x')},
      {std::string(257, 'x'), std::string(252, 'x') + "\\..."},
      {std::string(64, ' '), Repeated("\\x20", 64)},  // exactly 256 escaped bytes
      {std::string(65, ' '), Repeated("\\x20", 63) + "\\..."},
      {std::string(250, 'x') + "\"yy", std::string(250, 'x') + "\\x22yy"},  // 256 in all
      {std::string(251, 'x') + "\"yy", std::string(251, 'x') + "\\..."},    // no half escape
  };
  // In the cases above, 65 blanks measure over 256, so the limit is 252 and 63 escapes (252 bytes)
  // fit; 250 'x', a quote and "yy" make exactly 256 and are not cut.
  for (const Case& c : cases) {
    Fresh();
    Field("section", c.value);
    EXPECT_EQ(Message(0), "section=" + c.shown + " exit=0 ms=N") << c.value.size();
  }
  // A run's four arguments all show, however long; a field beyond what the
  // record holds is left out whole.
  Fresh();
  // Each 300-byte value becomes 256 bytes. Section, terminal, file and mode take 265 + 266 + 262 +
  // 262 = 1055 of the 1096 bytes, and the 41 left cannot hold the 262 that "more" needs.
  std::string cut = std::string(252, 'x') + "\\...";
  std::string expected;
  for (const char* name : {"section", "terminal", "file", "mode", "more"}) {
    Field(name, std::string(300, 'x'));
    if (strcmp(name, "more") != 0) expected += std::string(name) + "=" + cut + " ";
  }
  EXPECT_EQ(Message(0), expected + "exit=0 ms=N");
}

TEST(SystemLog, RowsAndFailureFollowTheFields) {
  Fresh();
  Field("section", "S");
  Field("mode", "1");
  systemLog.rows = 5;
  // Rows come after the fields and before exit.
  EXPECT_EQ(Message(0), "section=S mode=1 rows=5 exit=0 ms=N");
  // The step is set on the record directly and shows only once a reason is noted.
  systemLog.step = "execute";
  NoteSystemLogFailure(1064, "statement rejected by the server");
  EXPECT_EQ(Message(40),
            "section=S mode=1 rows=5 exit=40 ms=N step=execute error=1064 "
            "reason=\"statement rejected by the server\"");
  NoteSystemLogFailure(-1, "out of memory");  // the later failure is the one reported
  EXPECT_EQ(Message(255),
            "section=S mode=1 rows=5 exit=255 ms=N step=execute error=-1 reason=\"out of memory\"");
  Fresh();
  // A value made of digits and '/' needs no escape.
  Field("checks", "3/1/0");
  EXPECT_EQ(Message(0), "checks=3/1/0 exit=0 ms=N");
}
