/*
 * Exercises the export file writer through the fixture: Write(1) replaces the file and Write(0)
 * appends, each line ending in CR LF; no lines leave the file untouched; an unopenable target
 * returns STATUS_EXPORT_FILE; debug mode traces start and end on stdout.
 */
#include "export/export_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/status.h"
#include "common/test_support.h"
#include "export/export_file_fixture.h"

TEST_F(ExportFileTest, ReplaceWritesExactlyTheLinesWithCrLf) {
  WriteBytes(path, "old content that is longer\r\n");
  // A byte above 0x7F goes out unchanged.
  Lines({"\"b\"", "\"a\",\"\xfc\""});
  ASSERT_EQ(Write(1), 0);
  EXPECT_EQ(ReadBytes(path), "\"b\"\r\n\"a\",\"\xfc\"\r\n");
}

TEST_F(ExportFileTest, AppendAddsAfterTheLastByte) {
  Lines({"\"1\""});
  ASSERT_EQ(Write(0), 0);
  Lines({"\"2\""});
  ASSERT_EQ(Write(0), 0);
  EXPECT_EQ(ReadBytes(path), "\"1\"\r\n\"2\"\r\n");
  // A file without a final line end gets no separator before the appended line.
  WriteBytes(path, "no line end");
  ASSERT_EQ(Write(0), 0);
  EXPECT_EQ(ReadBytes(path), "no line end\"2\"\r\n");
}

TEST_F(ExportFileTest, NoLinesTouchNothing) {
  ASSERT_EQ(Write(1), 0);
  EXPECT_FALSE(PathExists(path));
  // First no lines were set at all, now an empty set: neither creates nor changes the file.
  Lines({});
  WriteBytes(path, "kept");
  ASSERT_EQ(Write(1), 0);
  EXPECT_EQ(ReadBytes(path), "kept");
}

TEST_F(ExportFileTest, UnopenableFileIsStatusSix) {
  exportPath = "missing-dir\\x.dta";
  debugMode = 1;
  Lines({"\"x\""});
  // Append and replace fail alike, the debug start trace printed before the message.
  for (short replace : {0, 1}) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(Write(replace), STATUS_EXPORT_FILE);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              ConsoleText("Str WriteFile\nAusgabedatei konnte nicht geoeffnet werden\n"));
  }
  // A directory in the way cannot be replaced either.
  std::filesystem::create_directory(dir + "/adir");
  exportPath = "adir";
  debugMode = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(Write(1), STATUS_EXPORT_FILE);
  testing::internal::GetCapturedStdout();
}

TEST_F(ExportFileTest, DebugTraces) {
  debugMode = 1;
  Lines({"\"x\""});
  testing::internal::CaptureStdout();
  ASSERT_EQ(Write(1), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), ConsoleText("Str WriteFile\nEnd WriteFile\n"));
}
