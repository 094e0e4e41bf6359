// What a cycle costs the real POP3 server, as the server counts it, and
// that fetching only what is new changes nothing a user or a file can
// see: the same mailbox polled side by side by a copy that fetches every
// message whole gets the same records, byte for byte, and the same
// replies.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "nmail_library.h"
#include "poll_and_reply.h"
#include "recording_ui_port.h"
#include "temp_dir.h"
#include "test_servers.h"
#include "text_codec.h"

namespace mirte {
namespace {

namespace fs = std::filesystem;
using testing::TestServers;

// The library as a server without unique-ids would leave it: every cycle
// fetches every message whole.
class WholeFetchLibrary : public NMailLibrary {
 public:
  int Pop3GetUniqueId(int, int, char*, int) override { return -13; }
};

// One copy of the program: its own working folder and address, the shared
// mailbox.
struct Copy {
  Copy(const std::string& folder, const std::string& user, const std::string& address,
       MailLibrary& library)
      : folder(folder), library(library) {
    fs::create_directories(folder);
    testing::SetTestAccount(doc, user, address);
    doc.SetApop(0);
  }
  int Cycle() {
    const fs::path back = fs::current_path();
    fs::current_path(folder);
    int result = PollAndReply(doc, library, ui);
    fs::current_path(back);
    return result;
  }
  std::string Records() const { return testing::ReadFile(folder + "/RvData.dat"); }

  std::string folder;
  MailLibrary& library;
  testing::RecordingUiPort ui;
  CPenwickDoc doc{ui};
};

class PollCostTest : public testing::WorkDirTest {
 protected:
  void SetUp() override {
    user_ = TestServers::Get().NewUser("cost");
    lean_ = std::make_unique<Copy>("lean", user_, user_ + "-lean@example.jp", nmail_);
    whole_ = std::make_unique<Copy>("whole", user_, user_ + "-whole@example.jp", whole_nmail_);
  }

  void Deliver(const std::string& from, const std::string& subject, const std::string& extra = "",
               const std::string& body = "hello\r\n") {
    TestServers::Get().Deliver(user_, "From: " + from + "\r\nSubject: " + subject +
                                          "\r\nMessage-ID: <" + subject + "." + from + ">\r\n" +
                                          extra + "\r\n" + body);
  }

  // Both copies poll; the lean one's `sessions` as the server counted them.
  TestServers::Pop3Usage PollBoth(int expected_count, size_t sessions = 1) {
    const size_t earlier = TestServers::Get().Pop3Sessions(user_).size();
    EXPECT_EQ(lean_->Cycle(), expected_count);
    TestServers::Pop3Usage usage;
    for (size_t k = 0; k < sessions; ++k) {
      TestServers::Pop3Usage one = TestServers::Get().NextPop3Session(user_, earlier + k);
      usage.top += one.top;
      usage.top_bytes += one.top_bytes;
      usage.retr += one.retr;
      usage.retr_bytes += one.retr_bytes;
    }
    EXPECT_EQ(whole_->Cycle(), expected_count);
    // The other copy's sessions are logged too before the next poll counts.
    TestServers::Get().NextPop3Session(user_, earlier + 2 * sessions - 1);
    EXPECT_EQ(lean_->Records(), whole_->Records()) << "the same records, byte for byte";
    EXPECT_EQ(Recipients(*lean_), Recipients(*whole_)) << "the same replies";
    EXPECT_TRUE(lean_->ui.Boxes().empty());
    return usage;
  }

  std::vector<std::string> Recipients(const Copy& copy) const {
    std::vector<std::string> to;
    for (const auto& m : TestServers::Get().CapturedMail(copy.doc.GetMailAddress())) {
      for (const std::string& rcpt : m.rcpt_to) to.push_back(rcpt.substr(0, rcpt.find(' ')));
    }
    return to;
  }

  void ForBoth(const std::function<void(CPenwickDoc&)>& change) {
    change(lean_->doc);
    change(whole_->doc);
  }

  NMailLibrary nmail_;
  WholeFetchLibrary whole_nmail_;
  std::string user_;
  std::unique_ptr<Copy> lean_, whole_;
};

TEST_F(PollCostTest, APollFetchesWhatIsNewAndDecidesTheRestAsBefore) {
  Deliver("ito@example.jp", "hello");
  Deliver("news@lists.example.jp", "weekly", "List-Id: <weekly.lists.example.jp>\r\n");
  Deliver("sato@example.jp", "question");
  // A first run fetches everything (after a session that only counts the
  // messages, for the question whether to answer them).
  TestServers::Pop3Usage usage = PollBoth(3, 2);
  EXPECT_EQ(usage.retr, 3);
  EXPECT_EQ(usage.top, 0);
  ASSERT_EQ(Recipients(*lean_).size(), 2u);

  // Nothing new: the answered are not fetched; the list's post, recorded
  // and not answered, is decided again from its header.
  usage = PollBoth(3);
  EXPECT_EQ(usage.retr, 0);
  EXPECT_EQ(usage.top, 1);
  EXPECT_LT(usage.top_bytes, 400);

  // Two new messages, the keyword condition on: only the new are fetched
  // whole, and only the one whose subject is the keyword is answered.
  ForBoth([](CPenwickDoc& doc) {
    doc.SetKeywordCheck(1);
    doc.SetKeyword("order");
  });
  Deliver("kato@example.jp", "order");
  Deliver("endo@example.jp", "later");
  usage = PollBoth(5);
  EXPECT_EQ(usage.retr, 2);
  EXPECT_EQ(usage.top, 1);
  EXPECT_EQ(Recipients(*lean_).back(), "kato@example.jp");

  // The keyword changed: the message recorded unanswered whose subject is
  // the keyword now is answered, from its header alone.
  ForBoth([](CPenwickDoc& doc) { doc.SetKeyword("later"); });
  usage = PollBoth(5);
  EXPECT_EQ(usage.retr, 0);
  EXPECT_EQ(usage.top, 2);
  EXPECT_EQ(Recipients(*lean_).back(), "endo@example.jp");
  EXPECT_EQ(Recipients(*lean_).size(), 4u);

  // Messages deleted by another mail program: the records move with theirs,
  // and nothing is fetched for it.
  size_t removed = 0;
  const fs::path maildir = fs::path(TestServers::Get().mail_dir) / user_ / "Maildir";
  for (const char* sub : {"new", "cur"}) {
    for (const auto& entry : fs::directory_iterator(maildir / sub)) {
      const std::string text = testing::ReadFile(entry.path().string());
      if (text.find("ito@example.jp") != std::string::npos ||
          text.find("kato@example.jp") != std::string::npos) {
        fs::remove(entry.path());
        ++removed;
      }
    }
  }
  ASSERT_EQ(removed, 2u);
  usage = PollBoth(3);
  EXPECT_EQ(usage.retr, 0);
  EXPECT_EQ(usage.top, 1);
  EXPECT_EQ(Recipients(*lean_).size(), 4u) << "nobody answered twice";
}

}  // namespace
}  // namespace mirte
