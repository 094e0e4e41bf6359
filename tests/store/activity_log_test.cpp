/*
 * Exercises the activity log in two ways: through AppendLog, which opens, trims and rewrites the
 * file on each call, and through ActivityLogAppender, which stays open across many appends. Each
 * test works in its own directory and passes a RecordingMessagePort, whose recorded messages show
 * whether a failure reached the user. The tests check the 1000-line cap and its line-ending rules,
 * that content and permissions survive a failed write, what readers see while an appender is
 * running, and the timestamp format.
 */
#include "activity_log.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "temp_dir.h"
#include "text_codec.h"

namespace mirte {
namespace {

using testing::FileExists;
using testing::ReadFile;
using testing::RecordingMessagePort;
using testing::WriteFile;

class ActivityLogTest : public testing::WorkDirTest {
 protected:
  // Every AppendLog test goes through this helper, so all of them share "log.txt" in the work
  // directory and the one port.
  int Append(std::string_view text) { return AppendLog("log.txt", text, port_); }
  RecordingMessagePort port_;
};

// Builds "line N" for each N from `from` to `to` inclusive, each with the given ending; Lines(1,
// 3) is three CR LF lines of 8 bytes each, 24 bytes in all.
std::string Lines(int from, int to, const char* end = "\r\n") {
  std::string s;
  for (int i = from; i <= to; ++i) s += "line " + std::to_string(i) + end;
  return s;
}

TEST_F(ActivityLogTest, NoLogCreatesOneLineAndReturnsMinusOne) {
  const std::string text = Cp932("自動返信実行") + LogTimeStamp(0);
  // A missing log is created with the one line, yet the call returns -1 without a message; only an
  // append to an existing log returns 0.
  EXPECT_EQ(Append(text), -1);
  EXPECT_EQ(ReadFile("log.txt"), text + "\r\n");
  EXPECT_TRUE(port_.messages.empty());
  EXPECT_EQ(Append("second"), 0);
  EXPECT_EQ(ReadFile("log.txt"), text + "\r\nsecond\r\n");
}

TEST_F(ActivityLogTest, CapAtOneThousandLines) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  const Case cases[] = {
      {"999 lines", Lines(1, 999), Lines(1, 999) + "new\r\n"},
      {"1000 lines", Lines(1, 1000), Lines(2, 1000) + "new\r\n"},
      // Readers see the last 1000 lines of a longer log (one that a cycle
      // appended to was cut short by a crash): those are kept.
      {"1500 lines", Lines(1, 1500), Lines(502, 1500) + "new\r\n"},
      {"LF endings", Lines(1, 3, "\n"), Lines(1, 3) + "new\r\n"},
      {"mixed endings and a lone CR", "a\r\nb\nc\rd\r\r\ne", "a\r\nb\r\nc\rd\r\r\ne\r\nnew\r\n"},
      {"empty lines count", "\r\n\n" + Lines(3, 1000), "\r\n" + Lines(3, 1000) + "new\r\n"},
      {"0x1A ends the file", "a\r\nb\x1A" "c\r\nd\r\n", "a\r\nb\r\nnew\r\n"},
      {"empty log", "", "new\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("log.txt", c.before);
    EXPECT_EQ(Append("new"), 0);
    EXPECT_EQ(ReadFile("log.txt"), c.after);
  }
  EXPECT_TRUE(port_.messages.empty());
}

TEST_F(ActivityLogTest, LongLineSurvivesWhole) {
  // At 70000 bytes the line is longer than a 16-bit length can hold; it must come back unbroken,
  // neither split nor cut.
  std::string long_line(70000, 'x');
  WriteFile("log.txt", long_line + "\r\n");
  Append("new");
  EXPECT_EQ(ReadFile("log.txt"), long_line + "\r\nnew\r\n");
}

TEST_F(ActivityLogTest, ReadOnlyLogKeepsItsContent) {
  WriteFile("log.txt", "old\r\n");
  // With the file read-only, the append fails with -1 and a warning, and the old line stays as it
  // was.
  ASSERT_EQ(::chmod("log.txt", 0444), 0);
  EXPECT_EQ(Append("new"), -1);
  EXPECT_EQ(port_.Texts(), std::vector<std::string>{"書き込みファイル作成失敗"});
  EXPECT_EQ(port_.messages[0].second, MessageIcon::kWarning);
  EXPECT_EQ(ReadFile("log.txt"), "old\r\n");
}

TEST_F(ActivityLogTest, UnreadableLogIsNotReplacedByOneLine) {
  // A directory where the log should be cannot be read as a log.
  ASSERT_EQ(::mkdir("log.txt", 0755), 0);
  EXPECT_EQ(Append("new"), -1);
  EXPECT_EQ(port_.Texts(), std::vector<std::string>{"書き込みファイル作成失敗"});
}

TEST_F(ActivityLogTest, LogThatCannotBeCreatedSaysSo) {
  // The missing directory is not created for the log; the call fails and reports the failure.
  EXPECT_EQ(AppendLog("missing-dir/log.txt", "new", port_), -1);
  EXPECT_EQ(port_.Texts(), std::vector<std::string>{"書き込みファイル作成失敗"});
  EXPECT_FALSE(FileExists("missing-dir"));
}

TEST_F(ActivityLogTest, RewriteKeepsTheLogsPermissions) {
  WriteFile("log.txt", "old\r\n");
  ASSERT_EQ(::chmod("log.txt", 0640), 0);
  // Appending rewrites the file, and the result must still carry the 0640 mode set above.
  Append("new");
  struct stat st;
  ASSERT_EQ(::stat("log.txt", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// What a reader finds: whole lines ending in CR LF, none beyond the ones
// written.
void ExpectWholeLines(const std::string& bytes) {
  // An empty log passes; otherwise it must end in CR LF, and each LF must follow a CR, so no bare
  // LF and no half-written last line is visible.
  ASSERT_TRUE(bytes.empty() || bytes.substr(bytes.size() - 2) == "\r\n");
  for (size_t lf = bytes.find('\n'); lf != std::string::npos; lf = bytes.find('\n', lf + 1)) {
    ASSERT_TRUE(lf > 0 && bytes[lf - 1] == '\r') << "at " << lf;
  }
}

TEST_F(ActivityLogTest, AppenderKeepsTheLastThousandLinesForReadersAndCutsWhenItCloses) {
  // Starting 10 lines below the cap makes the appender cross it early; 2510 appends follow.
  WriteFile("log.txt", Lines(1, 990));
  {
    ActivityLogAppender log("log.txt", port_);
    for (int i = 991; i <= 3500; ++i) {
      ASSERT_EQ(log.Append("line " + std::to_string(i)), 0);
      if (i % 250 == 0) {
        std::string bytes = ReadFile("log.txt");
        ExpectWholeLines(bytes);
        std::vector<std::string_view> seen = LogLines(bytes);
        ASSERT_EQ(seen.size(), kLogMaxLines);
        EXPECT_EQ(seen.back(), "line " + std::to_string(i));
        EXPECT_EQ(seen.front(), "line " + std::to_string(i - 999));
        EXPECT_LE(LogLines(bytes, SIZE_MAX).size(), kLogMaxLines + kLogTrimMargin)
            << "cut back while it grows";
      }
    }
  }
  // Once the appender goes out of scope, the file is cut to exactly the last 1000 lines, 2501 to
  // 3500.
  EXPECT_EQ(ReadFile("log.txt"), Lines(2501, 3500));
  EXPECT_TRUE(port_.messages.empty());
}

TEST_F(ActivityLogTest, AppenderFollowsALogThatAnotherOneReplaced) {
  WriteFile("log.txt", "old\r\n");
  ActivityLogAppender first("log.txt", port_);
  ActivityLogAppender second("log.txt", port_);
  ASSERT_EQ(first.Append("one"), 0);
  for (int i = 0; i < 2100; ++i) ASSERT_EQ(second.Append("two"), 0);  // cut once: a new file
  // The second appender has by now replaced the file. The first one's next line must land in the
  // new file, not in the one it opened, so after both close "three" is the last of exactly 1000
  // lines.
  ASSERT_EQ(first.Append("three"), 0);
  second.Close();
  first.Close();
  const std::string log = ReadFile("log.txt");  // the lines view into it
  std::vector<std::string_view> lines = LogLines(log, SIZE_MAX);
  ASSERT_EQ(lines.size(), kLogMaxLines);
  EXPECT_EQ(lines.back(), "three");
}

TEST_F(ActivityLogTest, AppenderThatCannotWriteLeavesNoHalfLine) {
  // A file system of its own, filled up: the log's last page has room for
  // the start of a long line only.
  const std::string dir = work_dir_.path() + "/small";
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  // Mounting a 64 KB tmpfs needs root; without it, or if the mount fails, the test is skipped
  // rather than failed.
  if (::geteuid() != 0 || ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "mounting a small file system needs root";
  }
  const std::string log_path = dir + "/log.txt";
  WriteFile(log_path, "old\r\n");
  {
    std::string block(4096, 'f');
    FILE* f = std::fopen((dir + "/filler").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // Writes 4 KB blocks until a write or a flush fails, which leaves the file system full apart
    // from what the log already holds.
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
    }
    std::fclose(f);
  }
  {
    ActivityLogAppender log(log_path, port_);
    // 10000 bytes cannot fit, so the append fails and warns, and whatever part was written is
    // taken back; a short line still fits afterwards.
    EXPECT_EQ(log.Append(std::string(10000, 'x')), -1);
    EXPECT_EQ(port_.Texts(), std::vector<std::string>{"書き込みファイル作成失敗"});
    EXPECT_EQ(ReadFile(log_path), "old\r\n") << "the part that went in is taken back";
    EXPECT_EQ(log.Append("short"), 0) << "a line that fits still goes in";
  }
  // After the appender closes, only the old line and the short one remain.
  EXPECT_EQ(ReadFile(log_path), "old\r\nshort\r\n");
  ::umount2(dir.c_str(), MNT_DETACH);
}

TEST(LogTimeStamp, FormatsLocalTime) {
  std::tm t{};
  t.tm_year = 2006 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 15;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 3;
  // A tm_isdst of -1 lets mktime decide daylight saving, so 09:05:03 local time comes back
  // unchanged in any zone. The stamp is a leading space, a two-digit year, month/day and the time.
  t.tm_isdst = -1;
  EXPECT_EQ(LogTimeStamp(std::mktime(&t)), " 06 01/15 09:05:03");
}

}  // namespace
}  // namespace mirte
