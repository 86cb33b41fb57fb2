// The one writer every file goes through: whole files appear at once, and a
// target that is not a regular file keeps being what it is.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>
#include <string>

#include "os/atomic_file.h"
#include "support/run.h"

namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public testing::Test {
 protected:
  support::TempDir tmp_;
  const fs::path& dir_ = tmp_.path();
};

TEST_F(AtomicFileTest, ReplacesAFileWholeAndLeavesNoTemporary) {
  const fs::path path = dir_ / "record.txt";
  std::ofstream(path) << "old";
  std::string reason;
  ASSERT_TRUE(os::WriteFileAtomically(path.string(), "new text\n", &reason)) << reason;
  std::ifstream in(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new text\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// `--record /dev/null` run as root once put a regular file in place of the
// device. A pipe stands in for it here: it must still be a pipe afterwards,
// and its reader must get the bytes.
TEST_F(AtomicFileTest, WritesThroughATargetThatIsNotAFile) {
  const fs::path fifo = dir_ / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto reader = std::async(std::launch::async, [&] {
    std::ifstream in(fifo);
    return std::string(std::istreambuf_iterator<char>(in), {});
  });
  std::string reason;
  EXPECT_TRUE(os::WriteFileAtomically(fifo.string(), "seed 1\n", &reason)) << reason;
  EXPECT_EQ(reader.get(), "seed 1\n");
  struct stat st {};
  ASSERT_EQ(stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe was replaced";
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// Two writers of one target at once (a clip and a record given the same
// name, say) once shared one temporary file: the first commit moved it into
// place, the second then wrote over that file and failed its rename. Each
// has its own, so the last commit gives the whole of its bytes.
TEST_F(AtomicFileTest, TwoWritersOfOneTargetEachWriteWhole) {
  const fs::path path = dir_ / "out.gif";
  os::AtomicFile first, second;
  std::string reason;
  ASSERT_TRUE(first.Open(path.string(), &reason)) << reason;
  ASSERT_TRUE(second.Open(path.string(), &reason)) << reason;
  std::fputs(std::string(1000, 'a').c_str(), first.file());
  std::fputs(std::string(500, 'b').c_str(), second.file());
  ASSERT_TRUE(first.Commit(&reason)) << reason;
  ASSERT_TRUE(second.Commit(&reason)) << reason;
  std::ifstream in(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string(500, 'b'));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// When this process started, as its temporaries' names say (field 22 of
// /proc/self/stat, after the name in parentheses).
std::string OwnStartTime() {
  std::ifstream in("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22; ++i) fields >> field;
  return field;
}

// A run killed while it wrote (SIGKILL leaves it no moment to clean up)
// leaves its temporary; the next run to write in that folder removes it,
// and nothing else: not a living run's temporary, nor a name that only
// looks like one.
TEST_F(AtomicFileTest, TemporariesOfEndedRunsGoWhenTheirFolderIsNextWritten) {
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  ASSERT_GT(ended, 0);
  ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
  const std::string dead = "clip.gif.tmp" + std::to_string(ended) + "-12345-0";
  const std::string reused = "r.txt.tmp" + std::to_string(getpid()) + "-1-3";  // another start
  const std::string living = "s.png.tmp" + std::to_string(getpid()) + "-" + OwnStartTime() + "-999";
  for (const std::string& name :
       {dead, reused, living, std::string("notes.tmp"), std::string("a.tmp12-x-1")}) {
    std::ofstream(dir_ / name) << "left";
  }
  std::string reason;
  ASSERT_TRUE(os::WriteFileAtomically((dir_ / "record.txt").string(), "seed 1\n", &reason))
      << reason;
  EXPECT_FALSE(fs::exists(dir_ / dead)) << "an ended run's temporary stayed";
  EXPECT_FALSE(fs::exists(dir_ / reused)) << "a temporary of an ended run whose id is taken again";
  EXPECT_TRUE(fs::exists(dir_ / living)) << "a living run's temporary was removed";
  EXPECT_TRUE(fs::exists(dir_ / "notes.tmp"));
  EXPECT_TRUE(fs::exists(dir_ / "a.tmp12-x-1"));
}

}  // namespace
