// The files a run writes, as a user must be able to trust them: written
// where their paths point (through links, into pipes and descriptors),
// never lost when another output fails, never mixed with another run's or
// written over an input, and the words about them.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/run.h"

namespace {

namespace fs = std::filesystem;
using support::Launch;
using support::Listing;
using support::RunBinary;
using support::TempDir;
using support::WriteFile;
using Outcome = support::Result;

using support::IsFramePng;
using support::IsWholeGif;
using support::ReadFile;

// A record as the run writes it: its header, its seed, whole lines.
bool IsRecord(const std::string& text, int seed) {
  return support::IsWholeRecord(text) &&
         text.find("\nseed " + std::to_string(seed) + "\n") != std::string::npos;
}

// Names left under a temporary name anywhere below `dir`.
std::vector<std::string> Temporaries(const fs::path& dir) {
  std::vector<std::string> left;
  for (const std::string& name : Listing(dir)) {
    if (name.find(".tmp") != std::string::npos) left.push_back(name);
  }
  return left;
}

Outcome RunIn(const TempDir& dir, std::vector<std::string> args) {
  Launch l;
  l.cwd = dir.path();
  l.args = std::move(args);
  return RunBinary(l);
}

// ---- written where the path points ----

// An output named through a link writes the file the link leads to; the
// link stays a link. `--record /dev/stdout` once replaced the system's
// link with a file: a folder named dev in the test's own folder stands in
// for /dev here.
TEST(WrittenWhereItPoints, ThroughLinksTheLinkStaysAndItsTargetGetsTheBytes) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // name -> target
    const char* given;                                       // the name the output is given
    const char* target;                                      // where the bytes must land
  };
  const Case cases[] = {
      {"a link beside its file", {{"shot", "real"}}, "shot", "real"},
      {"a link named like /dev/stdout", {{"dev/stdout", "../out"}}, "dev/stdout", "out"},
      {"a chain of links", {{"a", "b"}, {"b", "sub/c"}}, "a", "sub/c"},
      {"an absolute link", {{"abs", ""}}, "abs", "real"},
      {"a dangling link", {{"new", "made"}}, "new", "made"},
  };
  struct Output {
    const char* option;
    const char* extension;
    bool (*valid)(const std::string& path);
  };
  const Output outputs[] = {
      {"--record", ".txt", [](const std::string& p) { return IsRecord(ReadFile(p), 3); }},
      {"--screenshot", ".png", [](const std::string& p) { return IsFramePng(p); }},
      {"--gif", ".gif", [](const std::string& p) { return IsWholeGif(ReadFile(p)); }},
  };
  for (const Case& c : cases) {
    for (const Output& out : outputs) {
      SCOPED_TRACE(std::string(c.name) + ", " + out.option);
      TempDir dir;
      fs::create_directories(dir / "dev");
      fs::create_directories(dir / "sub");
      const std::string ext = out.extension;
      if (std::string(c.target) != "made") WriteFile(dir / (c.target + ext), "old");
      for (const auto& [name, target] : c.links) {
        const std::string to = target.empty() ? dir / ("real" + ext) : target + ext;
        fs::create_symlink(to, dir / (name + ext));
      }
      const Outcome o = RunIn(
          dir, {"--headless", "--seed", "3", "--frames", "4", out.option, c.given + ext});
      EXPECT_EQ(o.status, 0) << o.err;
      for (const auto& [name, target] : c.links) {
        EXPECT_TRUE(fs::is_symlink(dir / (name + ext))) << name << " is no longer a link";
      }
      EXPECT_TRUE(out.valid(dir / (c.target + ext))) << "the target did not get the output";
      EXPECT_EQ(Temporaries(dir.path()), std::vector<std::string>{});
    }
  }
}

// An output that is the process's own standard output, by any of its
// names, gets the file's bytes alone: the key list and the rate line go
// to standard error for that run (`--record /dev/stdout > out.txt` once
// replaced the link, and then held the texts before the record).
TEST(WrittenWhereItPoints, StandardOutputByAnyNameGetsTheFileAndTheTextsGoToStandardError) {
  TempDir dir;
  const std::string own = dir / "out.txt";
  for (const std::string& name : {std::string("/dev/stdout"), std::string("/dev/fd/1"),
                                  std::string("/proc/self/fd/1"), own}) {
    SCOPED_TRACE(name);
    Launch l;
    l.args = {"--headless", "--seed", "3", "--record", name};
    const int out = open(own.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open((dir / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const pid_t pid = support::Spawn(l, out, err);
    close(out);
    close(err);
    int raw = 0;
    ASSERT_EQ(waitpid(pid, &raw, 0), pid);
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 0);
    const std::string text = ReadFile(dir / "out.txt");
    EXPECT_TRUE(IsRecord(text, 3)) << text;
    const std::string said = ReadFile(dir / "err.txt");
    EXPECT_EQ(said.rfind(support::kKeyList + "FPS: ", 0), 0u) << said;
    EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"err.txt", "out.txt"}));
  }
}

// libpng's "Write Error" hid the system's reason.
TEST(NeverLost, APngThatCannotBeWrittenSaysTheSystemsReason) {
  const Outcome o = RunBinary({"--export-heightmap", "/dev/full", "--seed", "1"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(
      o.err,
      "plasmascape: cannot write /dev/full: No space left on device; choose a writable path\n");
}

// A replaced file keeps its mode; the temporary's suffix does not make a
// long name too long.
TEST(WrittenWhereItPoints, AReplacedFileKeepsItsModeAndALongNameIsTaken) {
  TempDir dir;
  WriteFile(dir / "private.txt", "old");
  ASSERT_EQ(chmod((dir / "private.txt").c_str(), 0600), 0);
  const std::string long_name(250, 'r');
  const std::string long_folder(255, 'd');
  const Outcome o = RunIn(dir, {"--headless", "--seed", "3", "--record", "private.txt",
                                "--screenshot", long_name, "--dump", long_folder});
  EXPECT_EQ(o.status, 0) << o.err;
  struct stat st {};
  ASSERT_EQ(stat((dir / "private.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_TRUE(IsRecord(ReadFile(dir / "private.txt"), 3));
  EXPECT_TRUE(IsFramePng(dir / long_name));
  EXPECT_TRUE(IsFramePng(dir / (long_folder + "/frame-00000.png")));
  EXPECT_EQ(Temporaries(dir.path()), std::vector<std::string>{});
}

// Standard output or error closed: the files opened are not given their
// descriptors, so nothing of the program's text lands in a clip.
TEST(WrittenWhereItPoints, ClosedStandardDescriptorsAreNotTakenByAFile) {
  for (const int closed : {1, 2}) {
    SCOPED_TRACE("descriptor " + std::to_string(closed) + " closed");
    TempDir dir;
    WriteFile(dir / "k.txt", "0 down Q\n");
    Launch l;
    l.args = {"--headless",  "--keys",   dir / "k.txt", "--gif",
              dir / "x.gif", "--record", dir / "r.txt"};
    const pid_t pid = fork();
    if (pid == 0) {
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      close(closed);
      support::ExecInChild(l);
    }
    int raw = 0;
    ASSERT_EQ(waitpid(pid, &raw, 0), pid);
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 0);
    EXPECT_TRUE(IsWholeGif(ReadFile(dir / "x.gif"))) << ReadFile(dir / "x.gif").substr(0, 40);
    EXPECT_TRUE(IsRecord(ReadFile(dir / "r.txt"), 0) ||
                ReadFile(dir / "r.txt").rfind("# plasmascape", 0) == 0);
  }
}

// ---- never mixed, never written over by surprise ----

// Refused before the run (status 2, one line naming the output, nothing
// written): an output inside the dump folder would take a frame's place,
// an output that is the key script would be lost as it is read, a folder
// that already holds frames (of any width) would mix two runs. A link is
// the file it leads to, even one that is not there yet; a loop of links
// leads to none, and is never replaced by a file.
TEST(NeverMixed, OutputsThatWouldMixOrOverwriteAreRefusedBeforeTheRun) {
  struct Case {
    const char* name;
    std::vector<std::string> args;  // in the temporary folder, which holds k.txt and old/
    const char* message;
  };
  const Case cases[] = {
      {"a screenshot in the dump folder",
       {"--dump", "ed", "--screenshot", "ed/frame-00002.png"},
       "--screenshot ed/frame-00002.png is inside the --dump folder ed"},
      {"a record in the dump folder",
       {"--dump", "ed", "--record", "ed/frame-00002.png"},
       "--record ed/frame-00002.png is inside the --dump folder ed"},
      {"a record in a dump folder still to make",
       {"--dump", "dd", "--record", "dd/flight.txt"},
       "--record dd/flight.txt is inside the --dump folder dd"},
      {"a record that is the key script",
       {"--keys", "k.txt", "--record", "k.txt"},
       "--record k.txt is the key script the run reads (--keys)"},
      {"a record that is the key script by another name",
       {"--keys", "k.txt", "--record", "./old/../k.txt"},
       "--record ./old/../k.txt is the key script the run reads (--keys)"},
      {"a record that is a hard link of the key script",
       {"--keys", "k.txt", "--record", "hard.txt"},
       "--record hard.txt is the key script the run reads (--keys)"},
      {"a folder with frames past 99,999",
       {"--dump", "old"},
       "it already holds frames (frame-100000.png)"},
      {"an empty dump folder name", {"--dump", ""}, "--dump needs a folder name"},
      {"a link to a frame the dump will write",
       {"--dump", "ed", "--record", "last.png"},
       "--record last.png is inside the --dump folder ed"},
      {"a link to another output not written yet",
       {"--screenshot", "shot.png", "--record", "later.txt"},
       "both name"},
      {"a loop of links", {"--record", "loop1"}, "--record loop1: it is a loop of links"},
      {"a link into a missing folder",
       {"--gif", "far.gif"},
       "--gif far.gif: there is no folder /nonexistent-plasmascape"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "k.txt", "# a long hand-written flight\n0 down Q\n600 up Q\n");
    ASSERT_EQ(link((dir / "k.txt").c_str(), (dir / "hard.txt").c_str()), 0);
    fs::create_directory(dir / "old");
    WriteFile(dir / "old/frame-100000.png", "an earlier run's");
    fs::create_symlink("ed/frame-00001.png", dir / "last.png");
    fs::create_symlink("shot.png", dir / "later.txt");
    fs::create_symlink("loop2", dir / "loop1");
    fs::create_symlink("loop1", dir / "loop2");
    fs::create_symlink("/nonexistent-plasmascape/x.gif", dir / "far.gif");
    const std::set<std::string> before = Listing(dir.path());
    std::vector<std::string> args = {"--headless", "--frames", "3"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome o = RunIn(dir, args);
    EXPECT_EQ(o.status, 2) << o.err;
    EXPECT_EQ(o.err.rfind("plasmascape: ", 0), 0u) << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(Listing(dir.path()), before);
    EXPECT_EQ(ReadFile(dir / "k.txt"), "# a long hand-written flight\n0 down Q\n600 up Q\n");
  }
}

// A link in a sticky folder anyone may write to (/tmp) is followed only
// by its owner or when the folder's owner made it, as the kernel's
// fs.protected_symlinks does, whatever that setting is: else another user
// could plant one there to have the run write over a file of its user's.
// The link is another user's by lchown, which needs root.
TEST(NeverMixed, ALinkAnotherUserPlantedInASharedFolderIsNotFollowed) {
  struct Case {
    const char* name;
    fs::perms folder;
    uid_t link_owner;  // -1: the user's own
    int status;
  };
  constexpr uid_t kNobody = 65534;
  const Case cases[] = {
      {"another user's link in a sticky shared folder", static_cast<fs::perms>(01777), kNobody, 2},
      {"the user's own link there", static_cast<fs::perms>(01777), static_cast<uid_t>(-1), 0},
      {"another user's link in a folder that is not sticky", static_cast<fs::perms>(0777), kNobody,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "notes.txt", "the user's notes\n");
    fs::create_directory(dir / "shared");
    fs::permissions(dir / "shared", c.folder);
    fs::create_symlink(dir / "notes.txt", dir / "shared/shot.png");
    if (c.link_owner != static_cast<uid_t>(-1) &&
        lchown((dir / "shared/shot.png").c_str(), c.link_owner, c.link_owner) != 0) {
      GTEST_SKIP() << "a link of another user's takes root to make (" << std::strerror(errno)
                   << ")";
    }
    const Outcome o = RunIn(dir, {"--headless", "--seed", "4", "--screenshot", "shared/shot.png"});
    EXPECT_EQ(o.status, c.status) << o.err;
    if (c.status == 2) {
      EXPECT_EQ(o.err,
                "plasmascape: --screenshot shared/shot.png: the link shared/shot.png is another "
                "user's, in a folder anyone may write to, and is not followed there; remove it or "
                "choose another path; see 'plasmascape --help'\n");
      EXPECT_EQ(ReadFile(dir / "notes.txt"), "the user's notes\n");
    } else {
      EXPECT_TRUE(IsFramePng(dir / "notes.txt")) << "the link was not followed";
    }
    EXPECT_TRUE(fs::is_symlink(dir / "shared/shot.png"));
  }
}

// A dump folder another run is writing (it holds the folder's lock) is
// refused before the run; once that run is gone, the folder takes frames.
TEST(NeverMixed, ADumpFolderAnotherRunWritesIsRefused) {
  TempDir dir;
  fs::create_directory(dir / "frames");
  const int held = open((dir / "frames").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  Outcome o = RunIn(dir, {"--headless", "--seed", "1", "--frames", "3", "--dump", "frames"});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err,
            "plasmascape: --dump frames: another run is writing frames to it; choose another "
            "folder; see 'plasmascape --help'\n");
  EXPECT_TRUE(Listing(dir / "frames").empty());
  close(held);
  o = RunIn(dir, {"--headless", "--seed", "1", "--frames", "3", "--dump", "frames"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(support::ReadFrames(dir / "frames").size(), 3u);
}

// Frame names keep sorting by pass whatever the run's length: as many
// digits as its last pass takes, five at least. A dangling link as the
// folder makes the folder it leads to.
TEST(NeverMixed, FrameNamesHaveTheDigitsOfTheRunsLastPass) {
  struct Case {
    const char* frames;
    const char* last_name;
  };
  const Case cases[] = {
      {"3", "frame-00002.png"},
      {"100000", "frame-00002.png"},
      {"100001", "frame-000002.png"},
      {"4294967295", "frame-0000000002.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    TempDir dir;
    WriteFile(dir / "k.txt", "2 down ESC\n");
    fs::create_symlink("made", dir / "link");
    const Outcome o = RunIn(
        dir, {"--headless", "--frames", c.frames, "--keys", "k.txt", "--dump", "link"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    const std::set<std::string> names = Listing(dir / "made");
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(*names.rbegin(), c.last_name);
  }
}

// ---- never lost ----

// A full disk (/dev/full) for one output: the others are written, the
// failure is told on its own line with the system's words, status 1.
TEST(NeverLost, AnOutputThatFailsIsToldAndTheOthersAreWritten) {
  struct Case {
    const char* option;
    const char* message;
  };
  const Case cases[] = {
      {"--screenshot",
       "plasmascape: cannot write /dev/full: No space left on device; choose a writable path\n"},
      {"--gif",
       "plasmascape: cannot write /dev/full: No space left on device; choose a writable path\n"},
      {"--record",
       "plasmascape: cannot write the record /dev/full: No space left on device; choose a writable "
       "--record path\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    TempDir dir;
    std::vector<std::string> args = {"--headless", "--seed", "3",        "--frames",
                                     "5",          c.option, "/dev/full"};
    for (const char* other : {"--screenshot", "--gif", "--record"}) {
      if (std::string(other) == c.option) continue;
      args.emplace_back(other);
      args.push_back(std::string(other + 2) + (std::string(other) == "--record" ? ".txt" : ""));
    }
    args.emplace_back("--dump");
    args.emplace_back("frames");
    const Outcome o = RunIn(dir, args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, c.message);
    const std::string failing = c.option;
    if (failing != "--screenshot") {
      EXPECT_TRUE(IsFramePng(dir / "screenshot"));
    }
    if (failing != "--gif") {
      EXPECT_TRUE(IsWholeGif(ReadFile(dir / "gif")));
    }
    if (failing != "--record") {
      EXPECT_TRUE(IsRecord(ReadFile(dir / "record.txt"), 3));
    }
    EXPECT_EQ(support::ReadFrames(dir / "frames").size(), 5u);
    EXPECT_EQ(Temporaries(dir.path()), std::vector<std::string>{});
  }
}

// A clip that fails gives back what it took as soon as it fails: on a full
// disk (a small tmpfs) its temporary goes then, so that the record and the
// screenshot written after the flight still fit; it kept its 1.7 MB until
// the end, and they failed too.
TEST(NeverLost, AClipThatFillsTheDiskGivesItBackForTheOthers) {
  TempDir dir;
  WriteFile(dir / "turn.txt", "0 down SPACE\n");
  fs::create_directory(dir / "disk");
  if (mount("tmpfs", (dir / "disk").c_str(), "tmpfs", 0, "size=256k") != 0) {
    GTEST_SKIP() << "a small disk takes mounting a tmpfs, which needs root ("
                 << std::strerror(errno) << ")";
  }
  struct Unmount {
    std::string at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{dir / "disk"};
  Launch l;
  l.cwd = dir / "disk";
  l.args = {"--headless", "--keys",   "../turn.txt", "--frames",     "400",  "--gif",
            "c.gif",      "--record", "r.txt",       "--screenshot", "s.png"};
  const Outcome o = RunBinary(l);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err,
            "plasmascape: cannot write c.gif: No space left on device; choose a writable "
            "path\n");
  EXPECT_TRUE(support::IsWholeRecord(ReadFile(dir / "disk/r.txt"))) << "the record did not fit";
  EXPECT_TRUE(IsFramePng(dir / "disk/s.png")) << "the screenshot did not fit";
  EXPECT_EQ(Listing(dir / "disk"), (std::set<std::string>{"r.txt", "s.png"}));
}

// Memory that runs out for a clip (its encoding workers' allocations fail,
// tests/support/fault_shim.cpp) is that clip's failure, told, its
// temporary removed; the flight, the record and the screenshot go on. It
// ended the run with std::terminate.
TEST(NeverLost, AClipThatRunsOutOfMemoryFailsAloneAndTheRunGoesOn) {
#ifdef PS_NO_FAULT_SHIM
  GTEST_SKIP() << "the sanitizers' runtime must be loaded first";
#endif
  for (const char* clip : {"c.gif", "c.webp"}) {
    SCOPED_TRACE(clip);
    TempDir dir;
    WriteFile(dir / "turn.txt", "0 down Q\n");
    Launch l;
    l.cwd = dir.path();
    l.args = {"--headless", "--keys",   "turn.txt", "--frames",     "40",   "--clip",
              clip,         "--record", "r.txt",    "--screenshot", "s.png"};
    l.set_env = {{"LD_PRELOAD", PS_FAULT_SHIM}, {"PS_FAULT_OP", "alloc"}, {"PS_FAULT_AT", "1"}};
    const Outcome o = RunBinary(l);
    EXPECT_FALSE(o.killed);
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_EQ(o.err, "plasmascape: cannot write " + std::string(clip) +
                         ": out of memory; choose a writable path\n");
    EXPECT_NE(o.out.find("FPS: "), std::string::npos) << o.out;
    EXPECT_TRUE(support::IsWholeRecord(ReadFile(dir / "r.txt")));
    EXPECT_TRUE(IsFramePng(dir / "s.png"));
    EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"r.txt", "s.png", "turn.txt"}));
  }
}

// A clip that fails during the flight is told then, not after it: its line
// comes before the rate line (standard output and error one pipe here), and
// the flight and the record go on. The first write the clip makes fails
// (tests/support/fault_shim.cpp).
TEST(NeverLost, AClipThatFailsIsToldWhenItFailsAndTheFlightGoesOn) {
#ifdef PS_NO_FAULT_SHIM
  GTEST_SKIP() << "the sanitizers' runtime must be loaded first";
#endif
  TempDir dir;
  WriteFile(dir / "turn.txt", "0 down Q\n");
  Launch l;
  l.cwd = dir.path();
  l.args = {"--headless", "--keys", "turn.txt", "--frames", "200",
            "--gif",      "c.gif",  "--record", "r.txt"};
  l.set_env = {{"LD_PRELOAD", PS_FAULT_SHIM}, {"PS_FAULT_OP", "write"}, {"PS_FAULT_AT", "1"}};
  int both[2];
  ASSERT_EQ(pipe(both), 0);
  const pid_t pid = support::Spawn(l, both[1], both[1]);
  close(both[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(both[0], buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<std::size_t>(n));
  close(both[0]);
  int raw = 0;
  ASSERT_EQ(waitpid(pid, &raw, 0), pid);
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 1);
  const std::string told =
      "plasmascape: cannot write c.gif: No space left on device; choose a writable path\n";
  const std::size_t message = text.find(told);
  ASSERT_NE(message, std::string::npos) << text;
  EXPECT_LT(message, text.find("FPS: ")) << text;
  EXPECT_EQ(text.find(told, message + 1), std::string::npos) << "told twice: " << text;
  EXPECT_TRUE(IsRecord(ReadFile(dir / "r.txt"), 0) ||
              ReadFile(dir / "r.txt").find(" down Q\n") != std::string::npos);
  EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"r.txt", "turn.txt"}));
}

// A file the user may not write is not replaced by one they may, even in a
// folder anyone may write to (run as nobody where the test is root).
TEST(NeverMixed, AFileTheUserMayNotWriteIsNotReplaced) {
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  WriteFile(dir / "theirs.txt", "not yours");
  ASSERT_EQ(chmod((dir / "theirs.txt").c_str(), 0444), 0);
  Launch l;
  l.args = {"--headless", "--seed", "1", "--record", dir / "theirs.txt"};
  // Opened as the runner: as nobody, the child may not reach a build that
  // lives in a folder only its owner can enter (root's home, say).
  const int binary = open(PLASMASCAPE_BIN, O_RDONLY | O_CLOEXEC);
  ASSERT_GE(binary, 0) << PLASMASCAPE_BIN << ": " << std::strerror(errno);
  l.binary_fd = binary;
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(err[1], 2);
    support::ExecInChild(l);
  }
  close(err[1]);
  close(binary);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<std::size_t>(n));
  close(err[0]);
  int raw = 0;
  ASSERT_EQ(waitpid(pid, &raw, 0), pid);
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 2) << text;
  EXPECT_EQ(text, "plasmascape: --record " + (dir / "theirs.txt") +
                      ": it cannot be written (Permission denied); see 'plasmascape --help'\n");
  EXPECT_EQ(ReadFile(dir / "theirs.txt"), "not yours");
}

// `| head`: the reader of standard output goes away; the run ends as with
// a signal (141), every file written, none left half made.
TEST(NeverLost, AReaderThatGoesAwayEndsTheRunWithEveryFile) {
  TempDir dir;
  WriteFile(dir / "turn.txt", "0 down Q\n");
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  close(out[0]);  // no reader at all
  Launch l;
  l.cwd = dir.path();
  l.args = {"--headless", "--keys",   "turn.txt", "--frames",     "3000", "--gif",
            "c.gif",      "--record", "r.txt",    "--screenshot", "s.png"};
  const int null = open("/dev/null", O_WRONLY);
  const pid_t pid = support::Spawn(l, out[1], null);
  close(out[1]);
  close(null);
  int raw = 0;
  ASSERT_EQ(waitpid(pid, &raw, 0), pid);
  ASSERT_TRUE(WIFEXITED(raw)) << "killed by signal " << WTERMSIG(raw);
  EXPECT_EQ(WEXITSTATUS(raw), 128 + SIGPIPE);
  EXPECT_TRUE(IsWholeGif(ReadFile(dir / "c.gif")));
  EXPECT_TRUE(ReadFile(dir / "r.txt").rfind("# plasmascape flight:", 0) == 0);
  EXPECT_TRUE(IsFramePng(dir / "s.png"));
  EXPECT_EQ(Temporaries(dir.path()), std::vector<std::string>{});
}

// Standard output that cannot be written is a failure with its reason.
TEST(NeverLost, AStandardOutputThatFailsIsStatusOne) {
  Launch l;
  l.args = {"--headless", "--seed", "1"};
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  const pid_t pid = support::Spawn(l, full, err[1]);
  close(full);
  close(err[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<std::size_t>(n));
  close(err[0]);
  int raw = 0;
  ASSERT_EQ(waitpid(pid, &raw, 0), pid);
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 1);
  EXPECT_EQ(
      text,
      "plasmascape: cannot write standard output: No space left on device; give it a file or a "
      "terminal that takes it\n");
}

// ---- words ----

// Every line of --help fits 80 columns, and the exit statuses are there.
TEST(Words, HelpFitsEightyColumnsAndGivesTheExitStatuses) {
  const Outcome o = RunBinary({"--help"});
  EXPECT_EQ(o.status, 0);
  std::istringstream lines(o.out);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
  for (const char* status : {"Exit status:", "  0 ", "  1 ", "  2 ", "  128+N "}) {
    EXPECT_NE(o.out.find(status), std::string::npos) << status;
  }
}

// The command line's odd words get our own message.
TEST(Words, OddWordsGetTheirOwnMessage) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* err;  // the whole of standard error
    const char* out_begins;
  };
  const Case cases[] = {
      {{"--seed="},
       2,
       "plasmascape: --seed= needs a value after '='; see 'plasmascape --help'\n",
       ""},
      {{"--keys="},
       2,
       "plasmascape: --keys= needs a value after '='; see 'plasmascape --help'\n",
       ""},
      {{"--"},
       2,
       "plasmascape: '--' is not an option; plasmascape takes options only; see 'plasmascape "
       "--help'\n",
       ""},
      {{"--help", "--version"}, 0, "", "plasmascape: a fractal landscape"},
      {{"--version", "--help"}, 0, "", "plasmascape: a fractal landscape"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    const Outcome o = RunBinary(c.args);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(o.out.rfind(c.out_begins, 0), 0u) << o.out.substr(0, 80);
  }
}

// A clip whose first pass the flight never reached (its Escape came
// first) says so, not "choose a writable path"; each kind alike.
TEST(Words, AClipTheFlightEndedBeforeSaysWhereItBegins) {
  TempDir dir;
  WriteFile(dir / "keys.txt", "seed 1\n5 down ESC\n");
  for (const char* name : {"c.gif", "c.webp"}) {
    SCOPED_TRACE(name);
    const std::string clip = dir / name;
    const Outcome o = RunBinary({"--headless", "--keys", dir / "keys.txt", "--frames", "10",
                                 "--from", "6", "--clip", clip});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "plasmascape: cannot write " + clip +
                         ": no frame was shown from pass 6, where the clip begins: the flight "
                         "ended before it; give an earlier --from\n");
    EXPECT_FALSE(fs::exists(clip));
  }
}

// A path past 200 characters is shown by its two ends.
TEST(Words, ALongPathIsShortenedInTheMiddle) {
  const std::string deep = "/nonexistent/" + std::string(300, 'x') + "/end.txt";
  const Outcome o = RunBinary({"--headless", "--record", deep});
  EXPECT_EQ(o.status, 2);
  EXPECT_LT(o.err.size(), 600u) << o.err;
  EXPECT_NE(o.err.find("..."), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("/end.txt"), std::string::npos) << o.err;
}

// `--keys -` reads the script from standard input.
TEST(Words, KeysDashReadsStandardInput) {
  TempDir dir;
  WriteFile(dir / "k.txt", "seed 9\n0 down Q\n4 up Q\n");
  Launch l;
  l.args = {"--headless", "--keys", "-", "--record", dir / "r.txt"};
  l.stdin_fd = open((dir / "k.txt").c_str(), O_RDONLY);
  const Outcome o = RunBinary(l);
  close(l.stdin_fd);
  EXPECT_EQ(o.status, 0) << o.err;
  const std::string record = ReadFile(dir / "r.txt");
  EXPECT_TRUE(IsRecord(record, 9)) << record;
  EXPECT_NE(record.find("0 down Q\n4 up Q\n"), std::string::npos) << record;
}

}  // namespace
