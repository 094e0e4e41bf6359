// Every file the program writes in its folder is its user's alone,
// whatever the umask: the settings hold the password, and the records and
// the log whom the user corresponds with.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "activity_log.h"
#include "folder_lock.h"
#include "penwick_doc.h"
#include "run_lock.h"
#include "temp_dir.h"

namespace mirte {
namespace {

class FileModesTest : public testing::WorkDirTest {
 protected:
  void SetUp() override { old_umask_ = ::umask(0); }
  void TearDown() override { ::umask(old_umask_); }

  mode_t old_umask_ = 0;
};

TEST_F(FileModesTest, FilesAreMadePrivateWhateverTheUmask) {
  testing::RecordingMessagePort port;
  struct Case {
    const char* file;
    std::function<void()> write;
  };
  const Case cases[] = {
      {kSettingsFileName, [&] { CPenwickDoc(port).SaveFile(kSettingsFileName); }},
      {kRecordsFileName,
       [&] {
         CPenwickDoc doc(port);
         doc.SetSettingsMode(0);
         doc.SaveFile(kRecordsFileName);
       }},
      {kLogFileName, [&] { AppendLog(kLogFileName, "line", port); }},
      {kLockFileName,
       [] {
         bool busy = false;
         int error = 0;
         FolderLock::Acquire(FolderLockKind::kCycle, std::chrono::milliseconds(0), &busy, &error);
       }},
  };
  for (const Case& c : cases) {
    c.write();
    struct stat st {};
    ASSERT_EQ(::stat(c.file, &st), 0) << c.file;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << c.file;
  }
  EXPECT_TRUE(port.messages.empty());
}

TEST_F(FileModesTest, ASettingsFileCopiedInOpenIsMadePrivateByTheNextSave) {
  testing::RecordingMessagePort port;
  CPenwickDoc doc(port);
  ASSERT_EQ(doc.SaveFile(kSettingsFileName), 1);
  ASSERT_EQ(::chmod(kSettingsFileName, 0644), 0);
  ASSERT_EQ(doc.SaveFile(kSettingsFileName), 1);
  struct stat st {};
  ASSERT_EQ(::stat(kSettingsFileName, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(FileModesTest, TheRunLockNamesItsHolder) {
  bool busy = false;
  int error = 0;
  RunLockHolder holder;
  auto first = RunLock::Acquire(&busy, &holder, &error);
  ASSERT_NE(first, nullptr) << error;
  // A second open of the lock file is another holder, as another process is.
  EXPECT_EQ(RunLock::Acquire(&busy, &holder, &error), nullptr);
  EXPECT_TRUE(busy);
  EXPECT_EQ(holder.pid, ::getpid());
  EXPECT_NE(holder.command.find("store_tests"), std::string::npos) << holder.command;
  first.reset();
  EXPECT_NE(RunLock::Acquire(&busy, &holder, &error), nullptr) << "free again";
}

}  // namespace
}  // namespace mirte
