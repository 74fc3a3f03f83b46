/*
 * Checks OpenTextFile on Windows: a directory, a missing name and the NUL device all fail with no
 * error recorded, a name is found whatever its case or separator, and a path longer than MAX_PATH
 * still opens. ReadAll opens a file, joins every piece ReadTextLine gives with a limit of 100 and
 * closes it, so its result is the text with CR LF turned into LF.
 */
#include "common/text_stream.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "common/test_support.h"
#include "common/wide_path_win.h"

namespace {

std::string ReadAll(const std::string& path) {
  TextFile file;
  EXPECT_TRUE(OpenTextFile(&file, path.c_str())) << path;
  std::string all, piece;
  while (ReadTextLine(&file, &piece, 100)) all += piece;
  CloseTextFile(&file);
  return all;
}

}  // namespace

TEST(OpenTextFile, TakesOnlyAFileOnDisk) {
  std::string dir = MakeTempDir();
  ASSERT_TRUE(CreateDirectoryA((dir + "\\directory").c_str(), nullptr));
  // NUL opens, but not as a file on a disk, so it is turned away; its error stays 0 since that is
  // no resource failure.
  for (std::string name : {dir + "\\directory", dir + "\\missing", std::string("NUL")}) {
    TextFile file;
    EXPECT_FALSE(OpenTextFile(&file, name.c_str())) << name;
    EXPECT_EQ(file.error, 0) << name << " is a missing file, not a failure";
    std::string piece;
    EXPECT_FALSE(ReadTextLine(&file, &piece, 10)) << name;
    CloseTextFile(&file);
  }
}

// The file system finds a name in any case and takes either separator.
TEST(OpenTextFile, FindsANameInAnyCaseThroughEitherSeparator) {
  std::string dir = MakeTempDir();
  ASSERT_TRUE(CreateDirectoryA((dir + "\\Files").c_str(), nullptr));
  WriteBytes(dir + "\\Files\\Brevalund.Ini", "a\r\nb");
  EXPECT_EQ(ReadAll(dir + "\\FILES\\brevalund.ini"), "a\nb");
  EXPECT_EQ(ReadAll(dir + "/files/BREVALUND.INI"), "a\nb");
}

// Past MAX_PATH characters, as a deep installation's paths may be.
TEST(OpenTextFile, ReadsAFileBehindAPathPastTheShortLimit) {
  std::string path = MakeTempDir();
  for (int depth = 0; depth < 3; ++depth) {
    path += "\\" + std::string(100, static_cast<char>('a' + depth));
    ASSERT_TRUE(CreateDirectoryW(WidePath(path).c_str(), nullptr)) << path;
  }
  path += "\\x.ini";
  // Three directories of 100 characters push the path past MAX_PATH, so WidePath must hand
  // CreateFileW the "\\?\" form.
  ASSERT_GT(path.size(), static_cast<size_t>(MAX_PATH));
  HANDLE h = CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(h, "[S]\r\nk=v\r\n", 10, &written, nullptr);
  CloseHandle(h);
  EXPECT_EQ(ReadAll(path), "[S]\nk=v\n");
}
