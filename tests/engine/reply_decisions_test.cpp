// Whole cycles over the real library and the test servers: who gets an
// answer, at which address, and what the answer refers to. A scripted
// server stands in for Courier, which the test servers are not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

#include "activity_log.h"
#include "nmail_library.h"
#include "poll_and_reply.h"
#include "recording_ui_port.h"
#include "script_server.h"
#include "temp_dir.h"
#include "test_servers.h"
#include "text_codec.h"

namespace mirte {
namespace {

using testing::TestServers;

std::string Header(const std::string& content) { return content.substr(0, content.find("\r\n\r\n") + 2); }

class ReplyDecisionsTest : public testing::WorkDirTest {
 protected:
  void SetUp() override {
    const auto& servers = TestServers::Get();
    user_ = servers.NewUser("decisions");
    address_ = user_ + "@example.jp";
    testing::SetTestAccount(doc_, user_, address_);
    doc_.SetApop(1);
    doc_.SetReplySubject(Cp932("受け付けました"));
  }

  void Deliver(const std::string& message) { TestServers::Get().Deliver(user_, message); }
  std::vector<TestServers::Captured> Replies() const { return TestServers::Get().CapturedMail(address_); }

  testing::RecordingUiPort ui_;
  CPenwickDoc doc_{ui_};
  NMailLibrary library_;
  std::string user_;
  std::string address_;
};

TEST_F(ReplyDecisionsTest, PeopleAreAnsweredAndNoMachine) {
  // An au bounce as sendmail delivers it: a person-like From, a null
  // envelope written as <MAILER-DAEMON>.
  Deliver("Return-Path: <MAILER-DAEMON>\r\nFrom: <Postmaster@ezweb.ne.jp>\r\n"
          "Subject: Mail System Error - Returned Mail\r\n\r\nunknown user\r\n");
  // A list post marked only by its envelope.
  Deliver("Return-Path: <owner-jp-users@lists.example.jp>\r\nFrom: member@example.org\r\n"
          "To: jp-users@lists.example.jp\r\nSubject: [jp-users] meeting\r\n\r\nhello\r\n");
  // An fml list post.
  Deliver("From: member@example.org\r\nX-ML-Name: jp-users\r\nX-Mail-Count: 00042\r\n"
          "Subject: [jp-users:00042] meeting\r\n\r\nhello\r\n");
  // A read receipt from a person's mail program.
  Deliver("From: yoshida@example.jp\r\nSubject: Read: estimate\r\nMIME-Version: 1.0\r\n"
          "Content-Type: multipart/report; report-type=disposition-notification; boundary=b\r\n\r\n"
          "--b\r\nContent-Type: text/plain\r\n\r\ndisplayed\r\n--b\r\n"
          "Content-Type: message/disposition-notification\r\n\r\n"
          "Disposition: manual-action/MDN-sent-manually; displayed\r\n--b--\r\n");
  // Another responder's reply whose mark comes after 27 long Return-Paths.
  std::string hidden;
  for (int i = 0; i < 27; ++i) {
    hidden += "Return-Path: <" + std::string(280, 'r') + std::to_string(i) + "@relay.example.net>\r\n";
  }
  Deliver(hidden + "From: away@example.com\r\nSubject: Re: hello\r\nAuto-Submitted: auto-replied\r\n\r\nI am away.\r\n");
  // A docomo phone with the dots of its time, and a person who says "no".
  Deliver("Return-Path: <taro..yamada.@docomo.ne.jp>\r\nFrom: taro..yamada.@docomo.ne.jp\r\n"
          "Subject: =?ISO-2022-JP?B?GyRCJCpMZCQkOWckbyQ7GyhC?=\r\nMessage-ID: <phone-1@docomo.ne.jp>\r\n"
          "\r\nshiryou\r\n");
  Deliver("From: honda@example.jp\r\nAuto-Submitted: no (sent by hand)\r\n"
          "Message-ID: <honda-1@example.jp>\r\nSubject: question\r\n\r\nquestion\r\n");

  EXPECT_EQ(PollAndReply(doc_, library_, ui_), 7);
  auto replies = Replies();
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].rcpt_to, std::vector<std::string>{"\"taro..yamada.\"@docomo.ne.jp NOTIFY=NEVER"});
  const std::string phone = Header(replies[0].content);
  for (const char* field : {"\r\nTo: \"taro..yamada.\"@docomo.ne.jp\r\n",
                            "\r\nIn-Reply-To: <phone-1@docomo.ne.jp>\r\n",
                            "\r\nReferences: <phone-1@docomo.ne.jp>\r\n"}) {
    EXPECT_NE(phone.find(field), std::string::npos) << field << phone;
  }
  EXPECT_EQ(replies[1].rcpt_to, std::vector<std::string>{"honda@example.jp NOTIFY=NEVER"});
  EXPECT_NE(Header(replies[1].content).find("\r\nIn-Reply-To: <honda-1@example.jp>\r\n"), std::string::npos);
  EXPECT_EQ(doc_.m_aFlags, (std::vector<uint8_t>{0x01, 0x01, 0x01, 0x01, 0x01, 0x11, 0x11}));
  // The log and the records keep the address as the carrier shows it.
  EXPECT_EQ(doc_.m_aFrom[5], "taro..yamada.@docomo.ne.jp");
  EXPECT_EQ(testing::LogLines()[0], "送信アドレス(" + address_ + "taro..yamada.@docomo.ne.jp)" +
                                         Cp932ToUtf8(LogTimeStamp(ui_.now)));
}

TEST_F(ReplyDecisionsTest, RawIso2022JpSubjectMeetsTheKeyword) {
  doc_.SetKeywordCheck(1);
  doc_.SetKeyword(Cp932("会議の件について"));
  // As old phones send it: escape sequences straight in the header.
  Deliver("From: keiko.sato@docomo.ne.jp\r\nSubject: \x1b$B2q5D$N7o$K$D$$$F\x1b(B\r\n\r\nhello\r\n");
  Deliver("From: other@example.jp\r\nSubject: =?ISO-2022-JP?B?GyRCMnE1RBsoQg==?=\r\n\r\nhello\r\n");
  EXPECT_EQ(PollAndReply(doc_, library_, ui_), 2);
  auto replies = Replies();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].rcpt_to, std::vector<std::string>{"keiko.sato@docomo.ne.jp NOTIFY=NEVER"});
}

// A POP3 server that behaves as Courier's does: it offers UTF8 (RFC 6856)
// and, to a client that has not sent it, serves every message whose header
// holds raw 8-bit bytes as a notice from "postmaster" with the message
// attached as message/global.
class CourierLikeServer {
 public:
  CourierLikeServer(std::string message, bool accepts_utf8)
      : message_(std::move(message)),
        accepts_utf8_(accepts_utf8),
        server_([this](int fd) { Serve(fd); }) {}

  int port() const { return server_.port(); }
  std::vector<std::string> Commands() {
    std::lock_guard lock(mutex_);
    return commands_;
  }

 private:
  std::string Retr(bool utf8) const {
    std::string text = message_;
    if (!utf8) {
      text = "From: Mail Delivery Subsystem <postmaster>\r\nSubject: Cannot display Unicode content\r\n"
             "Mime-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"=_1-2\"\r\n\r\n\r\n\r\n"
             "--=_1-2\r\nContent-Type: text/plain\r\n\r\nThis E-mail message was determined to be "
             "Unicode-formatted\r\n--=_1-2\r\nContent-Type: message/global\r\n\r\n" +
             text + "\r\n--=_1-2--\r\n";
    }
    std::string stuffed;
    for (size_t pos = 0; pos < text.size();) {
      size_t end = text.find("\r\n", pos);
      end = end == std::string::npos ? text.size() : end + 2;
      if (text[pos] == '.') stuffed += '.';
      stuffed.append(text, pos, end - pos);
      pos = end;
    }
    return "+OK " + std::to_string(text.size()) + " octets follow.\r\n" + stuffed + ".\r\n";
  }

  void Serve(int fd) {
    using testing::ScriptServer;
    bool utf8 = false;
    ScriptServer::Send(fd, "+OK Hello there.\r\n");
    for (;;) {
      std::string line = ScriptServer::ReadLine(fd);
      if (line.empty()) return;
      {
        std::lock_guard lock(mutex_);
        commands_.push_back(line.substr(0, line.find(' ')));
      }
      if (line == "CAPA") {
        ScriptServer::Send(fd, "+OK Here's what I can do:\r\nTOP\r\nUSER\r\nUIDL\r\nUTF8 USER\r\n"
                               "IMPLEMENTATION Courier Mail Server\r\n.\r\n");
      } else if (line == "UTF8") {
        utf8 = accepts_utf8_;
        ScriptServer::Send(fd, accepts_utf8_ ? "+OK UTF8 enabled\r\n" : "-ERR Invalid command.\r\n");
      } else if (line.rfind("USER ", 0) == 0 || line.rfind("PASS ", 0) == 0) {
        ScriptServer::Send(fd, "+OK\r\n");
      } else if (line == "STAT") {
        ScriptServer::Send(fd, "+OK 1 " + std::to_string(message_.size()) + "\r\n");
      } else if (line == "UIDL") {
        ScriptServer::Send(fd, "+OK\r\n1 UID7-1712345678\r\n.\r\n");
      } else if (line == "RETR 1") {
        ScriptServer::Send(fd, Retr(utf8));
      } else if (line == "RSET") {
        ScriptServer::Send(fd, "+OK Resurrected.\r\n");
      } else if (line == "QUIT") {
        ScriptServer::Send(fd, "+OK Bye.\r\n");
        return;
      } else {
        ScriptServer::Send(fd, "-ERR Invalid command.\r\n");
      }
    }
  }

  const std::string message_;
  const bool accepts_utf8_;
  std::mutex mutex_;
  std::vector<std::string> commands_;
  testing::ScriptServer server_;
};

TEST_F(ReplyDecisionsTest, CourierIsAskedForUtf8AndItsStandInIsReadAsTheMessageInside) {
  const std::string message =
      "Return-Path: <yamada@example.jp>\r\nFrom: \xE5\xB1\xB1\xE7\x94\xB0 <yamada@example.jp>\r\n"
      "Subject: \xE7\xB4\x8D\xE6\x9C\x9F\xE3\x81\xAE\xE4\xBB\xB6\r\nMessage-ID: <nouki@example.jp>\r\n"
      "Content-Type: text/plain; charset=utf-8\r\n\r\nplease\r\n";
  for (bool accepts : {true, false}) {
    SCOPED_TRACE(accepts ? "UTF8 accepted" : "UTF8 refused");
    TestServers::Get().ClearCaptured(address_);
    std::remove("RvData.dat");  // each server is a mailbox of its own
    CPenwickDoc doc(ui_);
    doc.SetMailAddress(address_);
    doc.SetPop3Server("127.0.0.1");
    doc.SetUserName("yamada");
    doc.SetPassword("secret");
    doc.SetApop(0);
    doc.SetSmtpServer("127.0.0.1");
    doc.SetSmtpPort(TestServers::Get().smtp_port);
    doc.SetKeywordCheck(1);
    doc.SetKeyword(Cp932("納期の件"));
    CourierLikeServer courier(message, accepts);
    doc.SetPop3Port(courier.port());
    EXPECT_EQ(PollAndReply(doc, library_, ui_), 1);
    auto commands = courier.Commands();
    auto at = [&](const std::string& c) {
      return std::find(commands.begin(), commands.end(), c) - commands.begin();
    };
    EXPECT_LT(at("UTF8"), at("USER")) << "UTF8 before the log-in";
    auto replies = Replies();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].rcpt_to, std::vector<std::string>{"yamada@example.jp NOTIFY=NEVER"});
    EXPECT_NE(Header(replies[0].content).find("\r\nIn-Reply-To: <nouki@example.jp>\r\n"), std::string::npos);
    EXPECT_EQ(doc.m_aFrom, std::vector<std::string>{"yamada@example.jp"});
  }
}

// Recipients the real SMTP server refuses by a policy of their own (its
// words name the recipient, or name nobody): once it takes a reply to
// someone else, they are noted, marked and never tried again; while it
// takes nobody's, the refusal may be the server's, and nothing is marked.
TEST_F(ReplyDecisionsTest, APolicyRefusalOfOneRecipientCostsTheOthersNothing) {
  auto deliver = [this](const std::string& from) {
    Deliver("From: " + from + "\r\nSubject: question\r\nMessage-ID: <q." + from +
            ">\r\n\r\nhello\r\n");
  };
  // Logged in (a refusal after a refused log-in would prove nothing about
  // the recipient).
  doc_.SetSmtpPort(TestServers::Get().submission_port);
  deliver("invalid-1@example.com");
  deliver("accessdenied-2@example.com");
  deliver("invalid-3@example.com");
  // A refusal that names its recipient is that recipient's at once. The
  // others name nobody and the server took nobody: the cycle stops, and
  // they are not marked.
  CycleOutcome outcome;
  EXPECT_EQ(PollAndReply(doc_, library_, ui_, &outcome), kCycleSendFailed);
  EXPECT_EQ(doc_.m_aFlags, (std::vector<uint8_t>{0x01, 0x11, 0x01}));
  EXPECT_TRUE(Replies().empty());

  deliver("sato@example.jp");
  EXPECT_EQ(PollAndReply(doc_, library_, ui_, &outcome), 4) << Cp932ToUtf8(outcome.reason);
  ASSERT_EQ(Replies().size(), 1u);
  EXPECT_EQ(Replies()[0].rcpt_to, std::vector<std::string>{"sato@example.jp"});
  EXPECT_EQ(doc_.m_aFlags, (std::vector<uint8_t>{0x11, 0x11, 0x11, 0x11}));
  EXPECT_EQ(outcome.refused_recipients, 2u);
  std::vector<std::string> log = testing::LogLines();
  size_t refused = 0, reasons = 0;
  for (const std::string& line : log) {
    refused += line.rfind("送信失敗(" + address_, 0) == 0;
    reasons += line.rfind("理由: SMTPサーバー", 0) == 0;
  }
  EXPECT_EQ(refused, 5u) << "every attempt logged: three, then the two not marked";
  EXPECT_EQ(reasons, 5u);

  // Never tried again.
  EXPECT_EQ(PollAndReply(doc_, library_, ui_, &outcome), 4);
  EXPECT_EQ(Replies().size(), 1u);
  EXPECT_EQ(testing::LogLines().size(), log.size());
}

}  // namespace
}  // namespace mirte
