/*
 * Tests the download list through the fixture's Record from ROOT/a/b. The tests check where the
 * list lies, the upper-cased entry, and the rule that SALDOWERT.DTA is appended only while no
 * scanned piece holds "SALDOWERT". They also check the scan's limits and that a list which cannot
 * be opened is only logged.
 */
#include "export/download_list.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "common/test_support.h"
#include "export/download_list_fixture.h"

TEST_F(DownloadListTest, ListLiesBesideTheExportFileSplitAtBackslashes) {
  // The list is made in the export file's own directory, ROOT/dnl, and gets only the file name,
  // upper-cased.
  Record("..\\..\\dnl\\IDStamm.dta");
  EXPECT_EQ(ReadBytes(root + "/dnl/DNLLIST.TXT"), "IDSTAMM.DTA\r\n");
  // With no backslash the list lies in the working directory. Ordinary names are appended on every
  // run, duplicates included.
  Record("IDStamm.dta");
  Record("IDStamm.dta");
  EXPECT_EQ(List(), "IDSTAMM.DTA\r\nIDSTAMM.DTA\r\n");
  Record("../dnl/IDStamm.dta");  // forward slashes do not separate
  EXPECT_EQ(List(), "IDSTAMM.DTA\r\nIDSTAMM.DTA\r\n../DNL/IDSTAMM.DTA\r\n");
  EXPECT_EQ(DownloadListPathFor("a\\b\\c.dta"), "a\\b\\DNLLIST.TXT");
  // A byte above 0x7F is left as it is by the upper-casing.
  EXPECT_EQ(DownloadEntryFor("a\\b\\c\xfc.dta"), "C\xfc.DTA");
}

TEST_F(DownloadListTest, SaldowertIsListedOnce) {
  Record("saldowert.dta");
  EXPECT_EQ(List(), "SALDOWERT.DTA\r\n");
  // A reset flag makes the scan decide: the list's existing SALDOWERT.DTA line blocks the name.
  // SALDOWERT2.DTA is not that exact name, so it is appended each time.
  saldoListed = 0;  // a new run
  Record("SaldoWert.Dta");
  Record("saldowert2.dta");
  Record("saldowert2.dta");
  EXPECT_EQ(List(), "SALDOWERT.DTA\r\nSALDOWERT2.DTA\r\nSALDOWERT2.DTA\r\n");
}

TEST_F(DownloadListTest, SaldowertAnywhereInALineBlocksIt) {
  for (const char* content : {"x\r\nsaldowert_alt.dta\r\n", "old saldoWERT\n"}) {
    WriteBytes(root + "/a/b/DNLLIST.TXT", content);
    saldoListed = 0;
    Record("SALDOWERT.DTA");
    EXPECT_EQ(List(), content);
  }
  // Seen only within one 49-character piece: a straddling name is missed.
  std::string straddling = std::string(45, 'x') + "SALDOWERT\r\n";
  WriteBytes(root + "/a/b/DNLLIST.TXT", straddling);
  saldoListed = 0;
  Record("SALDOWERT.DTA");
  EXPECT_EQ(List(), straddling + "SALDOWERT.DTA\r\n");
  // A piece ends at its first zero byte: a name after it is not seen.
  std::string hidden = std::string("x\0SALDOWERT\r\n", 13);
  WriteBytes(root + "/a/b/DNLLIST.TXT", hidden);
  saldoListed = 0;
  Record("SALDOWERT.DTA");
  EXPECT_EQ(List(), hidden + "SALDOWERT.DTA\r\n");
  // An empty list lets it in.
  WriteBytes(root + "/a/b/DNLLIST.TXT", "");
  saldoListed = 0;
  Record("SALDOWERT.DTA");
  EXPECT_EQ(List(), "SALDOWERT.DTA\r\n");
}

TEST_F(DownloadListTest, UnopenableListGoesToTheLogOnly) {
  // A directory stands at the list's name, so opening it as a regular file fails.
  std::filesystem::create_directory(root + "/a/b/DNLLIST.TXT");
  testing::internal::CaptureStdout();
  Record("IDStamm.dta", EINVAL);  // not a regular file
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // WriteLog adds its own line end after the message's LF, and both become CR LF.
  EXPECT_EQ(ReadBytes(root + "/Brevalund_php/log/log#vexlor.txt"),
            "Datei DNLLIST.TXT konnte nicht ge\xf6"
            "ffnet werden\r\n\r\n");
  EXPECT_EQ(message,
            "Datei DNLLIST.TXT konnte nicht ge\xf6"
            "ffnet werden\n");
  // A long directory part is reported whole.
  std::string longDir(120, 'd');
  // The long directory does not exist, so the open fails with ENOENT.
  Record(longDir + "\\x.dta", ENOENT);
  std::string log = ReadBytes(root + "/Brevalund_php/log/log#vexlor.txt");
  EXPECT_NE(log.find("Datei " + longDir +
                     "\\DNLLIST.TXT konnte nicht ge\xf6"
                     "ffnet werden\r\n"),
            std::string::npos);
}

TEST_F(DownloadListTest, DebugTrace) {
  debugMode = 1;
  testing::internal::CaptureStdout();
  Record("x.dta");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), ConsoleText("Schreibt Download Filename \n"));
}
