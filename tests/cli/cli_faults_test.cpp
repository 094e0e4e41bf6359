// mirte-cli under the faults that users meet: killed or stopped in the
// middle of a cycle, a second copy on the same folder, a full or read-only
// file system, a damaged records file, a message that cannot be fetched,
// the same message delivered twice. Against the real test servers; the
// promise checked is always the same: every sender gets one reply, and
// nothing already known is forgotten.
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "cli_runner.h"
#include "penwick_doc.h"
#include "recording_ui_port.h"
#include "temp_dir.h"
#include "test_servers.h"

namespace mirte {
namespace {

namespace fs = std::filesystem;
using testing::CliProcess;
using testing::CliResult;
using testing::MessageFrom;
using testing::RepliesPerRecipient;
using testing::RunCli;
using testing::TestServers;

class CliFaultTest : public testing::WorkDirTest {
 protected:
  void SetUp() override {
    user_ = TestServers::Get().NewUser("faults");
    address_ = user_ + "@example.jp";
    testing::WriteAccount(user_, address_);
  }

  void Deliver(const std::string& from, const std::string& message_id) {
    TestServers::Get().Deliver(user_, MessageFrom(from, message_id));
  }

  // The maildir file of each message, in the order the server numbers them.
  std::vector<fs::path> MailFiles() const {
    std::vector<fs::path> files;
    fs::path dir = fs::path(TestServers::Get().mail_dir) / user_ / "Maildir";
    for (const char* sub : {"cur", "new"}) {
      for (auto& e : fs::directory_iterator(dir / sub)) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
      return a.filename() < b.filename();
    });
    return files;
  }

  std::vector<uint8_t> StoredFlags() const {
    testing::RecordingUiPort ui;
    CPenwickDoc doc(ui);
    std::string reason;
    EXPECT_EQ(doc.RefreshRecords(&reason), CPenwickDoc::RecordsState::kCurrent) << reason;
    return doc.m_aFlags;
  }

  // How many log lines begin with `text`.
  static size_t LinesStartingWith(const char* text) {
    if (!testing::FileExists("log.txt")) return 0;
    std::vector<std::string> log = testing::LogLines();
    return std::count_if(log.begin(), log.end(),
                         [text](const std::string& l) { return l.rfind(text, 0) == 0; });
  }
  // How many times a check or run has started, and how many replies went.
  static size_t StartLines() { return LinesStartingWith("自動返信実行 "); }
  static size_t ReplyLines() { return LinesStartingWith("送信アドレス("); }

  // Waits for a random moment in the life of a check started after the
  // log held `starts` start lines and `replies` reply lines: early (logging
  // in, fetching, saving the records) or after a few of its replies. Never
  // before it started: a signal then finds no program to stop, only one to
  // end.
  static void WaitForRandomMoment(std::mt19937& random, size_t starts, size_t replies) {
    using std::chrono::milliseconds;
    for (int i = 0; i < 2000 && StartLines() == starts; ++i) {
      std::this_thread::sleep_for(milliseconds(1));
    }
    if (random() % 3 == 0) {
      std::this_thread::sleep_for(milliseconds(random() % 40));
      return;
    }
    const size_t wanted = replies + 1 + random() % 25;
    for (int i = 0; i < 10000 && ReplyLines() < wanted; ++i) {
      std::this_thread::sleep_for(milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
  }

  std::string user_;
  std::string address_;
};

// Kills a check at random moments until one runs to its end: each kill may
// send the one reply in flight a second time, and nothing more.
TEST_F(CliFaultTest, KilledAtAnyMomentAtMostTheReplyInFlightGoesTwice) {
  constexpr int kSenders = 300;
  for (int i = 0; i < kSenders; ++i) {
    Deliver("sender" + std::to_string(i) + "@example.com", "m" + std::to_string(i) + "@example.com");
  }
  std::mt19937 random(20261211);
  int kills = 0;
  for (int attempt = 0; attempt < 60; ++attempt) {
    const size_t starts = StartLines(), replies = ReplyLines();
    CliProcess check({"check", "--answer-existing"});
    if (kills < 8) {
      WaitForRandomMoment(random, starts, replies);
      check.Signal(SIGKILL);
    }
    CliResult result = check.Wait();
    if (result.signal == SIGKILL) {
      ++kills;
      continue;
    }
    ASSERT_EQ(result.exit_code, 0) << result.stderr_text;
    if (kills >= 8) break;
  }
  ASSERT_EQ(kills, 8);
  auto replies = RepliesPerRecipient(address_);
  ASSERT_EQ(replies.size(), static_cast<size_t>(kSenders));
  int extra = 0;
  for (auto& [to, n] : replies) {
    EXPECT_GE(n, 1) << to;
    extra += n - 1;
  }
  EXPECT_LE(extra, kills) << "one reply in flight per kill at most";
  std::vector<uint8_t> flags = StoredFlags();
  EXPECT_EQ(std::count(flags.begin(), flags.end(), 0x11), kSenders);
  // A last check finds nothing left to answer.
  EXPECT_EQ(RunCli({"check"}).exit_code, 0);
  EXPECT_EQ(RepliesPerRecipient(address_), replies);
}

// A kill in the middle of the replies leaves a log of whole lines, in which
// every reply logged as sent is marked (the mark goes in before the line):
// a kill between the two costs that one line, never a second reply.
TEST_F(CliFaultTest, KilledMidCycleTheLogHoldsWholeLinesAndEveryLoggedReplyIsMarked) {
  constexpr int kSenders = 200;
  for (int i = 0; i < kSenders; ++i) {
    Deliver("logged" + std::to_string(i) + "@example.com", "l" + std::to_string(i) + "@example.com");
  }
  std::mt19937 random(20261213);
  for (int kill = 0; kill < 6; ++kill) {
    const size_t starts = StartLines(), replies = ReplyLines();
    CliProcess check({"check", "--answer-existing"});
    WaitForRandomMoment(random, starts, replies);
    check.Signal(SIGKILL);
    check.Wait();
    if (!testing::FileExists("log.txt")) continue;
    const std::string bytes = testing::ReadFile("log.txt");
    ASSERT_TRUE(bytes.empty() || bytes.substr(bytes.size() - 2) == "\r\n") << "kill " << kill;
    for (size_t lf = bytes.find('\n'); lf != std::string::npos; lf = bytes.find('\n', lf + 1)) {
      ASSERT_TRUE(lf > 0 && bytes[lf - 1] == '\r') << "kill " << kill << " at " << lf;
    }
    if (!testing::FileExists("RvData.dat")) continue;
    testing::RecordingUiPort ui;
    CPenwickDoc doc(ui);
    std::string reason;
    ASSERT_EQ(doc.RefreshRecords(&reason), CPenwickDoc::RecordsState::kCurrent) << reason;
    const std::vector<std::string> log = testing::LogLines();
    size_t marked_without_line = 0;
    for (size_t i = 0; i < doc.m_aFlags.size(); ++i) {
      const std::string line = "送信アドレス(" + address_ + doc.m_aFrom[i] + ") ";
      const bool logged = std::any_of(log.begin(), log.end(), [&](const std::string& l) {
        return l.rfind(line, 0) == 0;
      });
      const bool marked = (doc.m_aFlags[i] & kFlagReplied) != 0;
      EXPECT_TRUE(marked || !logged) << "kill " << kill << ": logged, not marked: "
                                     << doc.m_aFrom[i];
      if (marked && !logged) ++marked_without_line;
    }
    EXPECT_LE(marked_without_line, static_cast<size_t>(kill) + 1)
        << "one line at most per kill between a mark and its line";
  }
  ASSERT_EQ(RunCli({"check"}).exit_code, 0);
  EXPECT_EQ(RepliesPerRecipient(address_).size(), static_cast<size_t>(kSenders));
}

// SIGTERM (as systemd and the desktop's "end process" send it), SIGINT
// (Ctrl+C) and SIGHUP (a closed terminal): the reply in flight is finished
// and marked, the stop is logged, and no reply ever goes twice.
TEST_F(CliFaultTest, StopSignalsFinishTheReplyInFlightAndNothingGoesTwice) {
  constexpr int kSenders = 200;
  for (int i = 0; i < kSenders; ++i) {
    Deliver("polite" + std::to_string(i) + "@example.com", "p" + std::to_string(i) + "@example.com");
  }
  std::mt19937 random(1211);
  const int signals[] = {SIGTERM, SIGINT, SIGHUP};
  int stops = 0;
  for (int attempt = 0; attempt < 60; ++attempt) {
    const size_t starts = StartLines(), replies = ReplyLines();
    CliProcess check({"check", "--answer-existing"});
    const bool stop = stops < 6;
    if (stop) {
      WaitForRandomMoment(random, starts, replies);
      check.Signal(signals[stops % 3]);
    }
    CliResult result = check.Wait();
    ASSERT_EQ(result.exit_code, 0) << result.stderr_text << " signal " << result.signal;
    if (!stop) break;
    ++stops;
  }
  auto replies = RepliesPerRecipient(address_);
  ASSERT_EQ(replies.size(), static_cast<size_t>(kSenders));
  for (auto& [to, n] : replies) EXPECT_EQ(n, 1) << to;
  // Every stop that came during a cycle is in the log.
  std::vector<std::string> log = testing::LogLines();
  EXPECT_GE(std::count_if(log.begin(), log.end(),
                          [](const std::string& l) { return l.rfind("自動返信停止 ", 0) == 0; }),
            1);
  size_t sent_lines = std::count_if(log.begin(), log.end(), [](const std::string& l) {
    return l.rfind("送信アドレス(", 0) == 0;
  });
  EXPECT_EQ(sent_lines, static_cast<size_t>(kSenders)) << "one line per reply";

  // `run` stops the same way, between cycles too.
  const size_t starts = StartLines();
  CliProcess run({"run"});
  for (int i = 0; i < 1000 && (StartLines() == starts ||
                               testing::LogLines().back().rfind("接続OK", 0) != 0);
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  run.Signal(SIGHUP);
  CliResult ran = run.Wait();
  EXPECT_EQ(ran.exit_code, 0) << ran.stderr_text;
  EXPECT_EQ(testing::LogLines().back().rfind("自動返信停止 ", 0), 0u);
}

// Two copies on one folder, each finding the same new message: one reply.
TEST_F(CliFaultTest, TwoCopiesOnOneFolderAnswerOnce) {
  ASSERT_EQ(RunCli({"check"}).exit_code, 0);  // the first run, on an empty mailbox
  for (int round = 0; round < 5; ++round) {
    std::string from = "twice" + std::to_string(round) + "@example.com";
    Deliver(from, "t" + std::to_string(round) + "@example.com");
    CliProcess a({"check"});
    CliProcess b({"check"});
    CliResult ra = a.Wait();
    CliResult rb = b.Wait();
    EXPECT_EQ(RepliesPerRecipient(address_)[from], 1) << "round " << round << "\n"
                                                       << ra.stderr_text << rb.stderr_text;
  }
}

// A message deleted by another mail program while the next fetch breaks
// off: each message keeps its own record, so none is answered twice.
TEST_F(CliFaultTest, FailedFetchKeepsEachMessagesOwnRecord) {
  for (const char* who : {"first@example.com", "second@example.com", "third@example.com"}) {
    Deliver(who, std::string("id-") + who);
  }
  // Recorded, none answered (no subject is the keyword); then every
  // message is to be answered.
  auto keyword_check = [](int on) {
    testing::RecordingUiPort port;
    CPenwickDoc doc(port);
    doc.LoadFile("MyData.dat");
    doc.SetKeywordCheck(on);
    doc.SetKeyword("no such subject");
    doc.SaveFile("MyData.dat");
  };
  keyword_check(1);
  ASSERT_EQ(RunCli({"check", "--answer-existing"}).exit_code, 0);
  ASSERT_EQ(StoredFlags(), (std::vector<uint8_t>{0x01, 0x01, 0x01}));
  keyword_check(0);

  std::vector<fs::path> files = MailFiles();
  ASSERT_EQ(files.size(), 3u);
  fs::remove(files[0]);
  // The server cannot read the third message now (it is message 2): its
  // fetch fails, and the check says so.
  ASSERT_EQ(::chmod(files[2].c_str(), 0), 0);
  CliResult broken = RunCli({"check"});
  EXPECT_EQ(broken.exit_code, 1) << broken.stderr_text;
  EXPECT_NE(broken.stderr_text.find("could not be read"), std::string::npos)
      << broken.stderr_text;
  EXPECT_EQ(StoredFlags(), (std::vector<uint8_t>{0x11, 0x01}));
  std::vector<std::string> log = testing::LogLines();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[log.size() - 3].rfind("接続OK POPサーバー(2件) ", 0), 0u) << log[log.size() - 3];
  EXPECT_EQ(log[log.size() - 2].rfind("受信できなかったメール(1件) ", 0), 0u);
  EXPECT_EQ(log.back().rfind("理由: POP3サーバー ", 0), 0u) << log.back();

  ASSERT_EQ(::chmod(files[2].c_str(), 0600), 0);
  EXPECT_EQ(RunCli({"check"}).exit_code, 0);
  auto replies = RepliesPerRecipient(address_);
  EXPECT_EQ(replies["third@example.com"], 1);
  EXPECT_EQ(replies["second@example.com"], 1);
  EXPECT_EQ(replies.count("first@example.com"), 0u);
}

// A records file that cannot be read in full is left as it is and nothing
// is sent: answering "every message is new" would answer them all again.
TEST_F(CliFaultTest, DamagedRecordsFileStopsTheCycleAndIsKept) {
  Deliver("known@example.com", "known@example.com");
  ASSERT_EQ(RunCli({"check", "--answer-existing"}).exit_code, 0);
  Deliver("later@example.com", "later@example.com");
  const std::string whole = testing::ReadFile("RvData.dat");

  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"cut short", whole.substr(0, whole.size() - 3)},
      {"empty", ""},
      {"count larger than the records", std::string("\x09\0\0\0", 4) + whole.substr(4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::WriteFile("RvData.dat", c.bytes);
    CliResult result = RunCli({"check"});
    EXPECT_EQ(result.exit_code, 5);
    EXPECT_NE(result.stderr_text.find("RvData.dat"), std::string::npos) << result.stderr_text;
    EXPECT_EQ(testing::ReadFile("RvData.dat"), c.bytes) << "never overwritten";
    EXPECT_EQ(RepliesPerRecipient(address_).size(), 1u) << "nothing sent";
  }
  // Moved away, the file makes the next check a first run.
  ASSERT_EQ(::rename("RvData.dat", "RvData.damaged"), 0);
  CliResult fresh = RunCli({"check"});
  EXPECT_EQ(fresh.exit_code, 0) << fresh.stderr_text;
  EXPECT_EQ(RepliesPerRecipient(address_).size(), 1u) << "both recorded as seen";
}

// A file system that fills up or turns read-only under the program.
class CliFileSystemFaultTest : public CliFaultTest {
 protected:
  void SetUp() override {
    CliFaultTest::SetUp();
    mount_ = work_dir_.path() + "/small";
    fs::create_directory(mount_);
    if (::geteuid() != 0 ||
        ::mount("tmpfs", mount_.c_str(), "tmpfs", 0, "size=256k,nr_inodes=64") != 0) {
      GTEST_SKIP() << "mounting a small file system needs root";
    }
    mounted_ = true;
    fs::copy_file("MyData.dat", mount_ + "/MyData.dat");
    fs::current_path(mount_);
  }
  void TearDown() override {
    if (!mounted_) return;
    fs::current_path(work_dir_.path());
    ::umount2(mount_.c_str(), MNT_DETACH);
  }

  // Fills the file system to the last byte.
  void Fill() {
    std::string block(4096, 'f');
    FILE* f = std::fopen("filler", "wb");
    ASSERT_NE(f, nullptr);
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
    }
    std::fclose(f);
    for (int i = 0; i < 64; ++i) {
      FILE* g = std::fopen(("inode" + std::to_string(i)).c_str(), "wb");
      if (g == nullptr) break;
      std::fclose(g);
    }
  }
  void Unfill() {
    fs::remove("filler");
    for (int i = 0; i < 64; ++i) fs::remove("inode" + std::to_string(i));
  }

  std::string mount_;
  bool mounted_ = false;
};

TEST_F(CliFileSystemFaultTest, FullOrReadOnlyFileSystemKeepsTheRecordsWholeAndSendsNothing) {
  Deliver("before@example.com", "before@example.com");
  ASSERT_EQ(RunCli({"check", "--answer-existing"}).exit_code, 0);
  for (int i = 0; i < 40; ++i) {
    Deliver("waiting" + std::to_string(i) + "@example.com", "w" + std::to_string(i) + "@x");
  }
  const std::string records = testing::ReadFile("RvData.dat");

  Fill();
  CliResult full = RunCli({"check"});
  EXPECT_EQ(full.exit_code, 5) << full.stderr_text;
  EXPECT_NE(full.stderr_text.find("「RvData.dat」を保存できません"), std::string::npos)
      << full.stderr_text;
  EXPECT_EQ(testing::ReadFile("RvData.dat"), records) << "the old file stays whole";
  EXPECT_EQ(RepliesPerRecipient(address_).size(), 1u) << "nothing sent";

  Unfill();
  ASSERT_EQ(::mount(nullptr, mount_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  CliResult read_only = RunCli({"check"});
  EXPECT_EQ(read_only.exit_code, 5) << read_only.stderr_text;
  EXPECT_EQ(testing::ReadFile("RvData.dat"), records);
  EXPECT_EQ(RepliesPerRecipient(address_).size(), 1u);

  // Space again: every waiting message is answered once.
  ASSERT_EQ(::mount(nullptr, mount_.c_str(), nullptr, MS_REMOUNT, "size=256k"), 0);
  CliResult again = RunCli({"check"});
  EXPECT_EQ(again.exit_code, 0) << again.stderr_text;
  auto replies = RepliesPerRecipient(address_);
  EXPECT_EQ(replies.size(), 41u);
  for (auto& [to, n] : replies) EXPECT_EQ(n, 1) << to;
}

// The same message saved twice into the mailbox (sent to two aliases):
// two unique-ids, one reply; also when the second copy comes later.
TEST_F(CliFaultTest, SameMessageDeliveredTwiceIsAnsweredOnce) {
  ASSERT_EQ(RunCli({"check"}).exit_code, 0);
  Deliver("alias@example.com", "one-message@example.com");
  Deliver("alias@example.com", "one-message@example.com");
  ASSERT_EQ(RunCli({"check"}).exit_code, 0);
  EXPECT_EQ(RepliesPerRecipient(address_)["alias@example.com"], 1);
  EXPECT_EQ(StoredFlags(), (std::vector<uint8_t>{0x11, 0x11}));

  Deliver("alias@example.com", "one-message@example.com");
  ASSERT_EQ(RunCli({"check"}).exit_code, 0);
  EXPECT_EQ(RepliesPerRecipient(address_)["alias@example.com"], 1);
  // Another message of the same sender is answered.
  Deliver("alias@example.com", "another@example.com");
  ASSERT_EQ(RunCli({"check"}).exit_code, 0);
  EXPECT_EQ(RepliesPerRecipient(address_)["alias@example.com"], 2);
}

}  // namespace
}  // namespace mirte
