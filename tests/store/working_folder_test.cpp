// The working folder: where it is by default, how it is created and entered.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "temp_dir.h"
#include "working_folder.h"

namespace mirte {
namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

std::string CurrentFolder() { return std::filesystem::current_path().string(); }

TEST(WorkingFolder, DefaultFollowsTheXdgDataHome) {
  struct Case {
    const char* xdg_data_home;
    const char* home;
    std::string expected;
  };
  const Case cases[] = {
      {"/srv/data", "/home/hanako", "/srv/data/mirte"},
      {nullptr, "/home/hanako", "/home/hanako/.local/share/mirte"},
      {"", "/home/hanako", "/home/hanako/.local/share/mirte"},
      // A relative XDG_DATA_HOME is invalid and ignored.
      {"data", "/home/hanako", "/home/hanako/.local/share/mirte"},
  };
  for (const Case& c : cases) {
    ScopedEnv data("XDG_DATA_HOME", c.xdg_data_home);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(DefaultWorkingFolder(), c.expected)
        << "XDG_DATA_HOME=" << (c.xdg_data_home ? c.xdg_data_home : "(unset)");
  }
}

TEST(WorkingFolder, WithoutHomeTheUsersEntryIsAsked) {
  ScopedEnv data("XDG_DATA_HOME", nullptr);
  ScopedEnv home("HOME", nullptr);
  std::string folder = DefaultWorkingFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.front(), '/');
  EXPECT_TRUE(folder.ends_with("/.local/share/mirte")) << folder;
}

TEST(WorkingFolder, MissingFoldersAreCreatedPrivateAndEntered) {
  testing::ScopedWorkDir work;
  const std::string target = work.path() + "/share/deeper/mirte";
  ASSERT_EQ(EnterWorkingFolder(target, true), 0);
  EXPECT_EQ(CurrentFolder(), target);
  EXPECT_EQ(ModeOf(work.path() + "/share"), 0700u);
  EXPECT_EQ(ModeOf(work.path() + "/share/deeper"), 0700u);
  EXPECT_EQ(ModeOf(target), 0700u);
}

TEST(WorkingFolder, RelativePathsStartFromTheCurrentFolder) {
  testing::ScopedWorkDir work;
  ASSERT_EQ(EnterWorkingFolder("here/mail/", false), 0);
  EXPECT_EQ(CurrentFolder(), work.path() + "/here/mail");
}

TEST(WorkingFolder, OnlyThePrivateFolderIsClosedToOthers) {
  testing::ScopedWorkDir work;
  const std::string shared = work.path() + "/shared";
  ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
  ::chmod(shared.c_str(), 0755);
  ASSERT_EQ(EnterWorkingFolder(shared, false), 0);
  EXPECT_EQ(ModeOf(shared), 0755u) << "a folder the user named keeps its mode";
  ASSERT_EQ(EnterWorkingFolder(shared, true), 0);
  EXPECT_EQ(ModeOf(shared), 0700u);
}

TEST(WorkingFolder, AFileInTheWayIsReported) {
  testing::ScopedWorkDir work;
  testing::WriteFile("taken", "not a folder");
  EXPECT_EQ(EnterWorkingFolder(work.path() + "/taken", true), ENOTDIR);
  EXPECT_EQ(EnterWorkingFolder(work.path() + "/taken/mirte", true), ENOTDIR);
  EXPECT_EQ(EnterWorkingFolder("", true), ENOENT);
  EXPECT_EQ(CurrentFolder(), work.path());
}

}  // namespace
}  // namespace mirte
