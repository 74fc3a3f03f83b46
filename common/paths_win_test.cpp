#include "common/paths.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "common/wide_path_win.h"

TEST(LongPathForm, PrefixesDrivePathsAndUncPathsOnce) {
  struct Case {
    const wchar_t* full;
    const wchar_t* form;
  } cases[] = {
      {L"C:\\dnl\\x.dta", L"\\\\?\\C:\\dnl\\x.dta"},
      {L"\\\\server\\share\\dnl\\x.dta", L"\\\\?\\UNC\\server\\share\\dnl\\x.dta"},
      {L"\\\\?\\C:\\dnl\\x.dta", L"\\\\?\\C:\\dnl\\x.dta"},
      {L"\\\\?\\UNC\\server\\share\\x", L"\\\\?\\UNC\\server\\share\\x"},
      {L"\\\\.\\pipe\\p", L"\\\\.\\pipe\\p"},
  };
  for (const Case& c : cases) EXPECT_EQ(LongPathForm(c.full), c.form);
}

namespace {

std::wstring CurrentDirectory() {
  wchar_t buffer[4096];
  DWORD length = GetCurrentDirectoryW(4096, buffer);
  std::wstring dir(buffer, length);
  if (!dir.empty() && dir.back() == L'\\') dir.pop_back();
  return dir;
}

}  // namespace

// A path the plain functions cannot take goes in full, '.' and '..' resolved
// and every '/' a '\', behind "\\?\"; a short one as given.
TEST(WidePath, ShortPathsStayAsGivenLongOnesGoFullAndPrefixed) {
  EXPECT_EQ(WidePath("..\\..\\Files\\Brevalund.Ini"), L"..\\..\\Files\\Brevalund.Ini");
  EXPECT_EQ(WidePath("dnl/x.dta"), L"dnl/x.dta");
  std::string name(120, 'n');
  std::wstring wideName(120, L'n');
  EXPECT_EQ(WidePath("a/./" + name + "/../" + name + "/" + name),
            L"\\\\?\\" + CurrentDirectory() + L"\\a\\" + wideName + L"\\" + wideName);
  EXPECT_EQ(WidePath(""), L"");
}

// A short relative name in a working directory deep enough that the two
// together pass the plain functions' limit goes in full behind "\\?\".
TEST(WidePath, AShortNameInADeepWorkingDirectoryIsALongPath) {
  std::wstring deep = CurrentDirectory();
  for (int i = 0; i < 3; ++i) {
    deep += L"\\" + std::wstring(90, static_cast<wchar_t>(L'p' + i));
    CreateDirectoryW(LongPathForm(deep).c_str(), nullptr);
  }
  std::wstring before = CurrentDirectory();
  ASSERT_TRUE(SetCurrentDirectoryW(LongPathForm(deep).c_str()));
  std::wstring inDeep = WidePath("x.dta");
  std::wstring up = WidePath("..\\..\\..\\x.dta");
  SetCurrentDirectoryW(before.c_str());
  EXPECT_EQ(inDeep, L"\\\\?\\" + deep + L"\\x.dta");
  EXPECT_EQ(up, L"..\\..\\..\\x.dta");  // back where the whole path is short
  for (int i = 0; i < 3; ++i) {
    RemoveDirectoryW(LongPathForm(deep).c_str());
    deep.resize(deep.rfind(L'\\'));
  }
}

TEST(WidePath, NamesAreBytesOfTheAnsiCodePage) {
  if (GetACP() != 1252) GTEST_SKIP() << "the ANSI code page is " << GetACP() << ", not 1252";
  EXPECT_EQ(WidePath("M\xfcller\\\xc4pfel.dta"), L"M\u00fcller\\\u00c4pfel.dta");
}

TEST(MapPath, OnlyTurnsBackslashesIntoSeparators) {
  EXPECT_EQ(MapPath("..\\..\\Files\\Brevalund.Ini"), "../../Files/Brevalund.Ini");
  EXPECT_EQ(MapPath("\\\\server\\share\\dnl\\X.DTA"), "//server/share/dnl/X.DTA");
  EXPECT_FALSE(PlantedInAnotherCase("Files/brevalund.ini"));
}
