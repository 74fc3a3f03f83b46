// Appends that a kill, a neighbour's file or a starved process must not cost
// a byte: the record of a killed append believed only for its very file, an
// append and its download list entry taken back together, nothing of ours
// left behind, and no weaker way for want of a descriptor. The real binary,
// with the record kept in an extended attribute and, under a shim that hides
// user attributes, in a journal file beside the export file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "common/test_support.h"
#include "output/content_digest.h"
#include "output/journal.h"

namespace {

const char kNoUserAttributes[] = "LD_PRELOAD=" QUELMARDOSTINE_SHIM_DIR "/no_user_attributes.so";
const char kOld[] = "old line\r\n";

// Where a run keeps the record of its append.
struct Place {
  const char* name;
  bool inFile;  // a journal file beside the export file, not an attribute
  std::vector<std::string> env;
};

const Place kPlaces[] = {
    {"attribute", false, {}},
    {"journal file", true, {kNoUserAttributes, ASAN_LINK_ORDER}},
};

// `env` with `entry` added; shims to preload and sanitizer options add up.
std::vector<std::string> With(std::vector<std::string> env, const std::string& entry) {
  std::string name = entry.substr(0, entry.find('=') + 1);
  for (std::string& e : env) {
    if (e.compare(0, name.size(), name) != 0) continue;
    e += ":" + entry.substr(name.size());
    return env;
  }
  env.push_back(entry);
  return env;
}

class AppendJournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    inst = MakeInstallation();
    // About 5 MB: five blocks, each slowed by the shim.
    Ini("[BIG]\nSQL001=SELECT seq, REPEAT('x', 40) FROM MANDANT1.seq_1_to_100000\n"
        "[S]\nSQL001=SELECT 'next'\n");
  }
  void Ini(const std::string& content) {
    WriteBytes(inst.work + "/QUELMARDOSTINE.MYSQL.INI", content);
  }
  std::string Work(const std::string& name) { return inst.work + "/" + name; }
  ProgramResult Append(const std::string& file, const std::vector<std::string>& env) {
    return RunProgram(inst.work, {QUELMARDOSTINE_BIN, "S", "T1", file, "0"}, "", env);
  }
  // Kills a large append into `file` with SIGKILL once it has grown beyond
  // the old content; its part stays torn in the file.
  void KillGrowingAppend(const std::string& file, const std::vector<std::string>& env) {
    long long before = SizeOf(Work(file));
    pid_t pid = SpawnTool(inst.work, {"BIG", "T1", file, "0"}, With(env, SLOW_WRITE_SHIM));
    bool grown = WaitUntil([&] { return SizeOf(Work(file)) > before; });
    kill(pid, SIGKILL);
    WaitChild(pid, "the append", DeadlineIn(kChildBoundSeconds));
    ASSERT_TRUE(grown);
  }
  Installation inst;
};

// Creates files in `dir` until one gets inode `inode`; returns its path or "".
std::string FileOnInode(const std::string& dir, ino_t inode) {
  for (int i = 0; i < 2000; ++i) {
    std::string path = dir + "/new" + std::to_string(i) + ".dta";
    WriteBytes(path, "");
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && st.st_ino == inode) return path;
  }
  return "";
}

// A record for `path` as a run would make it, with `change` applied.
// The run killed between two blocks: `oldLength` old bytes, then its own.
template <typename F>
std::string RecordFor(const std::string& path, long long oldLength, F change) {
  int fd = open(path.c_str(), O_RDONLY);
  AppendRecord record;
  EXPECT_EQ(ReadFileIdentity(fd, &record.file), 0);
  std::string content = ReadBytes(path);
  ContentDigest written;
  AddToDigest(&written, content.data() + oldLength, content.size() - oldLength);
  close(fd);
  record.oldLength = oldLength;
  record.reached = static_cast<long long>(content.size());
  record.reachedDigest = DigestValue(written);
  record.plannedEnd = record.reached + 1000;
  change(&record.file);
  return FormatAppendRecord(record);
}

void PutRecord(const std::string& path, const std::string& record, bool inFile) {
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  if (inFile) {
    std::string journal = JournalFilePath(path, st.st_ino) + "planted";
    WriteBytes(journal, record);
    chmod(journal.c_str(), 0600);
  } else {
    ASSERT_EQ(setxattr(path.c_str(), JOURNAL_ATTRIBUTE_NAME, record.data(), record.size(), 0), 0);
  }
}

}  // namespace

TEST_F(AppendJournalTest, KilledAppendIsTakenBackButNeverFromTheFileThatGetsItsInode) {
  for (const Place& place : kPlaces) {
    SCOPED_TRACE(place.name);
    WriteBytes(Work("big.dta"), kOld);
    KillGrowingAppend("big.dta", place.env);
    EXPECT_EQ(Append("big.dta", place.env).exitCode, 0);
    EXPECT_EQ(ReadBytes(Work("big.dta")), std::string(kOld) + "\"next\"\r\n");

    // Killed again, then the calling application deletes the file, and a new
    // file in the directory gets its inode at once.
    KillGrowingAppend("big.dta", place.env);
    struct stat st;
    ASSERT_EQ(stat(Work("big.dta").c_str(), &st), 0);
    ASSERT_EQ(unlink(Work("big.dta").c_str()), 0);
    std::string reused = FileOnInode(inst.work, st.st_ino);
    if (reused.empty()) GTEST_SKIP() << "the file system did not hand out the inode again";
    std::string lines;
    for (int i = 0; i < 200; ++i) lines += "\"line " + std::to_string(i) + "\"\r\n";
    WriteBytes(reused, lines);
    std::string name = reused.substr(inst.work.size() + 1);
    EXPECT_EQ(Append(name, place.env).exitCode, 0);
    EXPECT_EQ(ReadBytes(reused), lines + "\"next\"\r\n");
    EXPECT_EQ(Listing(inst.work).find(JOURNAL_FILE_PREFIX), std::string::npos);
    RunProgram(inst.work, {"/bin/sh", "-c", "rm -f new*.dta"});
  }
}

TEST_F(AppendJournalTest, RecordIsBelievedOnlyForTheVeryFileItWasMadeFor) {
  const long long torn = 100;
  struct Case {
    const char* what;
    void (*change)(FileIdentity*);
    bool believed;
  } cases[] = {
      {"made for it", [](FileIdentity*) {}, true},
      // Where the file system keeps no such mark, the record names one the
      // file does not have.
      {"another birth time",
       [](FileIdentity* f) {
         f->birthNanoseconds ^= 1;
         f->birthKnown = true;
       },
       false},
      {"another generation",
       [](FileIdentity* f) {
         f->generation ^= 1;
         f->generationKnown = true;
       },
       false},
      {"another inode: a file the test made", [](FileIdentity*) {}, false},
      {"another file system", [](FileIdentity* f) { f->fileSystem ^= 1; }, false},
  };
  const Case& otherFile = cases[3];
  for (const Place& place : kPlaces) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(place.name) + ", " + c.what);
      std::string file = Work("x.dta");
      unlink(file.c_str());
      WriteBytes(file, std::string(kOld) + std::string(torn, 't'));
      std::string record = RecordFor(file, sizeof kOld - 1, c.change);
      if (&c == &otherFile) {
        // Named wholly after another file that is there: never an inode
        // that may or may not belong to something else in the directory.
        WriteBytes(Work("other.dta"), "");
        record = RecordFor(file, sizeof kOld - 1, [&](FileIdentity* f) {
          int fd = open(Work("other.dta").c_str(), O_RDONLY);
          EXPECT_EQ(ReadFileIdentity(fd, f), 0);
          close(fd);
        });
      }
      PutRecord(file, record, place.inFile);
      ProgramResult r = Append("x.dta", place.env);
      EXPECT_EQ(r.exitCode, 0) << r.out;
      std::string kept =
          c.believed ? std::string(kOld) : std::string(kOld) + std::string(torn, 't');
      EXPECT_EQ(ReadBytes(file), kept + "\"next\"\r\n");
      // A stale attribute is explained in the log, and so is a journal file
      // whose record names a file that is there; a journal file whose own
      // file is gone is a leftover, removed without a word.
      bool noticed = ReadBytes(inst.logPath).find("passt nicht zur Datei") != std::string::npos;
      EXPECT_EQ(noticed, !c.believed && (!place.inFile || &c == &otherFile));
      unlink(Work("other.dta").c_str());
      EXPECT_EQ(Listing(inst.work).find(JOURNAL_FILE_PREFIX), std::string::npos);
      unlink(inst.logPath.c_str());
    }
  }
}

TEST_F(AppendJournalTest, WhatOthersWroteAfterAKillIsNeverCutNorGrown) {
  for (const Place& place : kPlaces) {
    SCOPED_TRACE(place.name);
    // A line added with >> after the kill, and the file written anew with >.
    for (bool rewrite : {false, true}) {
      WriteBytes(Work("x.dta"), kOld);
      KillGrowingAppend("x.dta", place.env);
      std::string other = rewrite ? std::string("\"first\",\"line\"\r\n\"second\",\"line\"\r\n")
                                  : ReadBytes(Work("x.dta")) + "NOTE FROM ANOTHER PROGRAM\r\n";
      WriteBytes(Work("x.dta"), other);
      EXPECT_EQ(Append("x.dta", place.env).exitCode, 0);
      EXPECT_EQ(ReadBytes(Work("x.dta")), other + "\"next\"\r\n") << rewrite;
      EXPECT_NE(ReadBytes(inst.logPath).find("nicht gekuerzt"), std::string::npos);
      unlink(inst.logPath.c_str());
    }
    // Emptied by another process while the append runs, then the run is
    // stopped: nothing of it to take back, and the file is not grown again.
    WriteBytes(Work("x.dta"), kOld);
    pid_t pid = SpawnTool(inst.work, {"BIG", "T1", "x.dta", "0"}, With(place.env, SLOW_WRITE_SHIM));
    ASSERT_TRUE(WaitUntil([&] { return SizeOf(Work("x.dta")) > 10; }));
    ASSERT_EQ(truncate(Work("x.dta").c_str(), 0), 0);
    kill(pid, SIGTERM);
    WaitChild(pid, "the append", DeadlineIn(kChildBoundSeconds));
    EXPECT_EQ(ReadBytes(Work("x.dta")).find('\0'), std::string::npos);
    EXPECT_LT(SizeOf(Work("x.dta")), 5 << 20);
  }
}

TEST_F(AppendJournalTest, OnlyBytesProvenToBeTheKilledRunsOwnAreTakenBack) {
  const std::string torn = "LD_PRELOAD=" QUELMARDOSTINE_SHIM_DIR "/torn_write.so";
  // Another program's lines after the kill, ending at the file's second page.
  std::string others;
  for (int i = 0; others.size() < 8192 - sizeof kOld + 1; ++i) {
    others += "NOTE " + std::to_string(i) + " FROM ANOTHER PROGRAM\r\n";
  }
  others.resize(8192 - (sizeof kOld - 1) - 2);
  others += "\r\n";
  for (const Place& place : kPlaces) {
    SCOPED_TRACE(place.name);
    // Killed while its second block was copied, three pages into it: the file
    // ends inside the block, at a page, and all of it is the run's own.
    WriteBytes(Work("x.dta"), kOld);
    std::vector<std::string> env = With(With(place.env, torn), ASAN_LINK_ORDER);
    env.push_back("QM_TORN_PAGES=3");
    ProgramResult r = RunProgram(inst.work, {QUELMARDOSTINE_BIN, "BIG", "T1", "x.dta", "0"}, "",
                                 With(env, "QM_TORN_WRITE=2"));
    ASSERT_TRUE(r.exitCode == -1 && !r.timedOut) << r.out << r.err;
    long long size = SizeOf(Work("x.dta"));
    ASSERT_GT(size, 64 * 4096);
    ASSERT_EQ(size % 4096, 0);
    EXPECT_EQ(Append("x.dta", place.env).exitCode, 0);
    EXPECT_EQ(ReadBytes(Work("x.dta")), std::string(kOld) + "\"next\"\r\n");
    EXPECT_FALSE(PathExists(inst.logPath));

    // Killed after its record was made, before its first byte; then another
    // program appends lines that end at a page inside the recorded block.
    WriteBytes(Work("x.dta"), kOld);
    r = RunProgram(inst.work, {QUELMARDOSTINE_BIN, "BIG", "T1", "x.dta", "0"}, "",
                   With(With(place.env, torn), ASAN_LINK_ORDER));
    ASSERT_TRUE(r.exitCode == -1 && !r.timedOut) << r.out << r.err;
    ASSERT_EQ(ReadBytes(Work("x.dta")), kOld);
    WriteBytes(Work("x.dta"), std::string(kOld) + others);
    ASSERT_EQ(SizeOf(Work("x.dta")), 8192);
    EXPECT_EQ(Append("x.dta", place.env).exitCode, 0);
    EXPECT_EQ(ReadBytes(Work("x.dta")), std::string(kOld) + others + "\"next\"\r\n");
    EXPECT_EQ(ReadBytes(inst.logPath),
              "Datei x.dta: Laenge passt nicht zum Journal eines abgebrochenen Laufs, nicht "
              "gekuerzt\r\n\r\n");
    EXPECT_EQ(Listing(inst.work).find(JOURNAL_FILE_PREFIX), std::string::npos);
    unlink(inst.logPath.c_str());
  }
}

TEST_F(AppendJournalTest, AnAppendThatWritesNothingLeavesNoRecord) {
  for (const Place& place : kPlaces) {
    // No room for a byte (a file-size limit at the old length), or SIGTERM
    // while the record is made durable.
    for (bool signalled : {false, true}) {
      SCOPED_TRACE(std::string(place.name) + (signalled ? ", SIGTERM" : ", file-size limit"));
      unlink(Work("x.dta").c_str());
      WriteBytes(Work("x.dta"), kOld);
      std::vector<std::string> argv = {QUELMARDOSTINE_BIN, "S", "T1", "x.dta", "0"};
      ProgramResult r;
      if (signalled) {
        std::vector<std::string> env =
            With(With(place.env, "LD_PRELOAD=" QUELMARDOSTINE_SHIM_DIR "/sync_gate.so"),
                 ASAN_LINK_ORDER);
        env.push_back(std::string("QM_GATE_PATH=") +
                      (place.inFile ? JOURNAL_FILE_PREFIX : "/x.dta"));
        bool reached;
        r = RunSignalledAtGate(inst.work, argv, env, inst.root, SIGTERM, &reached);
        ASSERT_TRUE(reached);
      } else {
        argv.insert(argv.begin(), {"/bin/sh", "-c", "\"$@\"; echo $? > status", "sh",
                                   "/usr/bin/prlimit", "--fsize=10"});
        r = RunProgram(inst.work, argv, "", place.env);
      }
      EXPECT_EQ(ReadBytes(Work("status")), signalled ? "143\n" : "6\n") << r.out;
      EXPECT_EQ(ReadBytes(Work("x.dta")), kOld);
      char value[8];
      EXPECT_EQ(getxattr(Work("x.dta").c_str(), JOURNAL_ATTRIBUTE_NAME, value, sizeof value), -1);
      EXPECT_EQ(errno, ENODATA);
      EXPECT_EQ(Listing(inst.work).find(JOURNAL_FILE_PREFIX), std::string::npos);
      EXPECT_FALSE(PathExists(Work("DNLLIST.TXT")));
      unlink(Work("status").c_str());
    }
  }
}

TEST_F(AppendJournalTest, NothingOfOursOutlivesTheFileItWasFor) {
  const Place& journalFile = kPlaces[1];
  WriteBytes(Work("big.dta"), kOld);
  KillGrowingAppend("big.dta", journalFile.env);
  ASSERT_NE(Listing(inst.work).find(JOURNAL_FILE_PREFIX), std::string::npos);
  ASSERT_EQ(unlink(Work("big.dta").c_str()), 0);
  // Another account's file of that name is not ours to remove; only root can
  // plant one.
  std::string foreign = std::string(JOURNAL_FILE_PREFIX) + "1-other";
  bool planted = geteuid() == 0;
  if (planted) {
    WriteBytes(Work(foreign), "not ours\n");
    ASSERT_EQ(chown(Work(foreign).c_str(), 65534, 65534), 0);
  }

  // Any later run in that directory, in either mode, with or without attributes.
  EXPECT_EQ(RunProgram(inst.work, {QUELMARDOSTINE_BIN, "S", "T1", "other.dta", "1"}).exitCode, 0);
  EXPECT_EQ(Listing(inst.work),
            (planted ? foreign + " " : "") +
                "Brevalund_php DNLLIST.TXT QUELMARDOSTINE.MYSQL.INI other.dta ");
}

TEST_F(AppendJournalTest, AppendAndItsListEntryAreOneUnit) {
  // The run waits for the download list's lock after its lines are in the
  // file, and the caller's timeout ends it there.
  for (const Place& place : kPlaces) {
    for (const char* signal : {"TERM", "KILL"}) {
      SCOPED_TRACE(std::string(place.name) + ", SIG" + signal);
      WriteBytes(Work("x.dta"), kOld);
      WriteBytes(Work("DNLLIST.TXT"), "");
      int list = open(Work("DNLLIST.TXT").c_str(), O_RDONLY);
      ASSERT_EQ(flock(list, LOCK_EX | LOCK_NB), 0);
      std::vector<std::string> argv = {
          "/usr/bin/timeout", "-s", signal, "2", QUELMARDOSTINE_BIN, "S", "T1", "x.dta", "0"};
      ProgramResult r = RunProgram(inst.work, argv, "", place.env);
      close(list);
      EXPECT_NE(r.exitCode, 0);  // 124, or killed along with the timeout command
      // The caller retries: the lines are there once, and listed.
      r = Append("x.dta", place.env);
      EXPECT_EQ(r.exitCode, 0);
      EXPECT_EQ(ReadBytes(Work("x.dta")), std::string(kOld) + "\"next\"\r\n");
      EXPECT_EQ(ReadBytes(Work("DNLLIST.TXT")), "X.DTA\r\n");
    }
  }
  // An export file that is the download list itself.
  unlink(Work("DNLLIST.TXT").c_str());
  WriteBytes(Work("dnllist.txt"), "OLD.DTA\r\n");
  ProgramResult r = Append("dnllist.txt", {});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(ReadBytes(Work("dnllist.txt")), "OLD.DTA\r\n\"next\"\r\nDNLLIST.TXT\r\n");
  unlink(Work("dnllist.txt").c_str());
  // A list that cannot be opened is logged, the run succeeds, and its lines stay.
  unlink(Work("DNLLIST.TXT").c_str());
  ASSERT_EQ(mkdir(Work("DNLLIST.TXT").c_str(), 0755), 0);
  WriteBytes(Work("x.dta"), kOld);
  EXPECT_EQ(Append("x.dta", {}).exitCode, 0);
  EXPECT_EQ(Append("x.dta", {}).exitCode, 0);
  EXPECT_EQ(ReadBytes(Work("x.dta")), std::string(kOld) + "\"next\"\r\n\"next\"\r\n");
  EXPECT_EQ(ReadBytes(inst.logPath),
            "Datei DNLLIST.TXT konnte nicht ge\xf6"
            "ffnet werden\r\n\r\n"
            "Datei DNLLIST.TXT konnte nicht ge\xf6"
            "ffnet werden\r\n\r\n");
}

TEST_F(AppendJournalTest, NoDescriptorForTheOutputMeansCannotBeOpenedNeverAWeakerWay) {
  // Standard descriptors, the connection and the export file take five; a
  // replace needs one more for its temporary file or the directory lock, an
  // append one for the download list step, and a journal file one for itself
  // and one to sync its directory.
  struct Case {
    const char* limit;
    const char* mode;
    int exitCode[2];  // with the record in an attribute, in a journal file
  } cases[] = {
      {"5", "1", {6, 6}}, {"5", "0", {6, 6}}, {"6", "1", {0, 0}},
      {"6", "0", {0, 6}}, {"7", "0", {0, 6}}, {"8", "0", {0, 0}},
  };
  for (const Place& place : kPlaces) {
    for (const Case& c : cases) {
      int expectedExit = c.exitCode[place.inFile ? 1 : 0];
      SCOPED_TRACE(std::string(place.name) + ", limit " + c.limit + ", mode " + c.mode);
      WriteBytes(Work("saldowert.dta"), kOld);
      unlink(Work("new.dta").c_str());
      WriteBytes(Work("DNLLIST.TXT"), "SALDOWERT.DTA\r\n");
      for (const char* name : {"saldowert.dta", "new.dta"}) {
        ProgramResult r =
            RunProgram(inst.work,
                       {"/usr/bin/prlimit", std::string("--nofile=") + c.limit, QUELMARDOSTINE_BIN,
                        "S", "T1", name, c.mode},
                       "", With(place.env, "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"));
        EXPECT_EQ(r.exitCode, expectedExit) << name << r.out;
        if (expectedExit != 0) {
          EXPECT_NE(r.out.find(ConsoleText("Ausgabedatei konnte nicht geoeffnet werden\n")),
                    std::string::npos)
              << name << r.out;
        }
      }
      bool written = expectedExit == 0;
      bool appended = c.mode[0] == '0';
      EXPECT_EQ(ReadBytes(Work("saldowert.dta")), !written   ? kOld
                                                  : appended ? std::string(kOld) + "\"next\"\r\n"
                                                             : "\"next\"\r\n");
      EXPECT_EQ(PathExists(Work("new.dta")), written);
      // Whatever happens, SALDOWERT.DTA is listed once.
      EXPECT_EQ(ReadBytes(Work("DNLLIST.TXT")),
                written ? "SALDOWERT.DTA\r\nNEW.DTA\r\n" : "SALDOWERT.DTA\r\n");
      EXPECT_EQ(Listing(inst.work).find(".quelmardostine"), std::string::npos);
    }
  }
  // With one descriptor less the statement file cannot be opened: a failure
  // of its own, never a missing statement.
  ProgramResult r = RunProgram(
      inst.work, {"/usr/bin/prlimit", "--nofile=4", QUELMARDOSTINE_BIN, "S", "T1", "x.dta", "1"},
      "", {"ASAN_OPTIONS=detect_leaks=0"});
  EXPECT_EQ(r.exitCode, 5) << r.out;
  EXPECT_EQ(r.out, ConsoleText("Datei .\\QUELMARDOSTINE.MYSQL.INI konnte nicht gelesen werden: "
                               "Too many open files\n"));
}

TEST_F(AppendJournalTest, WhatIsSyncedComesBeforeWhatDependsOnIt) {
  std::string log = inst.root + "/synced";
  std::string shim = "LD_PRELOAD=" QUELMARDOSTINE_SHIM_DIR "/sync_log.so";
  std::string dir = inst.work;
  // The recorded steps that matter, each found after the one before (a step
  // ending in a line end is a whole line).
  auto InOrder = [&](const std::vector<std::string>& steps) {
    std::string recorded = ReadBytes(log);
    size_t at = 0;
    for (const std::string& step : steps) {
      at = recorded.find(step, at);
      if (at == std::string::npos) return step + " missing or out of order in:\n" + recorded;
    }
    return std::string();
  };
  struct Case {
    const char* what;
    const char* mode;
    std::vector<std::string> env;
    std::vector<std::string> steps;
  } cases[] = {
      {"replace: the new file, its name, the name's directory, then the list entry",
       "1",
       {},
       {"fsync file " + dir + "/.quelmardostine-tmp-", "rename x.dta\n", "fsync dir " + dir + "\n",
        "write " + dir + "/DNLLIST.TXT\n", "fsync file " + dir + "/DNLLIST.TXT\n"}},
      {"append: the record on the file before its first new byte, its removal before the "
       "list entry",
       "0",
       {},
       {"setxattr user.quelmardostine.append\n", "fsync file " + dir + "/x.dta\n",
        "write " + dir + "/x.dta\n", "fsync file " + dir + "/x.dta\n",
        "removexattr user.quelmardostine.append\n", "fsync file " + dir + "/x.dta\n",
        "write " + dir + "/DNLLIST.TXT\n", "fsync file " + dir + "/DNLLIST.TXT\n"}},
      {"append: the journal file and its name before the first new byte, emptied before the "
       "list entry",
       "0",
       {kNoUserAttributes},
       {"write " + dir + "/.quelmardostine-journal-",
        "fsync file " + dir + "/.quelmardostine-journal-", "fsync dir " + dir + "\n",
        "write " + dir + "/x.dta\n", "fsync file " + dir + "/x.dta\n",
        "fsync file " + dir + "/.quelmardostine-journal-", "write " + dir + "/DNLLIST.TXT\n",
        "fsync file " + dir + "/DNLLIST.TXT\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(Work("x.dta"), kOld);
    unlink(log.c_str());
    std::vector<std::string> env = With(c.env, shim);
    env = With(env, ASAN_LINK_ORDER);
    env.push_back("QM_SYNC_LOG=" + log);
    ProgramResult r =
        RunProgram(inst.work, {QUELMARDOSTINE_BIN, "S", "T1", "x.dta", c.mode}, "", env);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(InOrder(c.steps), "");
  }
}
