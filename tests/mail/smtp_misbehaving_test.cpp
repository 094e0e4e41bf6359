// The library's SMTP side against scripted servers that answer with the
// texts real servers use for refusals, that offer AUTH where it would go in
// clear, that never answer a message sent whole, and that drop a kept
// session between two messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "net.h"
#include "nmail.h"
#include "script_server.h"
#include "temp_dir.h"
#include "text_codec.h"
#include "tls_policy.h"

namespace mirte {
namespace {

using testing::ScriptServer;

// A reply that closes the connection instead, and one that is never given
// (the server waits until the client goes).
const std::string kClose = "(close)";
const std::string kSilence = "(silence)";

// What a scripted SMTP server answers; each reply may have several lines.
struct SmtpReplies {
  std::string greeting = "220 test.example ESMTP";
  std::string extensions = "8BITMIME";  // EHLO's lines after the first
  std::string ehlo = "250";             // "250": the extensions above
  std::string helo = "250 test.example";
  std::string starttls = "220 2.0.0 Ready to start TLS";
  std::string auth = "235 2.7.0 Authentication successful";
  std::string mail = "250 2.1.0 Ok";
  std::string rcpt = "250 2.1.5 Ok";
  std::string data = "354 go ahead";
  // The reply to each message's final dot, by its number on the server;
  // "250 2.0.0 queued" beyond these.
  std::vector<std::string> content;
  // Said right after the first message's reply on each connection, which
  // the server then closes (an idle time-out); kClose closes without a
  // word, empty keeps the connection.
  std::string after_first = "";
};

// What a scripted server saw: the commands' first words (AUTH whole, without
// its secret), the connections and the messages it took whole.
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
  std::atomic<int> connections{0};
  std::atomic<int> messages{0};  // the final dot arrived

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Sends `reply` unless it is kSilence or kClose; false when the server is
// to close.
bool Answer(int fd, const std::string& reply) {
  if (reply == kClose) return false;
  if (reply == kSilence) {
    std::string ignored;
    while (ScriptServer::ReadLine(fd, &ignored)) {
    }
    return false;
  }
  ScriptServer::Send(fd, reply + "\r\n");
  return true;
}

// One connection. With PIPELINING offered, the replies to RSET, MAIL and
// RCPT are held until DATA, as RFC 2920 lets a server do: a client that
// waited for them before sending the rest would wait in vain.
void ScriptedSmtp(int fd, const SmtpReplies& r, Seen* seen) {
  ++seen->connections;
  if (!Answer(fd, r.greeting)) return;
  const bool pipelining = r.extensions.find("PIPELINING") != std::string::npos;
  std::string held;
  int messages_here = 0;
  std::string line;
  while (ScriptServer::ReadLine(fd, &line)) {
    seen->Add(line);
    std::string verb = line.substr(0, 4);
    std::string reply;
    if (verb == "EHLO") {
      if (r.ehlo != "250") {
        reply = r.ehlo;
      } else {
        reply = "250-test.example";
        size_t pos = 0;
        while (pos < r.extensions.size()) {
          size_t end = r.extensions.find('\n', pos);
          if (end == std::string::npos) end = r.extensions.size();
          reply += "\r\n250-" + r.extensions.substr(pos, end - pos);
          pos = end + 1;
        }
        reply[reply.rfind("250-") + 3] = ' ';
      }
    } else if (verb == "HELO") {
      reply = r.helo;
    } else if (verb == "STAR") {
      reply = r.starttls;
    } else if (verb == "AUTH") {
      reply = r.auth;
    } else if (verb == "MAIL") {
      reply = r.mail;
    } else if (verb == "RCPT") {
      reply = r.rcpt;
    } else if (verb == "DATA") {
      if (!Answer(fd, held + r.data)) return;
      held.clear();
      if (r.data.rfind("354", 0) != 0) continue;
      std::string body;
      bool whole = false;
      while (ScriptServer::ReadLine(fd, &body)) {
        if (body == ".") {
          whole = true;
          break;
        }
      }
      if (!whole) return;
      int number = seen->messages++;
      ++messages_here;
      if (!Answer(fd, number < static_cast<int>(r.content.size()) ? r.content[number]
                                                                  : "250 2.0.0 queued")) {
        return;
      }
      if (messages_here == 1 && !r.after_first.empty()) {
        if (r.after_first != kClose) ScriptServer::Send(fd, r.after_first + "\r\n");
        return;
      }
      continue;
    } else if (verb == "QUIT") {
      ScriptServer::Send(fd, "221 bye\r\n");
      return;
    } else {
      reply = "250 Ok";
    }
    if (pipelining && (verb == "RSET" || verb == "MAIL" || verb == "RCPT") &&
        reply != kClose && reply != kSilence) {
      held += reply + "\r\n";
      continue;
    }
    if (!Answer(fd, held + reply)) return;
    held.clear();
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
    mail::SetNetworkTimeout(std::chrono::milliseconds(0));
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

TEST_F(SmtpMisbehavingTest, RefusalsAtRcptTellWhoseTheyAre) {
  struct Case {
    const char* server;
    std::string rcpt_reply;
    int expected;
    int cause;
    const char* reason;  // a part of the reason given (UTF-8)
  };
  constexpr int kRecipient = NMAIL_ERR_RECIPIENT;
  constexpr int kPolicy = NMAIL_ERR_RECIPIENT_POLICY;
  constexpr int kRejected = NMAIL_ERR_REJECTED;
  constexpr int kToRefused = NMAIL_CAUSE_RECIPIENT_REFUSED;
  constexpr int kRelay = NMAIL_CAUSE_RELAY_REFUSED;
  constexpr int kSender = NMAIL_CAUSE_SENDER_REFUSED;
  const Case cases[] = {
      // The mailbox itself, by code or by words.
      {"Postfix, unknown user",
       "550 5.1.1 <x@example.com>: Recipient address rejected: User unknown in local "
       "recipient table",
       kRecipient, kToRefused, "宛先 x@example.com を受け付けませんでした"},
      {"Postfix, unknown user of a relayed domain",
       "550 5.1.1 <x@example.com>: Recipient address rejected: User unknown in relay "
       "recipient table",
       kRecipient, kToRefused, "User unknown in relay"},
      {"Exim, unknown local user", "550 Unknown user", kRecipient, kToRefused,
       "550 Unknown user"},
      {"Exim, no route to the address", "550 Unrouteable address", kRecipient, kToRefused,
       "Unrouteable"},
      {"Sendmail, unknown user", "550 5.1.1 <x@example.com>... User unknown", kRecipient,
       kToRefused, "User unknown"},
      {"qmail, unknown user", "550 sorry, no mailbox here by that name. (#5.1.1)", kRecipient,
       kToRefused, "no mailbox here"},
      {"Courier, unknown user", "550 User unknown.", kRecipient, kToRefused, "User unknown."},
      {"Cyrus, the code on the last line only",
       "550-Mailbox unknown.  Either there is no mailbox associated with this\r\n"
       "550-name or you do not have authorization to see it.\r\n"
       "550 5.1.1 User unknown",
       kRecipient, kToRefused, "Mailbox unknown."},
      {"Exchange, unknown user",
       "550 5.1.10 RESOLVER.ADR.RecipientNotFound; Recipient not found by SMTP address lookup",
       kRecipient, kToRefused, "RecipientNotFound"},
      {"Gmail, no such account",
       "550-5.1.1 The email account that you tried to reach does not exist. Please try\r\n"
       "550-5.1.1 double-checking the recipient's email address for typos or\r\n"
       "550 5.1.1 unnecessary spaces.",
       kRecipient, kToRefused, "does not exist."},
      {"Gmail, account disabled",
       "550-5.2.1 The email account that you tried to reach is disabled.\r\n"
       "550 5.2.1 Learn more.",
       kRecipient, kToRefused, "disabled"},
      {"Yahoo, no such account",
       "554 delivery error: dd This user doesn't have a example.com account (x@example.com) "
       "[0] - mta1001.mail.gq1.yahoo.com",
       kRecipient, kToRefused, "This user doesn't have"},
      // A policy about this recipient, named.
      {"Postfix, recipient access map",
       "554 5.7.1 <x@example.com>: Recipient address rejected: Access denied", kRecipient,
       kToRefused, "Access denied"},
      {"Sendmail, access database", "550 5.7.1 <x@example.com>... Access denied", kRecipient,
       kToRefused, "宛先 x@example.com を受け付けませんでした"},
      // Relaying: no recipient outside the server's own would do.
      {"Postfix, relaying", "554 5.7.1 <x@example.com>: Relay access denied", kRejected, kRelay,
       "宛先 x@example.com への中継を断りました: 554 5.7.1"},
      {"Sendmail, relaying", "550 5.7.1 <x@example.com>... Relaying denied", kRejected, kRelay,
       "Relaying denied"},
      {"Exim, relaying", "550 relay not permitted", kRejected, kRelay, "relay not permitted"},
      {"Courier, relaying", "513 Relaying denied.", kRejected, kRelay, "513 Relaying denied."},
      {"qmail, relaying",
       "553 sorry, that domain isn't in my list of allowed rcpthosts (#5.7.1)", kRejected, kRelay,
       "allowed rcpthosts"},
      {"Exchange, relaying", "550 5.7.54 SMTP; Unable to relay recipient in non-accepted domain",
       kRejected, kRelay, "Unable to relay"},
      {"Outlook, relaying", "550 5.7.0 Requested action not taken: not permitted to relay",
       kRejected, kRelay, "not permitted to relay"},
      {"Gmail, relaying",
       "550-5.7.1 Invalid credentials for relay [127.0.0.1]. The IP address you've\r\n"
       "550 5.7.1 registered in your SMTP Relay service doesn't match.",
       kRejected, kRelay, "Invalid credentials for relay"},
      {"Gmail, not a server to send to directly",
       "550-5.7.1 [127.0.0.1] The IP you're using to send mail is not authorized to\r\n"
       "550-5.7.1 send email directly to our servers. Please use the SMTP relay at your\r\n"
       "550 5.7.1 service provider instead.",
       kRejected, kRelay, "not authorized"},
      // Our own sender.
      {"Postfix, unknown sender",
       "550 5.1.0 <me@example.jp>: Sender address rejected: User unknown in local recipient "
       "table",
       kRejected, kSender, "送信者 me@example.jp を受け付けませんでした"},
      {"Postfix, sender's domain unknown",
       "550 5.1.8 <me@example.jp>: Sender address rejected: Domain not found", kRejected, kSender,
       "送信者 me@example.jp"},
      {"Postfix, sender not the logged-in user's",
       "553 5.7.1 <me@example.jp>: Sender address rejected: not owned by user me", kRejected,
       kSender, "not owned by user"},
      {"Exim, sender verification",
       "550-Verification failed for <me@example.jp>\r\n550-Unrouteable address\r\n"
       "550 Sender verify failed",
       kRejected, kSender, "Sender verify failed"},
      // Anything else may concern this recipient alone, or every one.
      {"OpenSMTPD, no rule matched (old)", "550 Invalid recipient", kPolicy, kToRefused,
       "宛先 x@example.com への送信を断りました: 550 Invalid recipient"},
      {"OpenSMTPD, no rule matched, the address named",
       "550 Invalid recipient: <x@example.com>", kPolicy, kToRefused, "Invalid recipient"},
      {"RFC 5321's own text", "550 Requested action not taken: mailbox unavailable", kPolicy,
       kToRefused, "mailbox unavailable"},
      {"Postfix, a block list, checked at RCPT",
       "554 5.7.1 Service unavailable; Client host [127.0.0.1] blocked using zen.spamhaus.org",
       kPolicy, kToRefused, "zen.spamhaus.org"},
      {"Postfix, client access map",
       "554 5.7.1 <localhost[127.0.0.1]>: Client host rejected: Access denied", kPolicy,
       kToRefused, "Client host rejected"},
      {"Exim, an ACL", "550 Administrative prohibition", kPolicy, kToRefused,
       "Administrative prohibition"},
      {"Cyrus, no right to post",
       "550-You do not have permission to post a message to this mailbox.\r\n"
       "550-Please contact the owner of this mailbox in order to submit\r\n"
       "550-your message, or postmaster if you believe you\r\n"
       "550-received this message in error.\r\n"
       "550 5.7.1 Permission denied",
       kPolicy, kToRefused, "Permission denied"},
      {"Outlook, directory-based edge blocking",
       "550 5.4.1 Recipient address rejected: Access denied. For more information see "
       "https://aka.ms/EXOSmtpErrors",
       kPolicy, kToRefused, "5.4.1"},
      {"Outlook, a block list",
       "550 5.7.1 Service unavailable, Client host [127.0.0.1] blocked using Spamhaus. To "
       "request removal from this list see https://www.spamhaus.org/query/lookup/ (AS3130)",
       kPolicy, kToRefused, "AS3130"},
      // Not permanent, or not about the recipient at all.
      {"greylisting", "450 4.2.0 <x@example.com>: Recipient address rejected: Greylisted",
       NMAIL_ERR_TEMPORARY, NMAIL_CAUSE_SERVER_BUSY, "一時的"},
      {"log-in demanded at RCPT", "530 5.7.0 Authentication required", NMAIL_ERR_AUTH,
       NMAIL_CAUSE_AUTH_REQUIRED, "認証"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    Seen seen;
    SmtpReplies replies;
    replies.rcpt = c.rcpt_reply;
    ScriptServer server([&](int fd) { ScriptedSmtp(fd, replies, &seen); });
    EXPECT_EQ(Send(server.port()), c.expected);
    EXPECT_EQ(NMailGetLastErrorCause(), c.cause);
    EXPECT_NE(LastError().find(c.reason), std::string::npos) << LastError();
    EXPECT_NE(LastError().find("127.0.0.1:" + std::to_string(server.port())), std::string::npos);
    Restart();  // the next case gets a session of its own
  }
}

TEST_F(SmtpMisbehavingTest, EveryOtherFailureHasItsCause) {
  struct Case {
    const char* what;
    SmtpReplies replies;
    int expected;
    int cause;
    bool log_in = false;            // a POP3 log-in is kept for AUTH
    bool remote = false;            // loopback played as a remote server
  };
  auto with = [](auto change) {
    SmtpReplies r;
    change(r);
    return r;
  };
  const Case cases[] = {
      {"greeting: busy", with([](auto& r) { r.greeting = "421 4.3.2 Service shutting down"; }),
       NMAIL_ERR_CONNECT, NMAIL_CAUSE_SERVER_BUSY},
      {"greeting: no service for us",
       with([](auto& r) { r.greeting = "554 5.7.1 No SMTP service here"; }), NMAIL_ERR_CONNECT,
       NMAIL_CAUSE_REFUSED},
      {"greeting: no SMTP at all", with([](auto& r) { r.greeting = "+OK POP3 ready"; }),
       NMAIL_ERR_PROTOCOL, NMAIL_CAUSE_PROTOCOL},
      {"greeting: closed at once", with([](auto& r) { r.greeting = kClose; }),
       NMAIL_ERR_PROTOCOL, NMAIL_CAUSE_CLOSED},
      {"EHLO and HELO refused",
       with([](auto& r) { r.ehlo = r.helo = "502 5.5.1 Command not implemented"; }),
       NMAIL_ERR_PROTOCOL, NMAIL_CAUSE_PROTOCOL},
      {"STARTTLS offered and refused",
       with([](auto& r) {
         r.extensions = "STARTTLS";
         r.starttls = "454 4.7.0 TLS not available due to local problem";
       }),
       NMAIL_ERR_TLS, NMAIL_CAUSE_TLS},
      {"sender not the logged-in user's",
       with([](auto& r) {
         r.mail = "553 5.7.1 <me@example.jp>: Sender address rejected: not owned by user me";
       }),
       NMAIL_ERR_REJECTED, NMAIL_CAUSE_SENDER_REFUSED},
      {"sender's domain unknown",
       with([](auto& r) { r.mail = "550 5.1.8 Domain of sender address does not exist"; }),
       NMAIL_ERR_REJECTED, NMAIL_CAUSE_SENDER_REFUSED},
      {"our host blocked at MAIL",
       with([](auto& r) {
         r.mail = "554 5.7.1 Client host [127.0.0.1] blocked using zen.spamhaus.org";
       }),
       NMAIL_ERR_REJECTED, NMAIL_CAUSE_MESSAGE_REFUSED},
      {"log-in demanded at MAIL",
       with([](auto& r) { r.mail = "530 5.7.0 Authentication required"; }), NMAIL_ERR_AUTH,
       NMAIL_CAUSE_AUTH_REQUIRED},
      {"too many connections", with([](auto& r) { r.mail = "421 4.7.0 Too many connections"; }),
       NMAIL_ERR_TEMPORARY, NMAIL_CAUSE_SERVER_BUSY},
      {"DATA refused", with([](auto& r) { r.data = "554 5.5.1 Error: no valid recipients"; }),
       NMAIL_ERR_REJECTED, NMAIL_CAUSE_MESSAGE_REFUSED},
      {"content refused",
       with([](auto& r) { r.content = {"554 5.7.1 Message rejected as spam"}; }),
       NMAIL_ERR_REJECTED, NMAIL_CAUSE_MESSAGE_REFUSED},
      {"content deferred", with([](auto& r) { r.content = {"451 4.3.0 Temporary failure"}; }),
       NMAIL_ERR_TEMPORARY, NMAIL_CAUSE_SERVER_BUSY},
      {"closed instead of answering RCPT", with([](auto& r) { r.rcpt = kClose; }),
       NMAIL_ERR_PROTOCOL, NMAIL_CAUSE_CLOSED},
      // Before the final dot nothing of the message was taken: a broken
      // connection is no more than that.
      {"closed instead of answering DATA", with([](auto& r) { r.data = kClose; }),
       NMAIL_ERR_PROTOCOL, NMAIL_CAUSE_CLOSED},
      {"log-in refused, then demanded",
       with([](auto& r) {
         r.extensions = "AUTH PLAIN LOGIN";
         r.auth = "535 5.7.8 Error: authentication failed";
         r.mail = "530 5.7.0 Authentication required";
       }),
       NMAIL_ERR_AUTH, NMAIL_CAUSE_LOGIN_REFUSED, true},
      {"log-in held back from a plain channel",
       with([](auto& r) {
         r.extensions = "AUTH PLAIN LOGIN";
         r.mail = "530 5.7.0 Must issue a STARTTLS command first";
       }),
       NMAIL_ERR_AUTH, NMAIL_CAUSE_TLS, true, true},
      {"no mechanism of ours",
       with([](auto& r) {
         r.extensions = "AUTH GSSAPI";
         r.mail = "530 5.7.0 Authentication required";
       }),
       NMAIL_ERR_AUTH, NMAIL_CAUSE_AUTH_REQUIRED, true},
      {"log-in deferred",
       with([](auto& r) {
         r.extensions = "AUTH PLAIN";
         r.auth = "454 4.7.0 Temporary authentication failure";
       }),
       NMAIL_ERR_TEMPORARY, NMAIL_CAUSE_SERVER_BUSY, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.log_in) LogIn();
    mail::SetLoopbackIsProtected(!c.remote);
    Seen seen;
    ScriptServer server([&](int fd) { ScriptedSmtp(fd, c.replies, &seen); });
    EXPECT_EQ(Send(server.port()), c.expected);
    EXPECT_EQ(NMailGetLastErrorCause(), c.cause);
    EXPECT_NE(LastError().find("127.0.0.1:" + std::to_string(server.port())), std::string::npos)
        << LastError();
    Restart();
  }

  // Before any server is asked.
  EXPECT_EQ(NMailSmtpSendMailPortNo("", "x@example.com", 0, 0, kFrom, "s", "b", 0, 0, 0, 25),
            NMAIL_ERR_CONNECT);
  EXPECT_EQ(NMailGetLastErrorCause(), NMAIL_CAUSE_NOT_SET_UP);
  EXPECT_EQ(NMailSmtpSendMailPortNo("127.0.0.1", "x@example.com", 0, 0, "", "s", "b", 0, 0, 0,
                                    25),
            NMAIL_ERR_BAD_ADDRESS);
  EXPECT_EQ(NMailGetLastErrorCause(), NMAIL_CAUSE_NOT_SET_UP);
  EXPECT_EQ(Send(25, "x@example.com\r\nRCPT TO:<y@example.com>"), NMAIL_ERR_BAD_ADDRESS);
  EXPECT_EQ(NMailGetLastErrorCause(), NMAIL_CAUSE_RECIPIENT_REFUSED);
  EXPECT_EQ(Send(1), NMAIL_ERR_CONNECT);
  EXPECT_EQ(NMailGetLastErrorCause(), NMAIL_CAUSE_REFUSED);
  NMailEndWinSock();
  EXPECT_EQ(Send(1), NMAIL_ERR_NOT_INITIALISED);
  EXPECT_EQ(NMailGetLastErrorCause(), NMAIL_CAUSE_LOCAL);
  NMailInitializeWinSock();
}

TEST_F(SmtpMisbehavingTest, AMessageSentWholeButNeverAnsweredIsUnconfirmed) {
  mail::SetNetworkTimeout(std::chrono::milliseconds(300));
  struct Case {
    const char* what;
    std::string after_dot;
    int cause;
    const char* reason;
  };
  const Case cases[] = {
      {"the server stays silent", kSilence, NMAIL_CAUSE_TIMEOUT, "時間内に届きませんでした"},
      {"the server closes", kClose, NMAIL_CAUSE_CLOSED, "接続が切れました"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Seen seen;
    SmtpReplies replies;
    replies.content = {c.after_dot, "250 2.0.0 queued"};
    ScriptServer server([&](int fd) { ScriptedSmtp(fd, replies, &seen); });
    EXPECT_EQ(Send(server.port()), NMAIL_ERR_UNCONFIRMED);
    EXPECT_EQ(NMailGetLastErrorCause(), c.cause);
    EXPECT_NE(LastError().find(c.reason), std::string::npos) << LastError();
    EXPECT_NE(LastError().find("配信された可能性があります"), std::string::npos) << LastError();
    // The session is not kept: the next message goes on a new one.
    EXPECT_EQ(Send(server.port()), NMAIL_SUCCESS);
    EXPECT_EQ(seen.messages, 2);
    EXPECT_EQ(seen.connections, 2);
    Restart();
  }
}

TEST_F(SmtpMisbehavingTest, AKeptSessionResetsInTheWriteOfTheNextEnvelope) {
  struct Case {
    const char* what;
    std::string extensions;
  };
  // The pipelining server answers RSET, MAIL and RCPT only once DATA is
  // there: the RSET must go in the same write as the envelope.
  for (const Case& c : {Case{"PIPELINING", "PIPELINING\n8BITMIME"},
                        Case{"one command at a time", "8BITMIME"}}) {
    SCOPED_TRACE(c.what);
    Seen seen;
    SmtpReplies replies;
    replies.extensions = c.extensions;
    ScriptServer server([&](int fd) { ScriptedSmtp(fd, replies, &seen); });
    EXPECT_EQ(Send(server.port(), "a@example.com"), NMAIL_SUCCESS);
    EXPECT_EQ(Send(server.port(), "b@example.com"), NMAIL_SUCCESS);
    EXPECT_EQ(Send(server.port(), "c@example.com"), NMAIL_SUCCESS);
    EXPECT_EQ(seen.Lines(),
              (std::vector<std::string>{"EHLO", "MAIL", "RCPT", "DATA", "RSET", "MAIL", "RCPT",
                                        "DATA", "RSET", "MAIL", "RCPT", "DATA"}));
    EXPECT_EQ(seen.connections, 1);
    EXPECT_EQ(seen.messages, 3);
    Restart();
  }
}

TEST_F(SmtpMisbehavingTest, ADeadKeptSessionHandsTheMessageToAFreshOneOnce) {
  struct Case {
    const char* what;
    std::string extensions;
    std::string farewell;  // what the server says before it drops the session
  };
  const Case cases[] = {
      {"idle time-out with 421, PIPELINING", "PIPELINING", "421 4.4.2 Idle timeout"},
      {"idle time-out with 421, one command at a time", "8BITMIME",
       "421 4.4.2 Idle timeout"},
      {"dropped without a word, PIPELINING", "PIPELINING", kClose},
      {"dropped without a word, one command at a time", "8BITMIME", kClose},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Seen seen;
    SmtpReplies replies;
    replies.extensions = c.extensions;
    replies.after_first = c.farewell;
    ScriptServer server([&](int fd) { ScriptedSmtp(fd, replies, &seen); });
    EXPECT_EQ(Send(server.port(), "a@example.com"), NMAIL_SUCCESS);
    EXPECT_EQ(Send(server.port(), "b@example.com"), NMAIL_SUCCESS);
    EXPECT_EQ(LastError(), "");
    EXPECT_EQ(seen.messages, 2);
    EXPECT_EQ(seen.connections, 2);
    Restart();
  }
}

TEST_F(SmtpMisbehavingTest, NothingIsSentAgainOnceTheFinalDotWentOut) {
  Seen seen;
  SmtpReplies replies;
  replies.extensions = "PIPELINING";
  replies.content = {"250 2.0.0 queued", kClose};
  ScriptServer server([&](int fd) { ScriptedSmtp(fd, replies, &seen); });
  EXPECT_EQ(Send(server.port(), "a@example.com"), NMAIL_SUCCESS);
  EXPECT_EQ(Send(server.port(), "b@example.com"), NMAIL_ERR_UNCONFIRMED);
  EXPECT_EQ(seen.messages, 2);
  EXPECT_EQ(seen.connections, 1);
}

TEST_F(SmtpMisbehavingTest, ARefusedLogInNeverEndsInARecipientRefusal) {
  LogIn();
  Seen seen;
  SmtpReplies replies;
  replies.extensions = "AUTH PLAIN LOGIN\n8BITMIME";
  replies.auth = "535 Incorrect authentication data";  // Exim
  replies.rcpt = "550 relay not permitted";
  ScriptServer server([&](int fd) { ScriptedSmtp(fd, replies, &seen); });
  EXPECT_EQ(Send(server.port()), NMAIL_ERR_AUTH);
  EXPECT_EQ(NMailGetLastErrorCause(), NMAIL_CAUSE_LOGIN_REFUSED);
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
  replies.extensions = "AUTH PLAIN LOGIN";
  replies.auth = "535 5.7.8 Error: authentication failed";
  ScriptServer server([&](int fd) { ScriptedSmtp(fd, replies, &seen); });
  EXPECT_EQ(Send(server.port()), NMAIL_SUCCESS);
  EXPECT_EQ(LastError(), "");
  EXPECT_EQ(NMailGetLastErrorCause(), NMAIL_CAUSE_NONE);
  Restart();
}

TEST_F(SmtpMisbehavingTest, NoAuthenticationInClearExceptOnThisMachine) {
  LogIn();
  Seen seen;
  SmtpReplies replies;
  replies.extensions = "AUTH PLAIN LOGIN";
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
