// The library's SMTP side against scripted servers that answer with the
// texts real servers use for refusals, and that offer AUTH where it would
// go in clear.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "nmail.h"
#include "script_server.h"
#include "temp_dir.h"
#include "text_codec.h"
#include "tls_policy.h"

namespace mirte {
namespace {

using testing::ScriptServer;

// What a scripted SMTP server answers; each reply may have several lines.
struct SmtpReplies {
  bool offer_auth = false;
  std::string auth = "235 2.7.0 Authentication successful";
  std::string mail = "250 2.1.0 Ok";
  std::string rcpt = "250 2.1.5 Ok";
};

// The commands a scripted server received (AUTH without its secret).
class Seen {
 public:
  void Add(const std::string& line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(line.rfind("AUTH", 0) == 0 ? "AUTH" : line.substr(0, 4));
  }
  std::vector<std::string> Lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

void ScriptedSmtp(int fd, const SmtpReplies& r, Seen* seen) {
  ScriptServer::Send(fd, "220 test.example ESMTP\r\n");
  for (;;) {
    std::string line = ScriptServer::ReadLine(fd);
    if (line.empty()) return;
    seen->Add(line);
    std::string verb = line.substr(0, 4);
    if (verb == "EHLO") {
      ScriptServer::Send(fd, std::string("250-test.example\r\n") +
                                 (r.offer_auth ? "250-AUTH PLAIN LOGIN\r\n" : "") +
                                 "250 8BITMIME\r\n");
    } else if (verb == "AUTH") {
      ScriptServer::Send(fd, r.auth + "\r\n");
    } else if (verb == "MAIL") {
      ScriptServer::Send(fd, r.mail + "\r\n");
    } else if (verb == "RCPT") {
      ScriptServer::Send(fd, r.rcpt + "\r\n");
    } else if (verb == "DATA") {
      ScriptServer::Send(fd, "354 go ahead\r\n");
      while (ScriptServer::ReadLine(fd) != ".") {
      }
      ScriptServer::Send(fd, "250 2.0.0 queued\r\n");
    } else if (verb == "QUIT") {
      ScriptServer::Send(fd, "221 bye\r\n");
      return;
    } else {
      ScriptServer::Send(fd, "250 Ok\r\n");
    }
  }
}

// A POP3 server that takes any log-in: the library keeps it for SMTP AUTH.
void AcceptingPop3(int fd) {
  ScriptServer::Send(fd, "+OK ready\r\n");
  for (;;) {
    std::string line = ScriptServer::ReadLine(fd);
    if (line.empty() || line == "QUIT") return;
    ScriptServer::Send(fd, line == "STAT" ? "+OK 0 0\r\n"
                           : line.rfind("USER", 0) == 0 || line.rfind("PASS", 0) == 0 ||
                                   line == "RSET"
                               ? "+OK\r\n"
                               : "-ERR no\r\n");
  }
}

std::string LastError() {
  char text[1024];
  NMailGetLastErrorText(text, sizeof text);
  return Cp932ToUtf8(text);
}

class SmtpMisbehavingTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(NMailInitializeWinSock(), 0); }
  void TearDown() override {
    NMailEndWinSock();
    mail::SetLoopbackIsProtected(true);
  }

  // Logs in to a scripted POP3 server, so that SMTP has a log-in to offer.
  void LogIn() {
    ScriptServer pop3(AcceptingPop3);
    int handle = NMailPop3ConnectPortNo("127.0.0.1", pop3.port());
    ASSERT_EQ(NMailPop3Authenticate(handle, "me", "secret", 0), 0);
    NMailPop3Close(handle);
  }

  // Ends the SMTP session the library keeps, so that the scripted server
  // sees QUIT before it goes.
  void Restart() {
    NMailEndWinSock();
    ASSERT_EQ(NMailInitializeWinSock(), 0);
  }

  int Send(int port, const std::string& to = "x@example.com") {
    return NMailSmtpSendMailPortNo("127.0.0.1", to.c_str(), 0, 0, kFrom, "s", "b", 0, 0, 0,
                                   port);
  }

  static constexpr const char* kFrom = "me@example.jp";
  testing::ScopedWorkDir work_dir_;
};

TEST_F(SmtpMisbehavingTest, OnlyARefusalOfTheMailboxItselfIsTheRecipients) {
  struct Case {
    const char* server;
    std::string rcpt_reply;
    int expected;
    const char* reason;  // a part of the reason given (UTF-8)
  };
  const Case cases[] = {
      {"Postfix, unknown user",
       "550 5.1.1 <x@example.com>: Recipient address rejected: User unknown in local "
       "recipient table",
       NMAIL_ERR_RECIPIENT, "宛先 x@example.com を受け付けませんでした"},
      {"Exim, unknown local user", "550 Unknown user", NMAIL_ERR_RECIPIENT, "550 Unknown user"},
      {"Exim, no route to the address", "550 Unrouteable address", NMAIL_ERR_RECIPIENT,
       "Unrouteable"},
      {"Sendmail, unknown user", "550 5.1.1 <x@example.com>... User unknown",
       NMAIL_ERR_RECIPIENT, "User unknown"},
      {"qmail, unknown user", "550 sorry, no mailbox here by that name. (#5.1.1)",
       NMAIL_ERR_RECIPIENT, "no mailbox here"},
      {"Exchange, unknown user",
       "550 5.1.10 RESOLVER.ADR.RecipientNotFound; Recipient not found by SMTP address lookup",
       NMAIL_ERR_RECIPIENT, "RecipientNotFound"},
      {"Gmail, no such account",
       "550-5.1.1 The email account that you tried to reach does not exist. Please try\r\n"
       "550-5.1.1 double-checking the recipient's email address for typos or\r\n"
       "550 5.1.1 unnecessary spaces.",
       NMAIL_ERR_RECIPIENT, "does not exist."},
      {"Gmail, account disabled",
       "550-5.2.1 The email account that you tried to reach is disabled.\r\n"
       "550 5.2.1 Learn more.",
       NMAIL_ERR_RECIPIENT, "disabled"},
      // OpenSMTPD says this both for an unknown user and for relaying.
      {"OpenSMTPD, no rule matched", "550 Invalid recipient", NMAIL_ERR_REJECTED,
       "送信を断りました: 550 Invalid recipient"},
      {"Postfix, relaying", "554 5.7.1 <x@example.com>: Relay access denied",
       NMAIL_ERR_REJECTED, "Relay access denied"},
      {"Sendmail, relaying", "550 5.7.1 <x@example.com>... Relaying denied", NMAIL_ERR_REJECTED,
       "Relaying denied"},
      {"Exim, relaying", "550 relay not permitted", NMAIL_ERR_REJECTED, "relay not permitted"},
      {"qmail, relaying",
       "553 sorry, that domain isn't in my list of allowed rcpthosts (#5.7.1)",
       NMAIL_ERR_REJECTED, "allowed rcpthosts"},
      {"Exchange, relaying", "550 5.7.54 SMTP; Unable to relay recipient in non-accepted domain",
       NMAIL_ERR_REJECTED, "Unable to relay"},
      {"Gmail, relaying",
       "550-5.7.1 Invalid credentials for relay [127.0.0.1]. The IP address you've\r\n"
       "550 5.7.1 registered in your SMTP Relay service doesn't match.",
       NMAIL_ERR_REJECTED, "Invalid credentials for relay"},
      {"RFC 5321's own text, which covers policy too",
       "550 Requested action not taken: mailbox unavailable", NMAIL_ERR_REJECTED,
       "mailbox unavailable"},
      {"Postfix, unknown sender",
       "550 5.1.0 <me@example.jp>: Sender address rejected: User unknown in local recipient "
       "table",
       NMAIL_ERR_REJECTED, "送信者 me@example.jp を受け付けませんでした"},
      {"Postfix, sender's domain unknown",
       "550 5.1.8 <me@example.jp>: Sender address rejected: Domain not found",
       NMAIL_ERR_REJECTED, "送信者 me@example.jp"},
      {"Postfix, sender not the logged-in user's",
       "553 5.7.1 <me@example.jp>: Sender address rejected: not owned by user me",
       NMAIL_ERR_REJECTED, "not owned by user"},
      {"greylisting", "450 4.2.0 <x@example.com>: Recipient address rejected: Greylisted",
       NMAIL_ERR_TEMPORARY, "一時的"},
      {"log-in demanded at RCPT", "530 5.7.0 Authentication required", NMAIL_ERR_AUTH,
       "認証"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    Seen seen;
    SmtpReplies replies;
    replies.rcpt = c.rcpt_reply;
    ScriptServer server([&](int fd) { ScriptedSmtp(fd, replies, &seen); });
    EXPECT_EQ(Send(server.port()), c.expected);
    EXPECT_NE(LastError().find(c.reason), std::string::npos) << LastError();
    EXPECT_NE(LastError().find("127.0.0.1:" + std::to_string(server.port())), std::string::npos);
    Restart();  // the next case gets a session of its own
  }
}

TEST_F(SmtpMisbehavingTest, ARefusedLogInNeverEndsInARecipientRefusal) {
  LogIn();
  Seen seen;
  SmtpReplies replies;
  replies.offer_auth = true;
  replies.auth = "535 Incorrect authentication data";  // Exim
  replies.rcpt = "550 relay not permitted";
  ScriptServer server([&](int fd) { ScriptedSmtp(fd, replies, &seen); });
  EXPECT_EQ(Send(server.port()), NMAIL_ERR_AUTH);
  std::string reason = LastError();
  EXPECT_NE(reason.find("535 Incorrect authentication data"), std::string::npos) << reason;
  EXPECT_NE(reason.find("550 relay not permitted"), std::string::npos) << reason;
  // Not even a refusal that names the mailbox counts without the log-in.
  replies.rcpt = "550 5.1.1 <x@example.com>: Recipient address rejected: User unknown";
  EXPECT_EQ(Send(server.port()), NMAIL_ERR_AUTH);
  EXPECT_EQ(seen.Lines(), (std::vector<std::string>{"EHLO", "AUTH", "MAIL", "RCPT", "RSET",
                                                     "MAIL", "RCPT"}));
  Restart();
}

TEST_F(SmtpMisbehavingTest, AServerThatRefusesTheLogInButNeedsNoneStillGetsTheReply) {
  LogIn();
  Seen seen;
  SmtpReplies replies;
  replies.offer_auth = true;
  replies.auth = "535 5.7.8 Error: authentication failed";
  ScriptServer server([&](int fd) { ScriptedSmtp(fd, replies, &seen); });
  EXPECT_EQ(Send(server.port()), NMAIL_SUCCESS);
  EXPECT_EQ(LastError(), "");
  Restart();
}

TEST_F(SmtpMisbehavingTest, NoAuthenticationInClearExceptOnThisMachine) {
  LogIn();
  Seen seen;
  SmtpReplies replies;
  replies.offer_auth = true;
  replies.mail = "530 5.7.0 Must issue a STARTTLS command first";
  ScriptServer server([&](int fd) { ScriptedSmtp(fd, replies, &seen); });

  // Played as a remote server: the password is not sent without TLS.
  mail::SetLoopbackIsProtected(false);
  EXPECT_EQ(Send(server.port()), NMAIL_ERR_AUTH);
  EXPECT_NE(LastError().find("平文で送らない"), std::string::npos) << LastError();
  replies.mail = "250 2.1.0 Ok";
  replies.rcpt = "550 5.7.1 Relaying denied";
  EXPECT_EQ(Send(server.port()), NMAIL_ERR_AUTH);
  auto lines = seen.Lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "AUTH"), 0);

  // On this machine the channel counts as protected.
  Restart();
  mail::SetLoopbackIsProtected(true);
  LogIn();
  replies.rcpt = "250 2.1.5 Ok";
  EXPECT_EQ(Send(server.port()), NMAIL_SUCCESS);
  lines = seen.Lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "AUTH"), 1);
  Restart();
}

}  // namespace
}  // namespace mirte
