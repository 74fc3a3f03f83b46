// The output layer's Windows cases: the ways a replace takes there, what a
// replaced file keeps, and appends taken back after TerminateProcess. A second
// process, where one is needed, is this test program again in one of its
// child roles.
#include "output/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <windows.h>

#include <cstdlib>
#include <thread>

#include "common/test_support.h"
#include "common/wide_path_win.h"
#include "output/file_identity.h"
#include "output/journal.h"
#include "output/journal_win.h"
#include "output/output_file_fixture.h"
#include "output/signal_undo.h"
#include "output/signal_undo_win.h"

namespace {

// Environment variables that give a child its role, path and event. StartChild sets them only
// around CreateProcessA, so the child inherits them and the parent's environment is cleared again
// right after.
constexpr char kChildRole[] = "QUELMARDOSTINE_TEST_CHILD_ROLE";
constexpr char kChildPath[] = "QUELMARDOSTINE_TEST_CHILD_PATH";
constexpr char kChildEvent[] = "QUELMARDOSTINE_TEST_CHILD_EVENT";
// The exit code the tests expect of a child that a console event ends before its commit point,
// compared with what WaitForExit returns.
constexpr DWORD kControlCExit = 0xC000013A;

// When a child's console event comes, as the run's steps go.
enum When { WHILE_WRITING, WHILE_HELD, AFTER_COMMIT, HELD_AND_RELEASED };

// Starts this program in the child role `name` on `path`, with `event` in its
// environment.
HANDLE StartChild(const char* name, const std::string& path, const std::string& event = "") {
  // The child is this same executable, named by GetModuleFileNameA and quoted so that spaces in
  // its path stay one argument.
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, sizeof self);
  std::string command = std::string("\"") + self + "\"";
  SetEnvironmentVariableA(kChildRole, name);
  SetEnvironmentVariableA(kChildPath, path.c_str());
  // A null value deletes the variable, so a child started with no event sees none left from an
  // earlier start.
  SetEnvironmentVariableA(kChildEvent, event.empty() ? nullptr : event.c_str());
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  // No handles are inherited and the environment argument is null, so the child gets this
  // process's environment with the three variables just set.
  bool started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                nullptr, &startup, &process);
  // Cleared at once, whether or not the start worked, so later children and this process see no
  // role.
  SetEnvironmentVariableA(kChildPath, nullptr);
  SetEnvironmentVariableA(kChildRole, nullptr);
  SetEnvironmentVariableA(kChildEvent, nullptr);
  EXPECT_TRUE(started) << command;
  if (!started) return nullptr;
  // Only the process handle is kept; WaitForExit closes it.
  CloseHandle(process.hThread);
  return process.hProcess;
}

DWORD WaitForExit(HANDLE process) {
  DWORD code = 0;
  // Waits up to 60 seconds; a timeout fails the test, and the code read afterwards is whatever
  // GetExitCodeProcess reports then.
  EXPECT_EQ(WaitForSingleObject(process, 60000), WAIT_OBJECT_0);
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  return code;
}

std::string ChildPath() {
  const char* path = getenv(kChildPath);
  return path != nullptr ? path : "";
}

bool WaitForFile(const std::string& path) {
  // Polls every 100 ms, at most 600 times (about a minute), for a marker file the other process
  // writes; returns whether it appeared.
  for (int i = 0; i < 600 && !PathExists(path); ++i) Sleep(100);
  return PathExists(path);
}

// `length` bytes of the file at `path` from `offset` on (fewer at its end).
std::string BytesAt(const std::string& path, int64_t offset, DWORD length) {
  // Shares read and write, so a file the output layer still has open can be read while it is held.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  // Sized to `length` first and then cut to what ReadFile got, so a read near the end gives fewer
  // bytes, and any failure gives none.
  std::string bytes(length, '\0');
  LARGE_INTEGER at;
  at.QuadPart = offset;
  DWORD got = 0;
  if (h == INVALID_HANDLE_VALUE || !SetFilePointerEx(h, at, nullptr, FILE_BEGIN) ||
      !ReadFile(h, bytes.data(), length, &got, nullptr)) {
    got = 0;
  }
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  bytes.resize(got);
  return bytes;
}

// The journal files in `dir`.
std::string JournalsIn(const std::string& dir) {
  std::string listing = Listing(dir), found;
  // Finds each occurrence of JOURNAL_FILE_PREFIX in the listing and copies from there to the next
  // space; Listing ends every name with a space, so each copy ends within its own name.
  for (size_t at = 0; (at = listing.find(JOURNAL_FILE_PREFIX, at)) != std::string::npos;) {
    size_t end = listing.find(' ', at);
    found += listing.substr(at, end - at) + " ";
    at = end;
  }
  return found;
}

}  // namespace

// The roles this program plays as a child of its own tests, chosen by
// kChildRole in its environment before any test runs. Each returns its exit
// code; a step that fails gives kStepFailed.
namespace {

// The exit code of a child whose step failed; it differs from 0 and from the 9 that
// TerminateProcess gives.
constexpr DWORD kStepFailed = 3;

// Holds the file open as a plain reader does (no shared deletion) until
// "<path>.release" exists.
DWORD HoldFileWithoutSharedDeletion(const std::string& path) {
  // Shares read and write but not deletion, as a plain reader opens a file; a handle like this is
  // what keeps a replace from renaming over the file.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return kStepFailed;
  // The .held marker tells the parent the handle is open; the parent writes .release when the
  // child may close it.
  WriteBytes(path + ".held", "");
  WaitForFile(path + ".release");
  CloseHandle(h);
  return 0;
}

// Appends a first block and part of a second, then is terminated as the Task
// Manager or a calling application's time-out ends it.
DWORD AppendThenTerminate(const std::string& path) {
  OutputFile out;
  std::string lines;
  // 4000 quoted, numbered lines come to 50890 bytes, fewer than the 300000 planned, so the part
  // the termination leaves is within the plan and the next run cuts it back.
  for (int i = 0; i < 4000; ++i) lines += "\"line " + std::to_string(i) + "\"\r\n";
  if (BeginAppend(&out, path.c_str(), 300000) != 0 ||
      WriteOutput(&out, lines.data(), lines.size()) != 0) {
    return kStepFailed;
  }
  // Ends the process at once with exit code 9, with no handler or unwinding, so the written bytes
  // and the journal stay as a kill leaves them.
  TerminateProcess(GetCurrentProcess(), 9);
  return kStepFailed;
}

// Appends two lines and receives the console event of kChildEvent ("<event>
// <when>") on a thread of its own, as Windows delivers it; then commits.
DWORD AppendAndStop(const std::string& path) {
  unsigned event = 0, when = 0;
  const char* eventText = getenv(kChildEvent);
  // kChildEvent holds the console event and a When value as two decimal numbers; anything else
  // fails the step.
  if (eventText == nullptr || sscanf(eventText, "%u %u", &event, &when) != 2) return kStepFailed;
  // Installed before BeginAppend, so the console events delivered below are handled the way each
  // case expects.
  InstallSignalUndo();
  OutputFile out;
  if (BeginAppend(&out, path.c_str(), 10) != 0 || WriteOutput(&out, "one\r\ntwo\r\n", 10) != 0 ||
      FinishOutput(&out) != 0) {
    return kStepFailed;
  }
  // UndoOnConsoleEvent runs on a thread of its own, as Windows runs console handlers, and join
  // waits for it; where the event ends the run, the lines after it are not reached.
  auto deliver = [event] { std::thread(UndoOnConsoleEvent, event).join(); };
  if (when == WHILE_WRITING) deliver();
  if (when == WHILE_HELD || when == HELD_AND_RELEASED) {
    HoldStopSignals();
    // While the stops are held, the handler thread is detached and given 500 ms; the run must go
    // on past it without being undone or ended.
    std::thread(UndoOnConsoleEvent, event).detach();
    Sleep(500);
  }
  // Releasing before the commit lets the held event in, so the append is undone and the run ends,
  // as the HELD_AND_RELEASED cases expect.
  if (when == HELD_AND_RELEASED) ReleaseStopSignals();  // before the commit: undone now
  CommitOutput(&out);  // holds the stops, then passes the commit point
  // Past CommitOutput the record is gone, so an event here leaves both lines, and the case expects
  // the run to end with exit code 0.
  if (when == AFTER_COMMIT) deliver();
  ReleaseStopSignals();
  return 0;
}

// Writes a replace's temporary file and is terminated before the rename.
DWORD ReplaceThenTerminate(const std::string& path) {
  OutputFile out;
  if (BeginReplace(&out, path.c_str(), 10, WAYS_ANY_REPLACE, 0666) != 0 ||
      WriteOutput(&out, "one\r\n", 5) != 0) {
    return kStepFailed;
  }
  TerminateProcess(GetCurrentProcess(), 9);
  return kStepFailed;
}

// The constructor of this global runs before main and before any test. In a child it plays the
// role and leaves with ExitProcess, so no test runs there; without a role it does nothing.
struct ChildRole {
  ChildRole() {
    const char* role = getenv(kChildRole);
    if (role == nullptr) return;
    std::string name = role, path = ChildPath();
    // A role name matched by none of the checks below leaves this code, so the child exits as a
    // failed step.
    DWORD code = kStepFailed;
    if (name == "HoldFileWithoutSharedDeletion") code = HoldFileWithoutSharedDeletion(path);
    if (name == "AppendThenTerminate") code = AppendThenTerminate(path);
    if (name == "AppendAndStop") code = AppendAndStop(path);
    if (name == "ReplaceThenTerminate") code = ReplaceThenTerminate(path);
    ExitProcess(code);
  }
} childRole;

}  // namespace

TEST(ReplaceWin, ASecondLinkIsRewrittenInPlaceAndDevicesStraight) {
  std::string dir = MakeTempDir();
  std::string target = dir + "\\export.dta";
  WriteBytes(target, std::string(100, 'o'));
  ASSERT_TRUE(CreateHardLinkA((dir + "\\second").c_str(), target.c_str(), nullptr));
  // A second link keeps the rename way out, so both the prediction and the run must say in place.
  EXPECT_EQ(PredictReplaceWay(target.c_str()), WAY_IN_PLACE);
  OutputFile out;
  ASSERT_EQ(BeginReplace(&out, target.c_str(), 12, WAYS_ANY_REPLACE, 0666), 0);
  ASSERT_EQ(out.way, WAY_IN_PLACE);
  // Reserved but not yet written: the 100 old bytes are still all there.
  EXPECT_EQ(ReadBytes(target), std::string(100, 'o'));  // untouched until the first line
  ASSERT_EQ(WriteOutput(&out, "first\r\n", 7), 0);
  // The first whole line is already visible through the other link, with none of the old bytes
  // after it.
  EXPECT_EQ(ReadBytes(dir + "\\second"), "first\r\n");
  ASSERT_EQ(WriteOutput(&out, "more\r\n", 6), 0);
  ASSERT_EQ(FinishOutput(&out), 0);
  EXPECT_EQ(ReadBytes(dir + "\\second"), "first\r\nmore\r\n");
  EXPECT_EQ(Listing(dir), "export.dta second ");

  // The NUL device, named in either case, must be predicted and written straight, with no
  // temporary or in-place rewrite.
  for (const char* device : {"NUL", "nul"}) {
    EXPECT_EQ(PredictReplaceWay(device), WAY_STRAIGHT) << device;
    ASSERT_EQ(Replace(device, "gone\r\n", &out), 0) << device;
    EXPECT_EQ(out.way, WAY_STRAIGHT);
  }
}

TEST(ReplaceWin, AFileHeldWithoutSharedDeletionIsRewrittenInPlace) {
  std::string dir = MakeTempDir();
  std::string target = dir + "\\export.dta";
  WriteBytes(target, "old line\r\n");
  HANDLE child = StartChild("HoldFileWithoutSharedDeletion", target);
  // The child's handle must be open before the prediction is made; otherwise the rename way would
  // be chosen.
  ASSERT_TRUE(WaitForFile(target + ".held"));
  EXPECT_EQ(PredictReplaceWay(target.c_str()), WAY_IN_PLACE);
  OutputFile out;
  ASSERT_EQ(Replace(target, "new\r\n", &out), 0);
  EXPECT_EQ(out.way, WAY_IN_PLACE);
  EXPECT_EQ(ReadBytes(target), "new\r\n");
  WriteBytes(target + ".release", "");
  EXPECT_EQ(WaitForExit(child), 0u);
  // Let go, the file is replaced by rename again.
  ASSERT_EQ(Replace(target, "newer\r\n", &out), 0);
  EXPECT_EQ(out.way, WAY_RENAME);
  EXPECT_EQ(ReadBytes(target), "newer\r\n");
}

TEST(ReplaceWin, AFileOpenedWithoutSharedDeletionWhileWritingIsRewrittenInPlace) {
  std::string dir = MakeTempDir();
  std::string target = dir + "\\export.dta";
  WriteBytes(target, "old line\r\n");
  OutputFile out;
  ASSERT_EQ(BeginReplace(&out, target.c_str(), 5, WAYS_ANY_REPLACE, 0666), 0);
  // When the replace begins, nothing holds the file, so the rename way is chosen; the child opens
  // the file only after the write.
  ASSERT_EQ(out.way, WAY_RENAME);
  ASSERT_EQ(WriteOutput(&out, "new\r\n", 5), 0);
  HANDLE child = StartChild("HoldFileWithoutSharedDeletion", target);
  ASSERT_TRUE(WaitForFile(target + ".held"));
  ASSERT_EQ(FinishOutput(&out), 0);
  // FinishOutput met the child's handle, which blocks the rename, so it wrote the bytes in place
  // instead, set out.way to match, and removed its temporary.
  EXPECT_EQ(out.way, WAY_IN_PLACE);
  EXPECT_EQ(ReadBytes(target), "new\r\n");
  EXPECT_EQ(TemporaryIn(dir), "");
  WriteBytes(target + ".release", "");
  EXPECT_EQ(WaitForExit(child), 0u);
}

TEST(ReplaceWin, TheRenameWayKeepsAttributes) {
  std::string dir = MakeTempDir();
  std::string target = dir + "\\export.dta";
  WriteBytes(target, "old\r\n");
  // Hidden and archive, set on the old file, must be on the new file the rename puts in its place.
  ASSERT_TRUE(SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  OutputFile out;
  ASSERT_EQ(Replace(target, "new\r\n", &out), 0);
  EXPECT_EQ(out.way, WAY_RENAME);
  EXPECT_EQ(ReadBytes(target), "new\r\n");
  EXPECT_EQ(GetFileAttributesA(target.c_str()) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE),
            static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
}

TEST(AppendWin, ATerminatedAppendIsTakenBackByTheNextOne) {
  std::string dir = MakeTempDir();
  std::string target = dir + "\\export.dta";
  WriteBytes(target, "old\r\n");
  // Exit code 9 is the one the child's TerminateProcess gave; after it the file holds more than
  // its 5 old bytes, and a journal file is left.
  EXPECT_EQ(WaitForExit(StartChild("AppendThenTerminate", target)), 9u);
  EXPECT_GT(SizeOf(target), 5);
  EXPECT_NE(JournalsIn(dir), "");

  OutputFile next;
  // The record names start 5 and the torn part is within its plan, so it is cut back silently: no
  // notice, and the start is 5.
  ASSERT_EQ(BeginAppend(&next, target.c_str(), 5), 0);
  EXPECT_EQ(next.notice, "");
  EXPECT_EQ(next.startLength, 5);
  ASSERT_EQ(WriteOutput(&next, "new\r\n", 5), 0);
  ASSERT_EQ(FinishOutput(&next), 0);
  CommitOutput(&next);
  EXPECT_EQ(SizeOf(target), 10);
  // SizeOf already showed 10 bytes; the first 20 are compared, so a file that was not cut would
  // show its extra bytes in the failure message.
  EXPECT_EQ(ReadBytes(target).substr(0, 20), "old\r\nnew\r\n");
  EXPECT_EQ(Listing(dir), "export.dta ");
}

TEST(AppendWin, ARecordOfAnotherFileIsNotBelieved) {
  std::string dir = MakeTempDir();
  std::string torn = dir + "\\torn.dta", other = dir + "\\other.dta";
  WriteBytes(torn, "old\r\n");
  WriteBytes(other, "other\r\n");
  EXPECT_EQ(WaitForExit(StartChild("AppendThenTerminate", torn)), 9u);
  // JournalsIn ends each name with a space; pop_back drops it, leaving the single journal's name.
  std::string journal = JournalsIn(dir);
  ASSERT_NE(journal, "");
  journal.pop_back();
  // The torn file's record, given the name of the other file's journal.
  FileIdentity identity;
  ASSERT_EQ(ReadPathIdentity(other, &identity), 0);
  // The name the other file's journal would have, built from its path and inode, plus a suffix;
  // moving the torn file's journal there puts it where the other file's record is looked for.
  std::string planted = JournalFilePath(dir + "/other.dta", identity.inode) + "planted";
  ASSERT_TRUE(MoveFileA((dir + "\\" + journal).c_str(), planted.c_str()));
  long long tornLength = SizeOf(torn);

  OutputFile next;
  ASSERT_EQ(BeginAppend(&next, other.c_str(), 0), 0);
  // The record describes the torn file, not other.dta, so it is not believed: neither file is cut,
  // and the notice carries the expected wording.
  EXPECT_NE(next.notice.find("passt nicht zur Datei"), std::string::npos) << next.notice;
  ASSERT_EQ(FinishOutput(&next), 0);
  CommitOutput(&next);
  EXPECT_EQ(ReadBytes(other), "other\r\n");
  EXPECT_EQ(SizeOf(torn), tornLength);
  // The planted journal is gone after the run, and no journal of its own is left.
  EXPECT_EQ(Listing(dir), "other.dta torn.dta ");
}

TEST(InterruptionWin, ConsoleEventsUndoTheAppendUntilItsCommitPoint) {
  // Each case runs one AppendAndStop child in a fresh directory with an event and the step at
  // which it comes, and checks the exit code, the bytes and that only the file remains.
  struct Case {
    DWORD event;
    When when;
    DWORD exitCode;
    const char* bytes;
  } cases[] = {
      {CTRL_C_EVENT, WHILE_WRITING, kControlCExit, "old\r\n"},
      {CTRL_BREAK_EVENT, WHILE_WRITING, kControlCExit, "old\r\n"},
      {CTRL_CLOSE_EVENT, WHILE_WRITING, kControlCExit, "old\r\n"},
      {CTRL_SHUTDOWN_EVENT, WHILE_WRITING, kControlCExit, "old\r\n"},
      {CTRL_LOGOFF_EVENT, WHILE_WRITING, 0, "old\r\none\r\ntwo\r\n"},
      // Held from before the commit: the commit is passed, and the run ends
      // normally with the lines kept.
      {CTRL_BREAK_EVENT, WHILE_HELD, 0, "old\r\none\r\ntwo\r\n"},
      {CTRL_CLOSE_EVENT, WHILE_HELD, 0, "old\r\none\r\ntwo\r\n"},
      {CTRL_C_EVENT, AFTER_COMMIT, 0, "old\r\none\r\ntwo\r\n"},
      // Held, then let in before the commit: undone then.
      {CTRL_BREAK_EVENT, HELD_AND_RELEASED, kControlCExit, "old\r\n"},
      {CTRL_CLOSE_EVENT, HELD_AND_RELEASED, kControlCExit, "old\r\n"},
  };
  for (const Case& c : cases) {
    std::string dir = MakeTempDir();
    std::string target = dir + "\\export.dta";
    WriteBytes(target, "old\r\n");
    // Sent as two decimal numbers, the form the child's sscanf reads back.
    std::string event = std::to_string(c.event) + " " + std::to_string(c.when);
    EXPECT_EQ(WaitForExit(StartChild("AppendAndStop", target, event)), c.exitCode) << event;
    // A run undone before its commit leaves just the 5 old bytes; a run past its commit keeps both
    // lines.
    EXPECT_EQ(ReadBytes(target), c.bytes) << event;
    EXPECT_EQ(Listing(dir), "export.dta ") << event;
  }
}

// Wine does not keep a file's owner as set: the rule that judges a journal's
// owner is tested on its own.
TEST(AppendWin, OnlyAJournalThisAccountOwnsIsBelieved) {
  HANDLE token = nullptr;
  // Reads this process's user SID from its token; the 256-byte buffer holds a TOKEN_USER with its
  // SID.
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  unsigned char user[256];
  DWORD size = 0;
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, user, sizeof user, &size));
  CloseHandle(token);
  // The account's own SID must be trusted as the owner of a journal.
  EXPECT_TRUE(JournalOwnerTrusted(reinterpret_cast<TOKEN_USER*>(user)->User.Sid));
  // SIDs of the system, of groups and of a service account: none of them may own a journal that is
  // believed.
  for (WELL_KNOWN_SID_TYPE other : {WinLocalSystemSid, WinWorldSid, WinBuiltinUsersSid,
                                    WinAuthenticatedUserSid, WinLocalServiceSid}) {
    unsigned char sid[SECURITY_MAX_SID_SIZE];
    size = sizeof sid;
    ASSERT_TRUE(CreateWellKnownSid(other, nullptr, sid, &size));
    EXPECT_FALSE(JournalOwnerTrusted(sid)) << other;
  }
}

TEST(AppendWin, PastFourGiBTheBytesLandAtTheirOffsetAndAreTakenBack) {
  std::string dir = MakeTempDir();
  std::string target = dir + "\\big.dta";
  // 4 GiB plus 5 bytes, so both the old length and the append offset need more than 32 bits.
  const int64_t old = (int64_t{1} << 32) + 5;  // past what 32 bits hold
  HANDLE h =
      CreateFileA(target.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD got = 0;
  // The file is made sparse so the 4 GiB before the 5 bytes takes little disk; the result is not
  // checked.
  DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &got, nullptr);
  LARGE_INTEGER at;
  // 'old\r\n' is written as the last 5 bytes, so the file's size is exactly old.
  at.QuadPart = old - 5;
  ASSERT_TRUE(SetFilePointerEx(h, at, nullptr, FILE_BEGIN));
  ASSERT_TRUE(WriteFile(h, "old\r\n", 5, &got, nullptr));
  CloseHandle(h);
  ASSERT_EQ(SizeOf(target), old);

  OutputFile torn;
  ASSERT_EQ(BeginAppend(&torn, target.c_str(), 12), 0);
  EXPECT_EQ(torn.startLength, old);
  // This append's start is recorded in a journal file beside the file, not in an attribute.
  EXPECT_EQ(torn.journal, JOURNAL_FILE);
  ASSERT_EQ(WriteOutput(&torn, "torn l", 6), 0);
  // Closing the descriptors without AbandonOutput stands for a kill: the 6 torn bytes and the
  // journal stay.
  for (int fd : {torn.fd, torn.spareFd, torn.journalFd}) close(fd);  // killed: nothing undone
  ASSERT_EQ(SizeOf(target), old + 6);
  EXPECT_EQ(BytesAt(target, old - 5, 100), "old\r\ntorn l");

  OutputFile next;
  ASSERT_EQ(BeginAppend(&next, target.c_str(), 5), 0);
  EXPECT_EQ(next.notice, "");
  // The next run cuts the torn 6 bytes off and begins where the torn run began, at old.
  EXPECT_EQ(next.startLength, old);
  ASSERT_EQ(WriteOutput(&next, "new\r\n", 5), 0);
  ASSERT_EQ(FinishOutput(&next), 0);
  CommitOutput(&next);
  EXPECT_EQ(BytesAt(target, old - 5, 100), "old\r\nnew\r\n");
  EXPECT_EQ(Listing(dir), "big.dta ");
  // Deleted at once, so the sparse file of over 4 GiB does not stay behind.
  DeleteFileA(target.c_str());
}

TEST(LeftoversWin, WhatTerminatedRunsLeftIsRemovedByTheNextRunThere) {
  std::string dir = MakeTempDir();
  std::string target = dir + "\\export.dta", gone = dir + "\\gone.dta";
  WriteBytes(target, "old\r\n");
  WriteBytes(gone, "old\r\n");
  EXPECT_EQ(WaitForExit(StartChild("ReplaceThenTerminate", target)), 9u);
  EXPECT_NE(TemporaryIn(dir), "");
  EXPECT_EQ(WaitForExit(StartChild("AppendThenTerminate", gone)), 9u);
  ASSERT_NE(JournalsIn(dir), "");
  // Deleting the appended file leaves a journal whose file no longer exists, which the next run in
  // the directory must remove.
  ASSERT_TRUE(DeleteFileA(gone.c_str()));  // the journal's file is gone
  OutputFile out;
  ASSERT_EQ(Replace(target, "new\r\n", &out), 0);
  EXPECT_EQ(ReadBytes(target), "new\r\n");
  // One replace of a different file removed both the terminated replace's temporary and the
  // journal of the deleted file.
  EXPECT_EQ(Listing(dir), "export.dta ");
}

TEST(ReplaceWin, APipeIsWrittenStraightThroughAsItsReaderTakesTheBytes) {
  // A pipe name unique to this process, so test runs side by side do not meet.
  std::string name = "\\\\.\\pipe\\quelmardostine-test-" + std::to_string(GetCurrentProcessId());
  // Inbound only, byte mode, one instance and 4096-byte buffers; the lines below are far more than
  // one buffer holds.
  HANDLE server = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                   4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  std::string received;
  std::thread reader([&] {
    // Two clients come in turn, the replace and then the append, each opening the pipe once; each
    // read loop ends when its client closes.
    for (int client = 0; client < 2; ++client) {
      ConnectNamedPipe(server, nullptr);
      char buffer[4096];
      DWORD got = 0;
      while (ReadFile(server, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        received.append(buffer, got);
      }
      DisconnectNamedPipe(server);
    }
  });
  EXPECT_EQ(PredictReplaceWay(name.c_str()), WAY_STRAIGHT);
  // More than the pipe holds: written as the reader takes it.
  std::string lines;
  // 5000 lines come to 63890 bytes, many times the pipe's buffer, so the writes have to wait for
  // the reader.
  for (int i = 0; i < 5000; ++i) lines += "\"line " + std::to_string(i) + "\"\r\n";
  OutputFile out;
  EXPECT_EQ(Replace(name, lines, &out), 0);
  EXPECT_EQ(out.way, WAY_STRAIGHT);
  // An append to a pipe goes straight as well, with nothing to record or take back.
  ASSERT_EQ(BeginAppend(&out, name.c_str(), 10), 0);
  EXPECT_EQ(out.way, WAY_STRAIGHT);
  ASSERT_EQ(WriteOutput(&out, "appended\r\n", 10), 0);
  EXPECT_EQ(FinishOutput(&out), 0);
  reader.join();
  CloseHandle(server);
  EXPECT_EQ(received.size(), lines.size() + 10);
  // Compared as a plain bool, so a failure does not print tens of kilobytes.
  EXPECT_TRUE(received == lines + "appended\r\n");
}

TEST(LockWin, ALockHeldThroughOneOpenKeepsOthersOutButNotReaders) {
  std::string dir = MakeTempDir();
  std::string path = dir + "\\list.txt";
  WriteBytes(path, "entry\r\n");
  WriteTarget target;
  // Two descriptors on one file, both opened for appending and only if the file is regular.
  int first = OpenForWriting(path.c_str(), O_RDWR | O_APPEND, OPEN_REGULAR_ONLY, &target);
  int second = OpenForWriting(path.c_str(), O_RDWR | O_APPEND, OPEN_REGULAR_ONLY, &target);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  // The descriptor used for the lock can also read.
  EXPECT_TRUE(OpenedForReading(first));
  EXPECT_TRUE(TryLockFile(first));
  // The lock belongs to one open: the second descriptor on the same file cannot take it while the
  // first holds it.
  EXPECT_FALSE(TryLockFile(second));
  // The lock keeps no reader or writer from the file's bytes.
  EXPECT_EQ(ReadBytes(path), "entry\r\n");
  // Both descriptors can still write, and append mode puts each write at the current end.
  ASSERT_EQ(WriteAll(second, "more\r\n", 6), 0);
  ASSERT_EQ(WriteAll(first, "last\r\n", 6), 0);
  EXPECT_EQ(ReadBytes(path), "entry\r\nmore\r\nlast\r\n");
  close(first);
  // Closing the first descriptor lets the lock go, so the second can now take it.
  EXPECT_TRUE(TryLockFile(second));
  close(second);
}

TEST(ReplaceWin, APrivateNewFileAndAPathPastMaxPathAreWrittenAndReplaced) {
  std::string dir = MakeTempDir();
  // A private file (the credentials tool's 0600): created with the owner-only
  // access list, which a later replace copies.
  std::string secret = dir + "\\secret.txt";
  OutputFile out;
  // Only the rename way is allowed, so both runs create a new file; the second must still be able
  // to replace the file that the first created with its owner-only access.
  ASSERT_EQ(BeginReplace(&out, secret.c_str(), 4, WAY_RENAME, 0600), 0);
  ASSERT_EQ(WriteOutput(&out, "one\n", 4), 0);
  ASSERT_EQ(FinishOutput(&out), 0);
  ASSERT_EQ(BeginReplace(&out, secret.c_str(), 4, WAY_RENAME, 0600), 0);
  ASSERT_EQ(WriteOutput(&out, "two\n", 4), 0);
  ASSERT_EQ(FinishOutput(&out), 0);
  EXPECT_EQ(ReadBytes(secret), "two\n");

  std::string deep = dir;
  // Nested directories make the path longer than MAX_PATH; they are created with the wide call
  // through WidePath.
  while (deep.size() < 300) {
    deep += "\\verzeichnis-mit-langem-namen";
    ASSERT_TRUE(CreateDirectoryW(WidePath(deep).c_str(), nullptr)) << deep.size();
  }
  std::string target = deep + "\\export.dta";
  ASSERT_EQ(Replace(target, "old\r\n", &out), 0);
  ASSERT_EQ(Replace(target, "new\r\n", &out), 0);
  EXPECT_EQ(out.way, WAY_RENAME);
  ASSERT_EQ(BeginAppend(&out, target.c_str(), 5), 0);
  ASSERT_EQ(WriteOutput(&out, "add\r\n", 5), 0);
  ASSERT_EQ(FinishOutput(&out), 0);
  CommitOutput(&out);
  // Read back with the wide call and WidePath, as the path is longer than MAX_PATH.
  HANDLE h = CreateFileW(WidePath(target).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  char bytes[32];
  DWORD got = 0;
  ReadFile(h, bytes, sizeof bytes, &got, nullptr);
  CloseHandle(h);
  // The second replace left 'new', and the append added its line right after it.
  EXPECT_EQ(std::string(bytes, got), "new\r\nadd\r\n");
}
