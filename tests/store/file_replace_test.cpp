// The new files that copies of the program killed in the middle of a
// replacement leave behind: removed only when they are provably this
// host's and their process is gone, since a shared folder (NFS, a
// container's volume) holds the files of processes that this host cannot
// see.
#include "file_replace.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace mirte {
namespace {

using testing::FileExists;
using testing::WriteFile;

class FileReplaceTest : public testing::WorkDirTest {};

// A process id that no process has now.
pid_t DeadPid() {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

TEST_F(FileReplaceTest, OnlyThisHostsFilesOfGoneProcessesAreRemoved) {
  const pid_t dead = DeadPid();
  ASSERT_GT(dead, 0);
  // "RvData.dat.HOST.NS.PID.N.tmp": this host's and namespace's parts.
  const std::string ours = TemporaryPath("RvData.dat", dead, 3);
  std::vector<std::string> parts;
  for (size_t at = 11, dot; at <= ours.size(); at = dot + 1) {
    dot = std::min(ours.find('.', at), ours.size());
    parts.push_back(ours.substr(at, dot - at));
  }
  ASSERT_EQ(parts.size(), 5u) << ours;
  const std::string& host = parts[0];
  const std::string& pid_ns = parts[1];
  const std::string host_and_ns = host + "." + pid_ns;
  ASSERT_NE(pid_ns, "0") << "this system tells no PID namespace";
  const std::string dead_pid = std::to_string(dead);
  struct Case {
    std::string name;
    bool removed;
  };
  const Case cases[] = {
      {ours, true},
      {TemporaryPath("RvData.dat", ::getppid(), 0), false},  // a living process
      {TemporaryPath("RvData.dat", ::getpid(), 100000), false},
      {"RvData.dat.other-host." + pid_ns + "." + dead_pid + ".3.tmp", false},
      {"RvData.dat." + host + "_2E." + pid_ns + "." + dead_pid + ".3.tmp", false},
      {"RvData.dat." + host + ".1." + dead_pid + ".3.tmp", false},  // another namespace
      {"RvData.dat." + dead_pid + ".3.tmp", false},                 // no host: the earlier form
      {"RvData.dat." + host_and_ns + ".0.3.tmp", false},
      {"RvData.dat." + host_and_ns + ".+" + dead_pid + ".3.tmp", false},
      {"RvData.dat." + host_and_ns + "." + dead_pid + ".3.tmp.old", false},
      {"RvData.dat.backup.tmp", false},
      {TemporaryPath("MyData.dat", dead, 3), false},  // another file's: its own save
  };
  for (const Case& c : cases) WriteFile(c.name, "old");
  ASSERT_EQ(ReplaceFile("RvData.dat", "new", ReplaceOptions{}), ReplaceResult::kReplaced);
  for (const Case& c : cases) EXPECT_EQ(FileExists(c.name), !c.removed) << c.name;
}

}  // namespace
}  // namespace mirte
