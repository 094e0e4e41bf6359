// The library's POP3 side against scripted servers that misbehave in ways
// Dovecot never does.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <map>
#include <vector>

#include "fetch_message.h"
#include "net.h"
#include "nmail.h"
#include "script_server.h"
#include "temp_dir.h"
#include "text_codec.h"

namespace mirte {
namespace {

using testing::ScriptServer;

// A minimal POP3 server without CAPA and UIDL: USER/PASS, STAT, RETR, QUIT.
// `retr` gives the bytes sent after "+OK" for a message number. `replies`
// replaces the reply to a command by its first word.
void PlainPop3(int fd, const std::string& greeting, int count,
               const std::function<std::string(int)>& retr,
               const std::map<std::string, std::string>& replies = {}) {
  // The greeting is sent before any command is read; callers pass it without its line end, which
  // is added here, and may leave out the <...> challenge so that no APOP digest can be made.
  ScriptServer::Send(fd, greeting + "\r\n");
  for (;;) {
    std::string line = ScriptServer::ReadLine(fd);
    // An empty read ends the script just as QUIT does, and neither gets a reply.
    if (line.empty() || line == "QUIT") return;
    // The command's first word is looked up before anything else, so an entry in `replies`
    // overrides even USER, PASS, STAT or RETR. When the line has no space, find gives npos and the
    // whole line is the key. An entry with an empty text sends nothing, which the time-out cases
    // use to keep the client waiting.
    auto special = replies.find(line.substr(0, line.find(' ')));
    if (special != replies.end()) {
      ScriptServer::Send(fd, special->second);
    } else if (line.rfind("USER", 0) == 0 || line.rfind("PASS", 0) == 0 || line == "RSET") {
      // USER and PASS are matched as prefixes with rfind(…, 0) and accepted whatever their
      // argument. APOP, CAPA, UIDL and LIST are not matched, so without `replies` they fall to
      // -ERR and the client meets a server lacking those commands.
      ScriptServer::Send(fd, "+OK\r\n");
    } else if (line == "STAT") {
      // STAT reports `count` messages and a fixed total of 100 octets.
      ScriptServer::Send(fd, "+OK " + std::to_string(count) + " 100\r\n");
    } else if (line.rfind("RETR ", 0) == 0) {
      // `retr` must return the whole reply, with the status line and the terminating dot line
      // included, as Message builds one; the number is everything after "RETR ".
      std::string reply = retr(std::stoi(line.substr(5)));
      ScriptServer::Send(fd, reply);
      // A `retr` that returns an empty text has already sent what it wanted on its own, often a
      // cut-off message, and the script ends here.
      if (reply.empty()) return;  // broken off
    } else {
      // Everything else, CAPA among it, gets -ERR.
      ScriptServer::Send(fd, "-ERR unknown\r\n");
    }
  }
}

using Fetched = testing::FetchedMail;

// Each test sets up the library's network layer with a 400 ms time-out and its own working folder,
// then runs scripted servers on loopback.
class Pop3MisbehavingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A short time-out keeps the failure cases quick; a test that needs more raises it itself.
    mail::SetNetworkTimeout(std::chrono::milliseconds(400));
    ASSERT_EQ(NMailInitializeWinSock(), 0);
  }
  void TearDown() override {
    NMailEndWinSock();
    mail::SetNetworkTimeout(std::chrono::milliseconds(0));
  }

  // Fetches one message through testing::FetchMessage, whose result carries the size, result code,
  // texts and identity that the tests compare.
  Fetched Get(int handle, int number) { return testing::FetchMessage(handle, number); }

  // The library's error text is in CP932; it is turned into UTF-8 so that tests can search it for
  // phrases written in this UTF-8 source.
  static std::string LastError() {
    char text[1024];
    NMailGetLastErrorText(text, sizeof text);
    return Cp932ToUtf8(text);
  }

  // The library remembers servers in the working folder: one of our own.
  testing::ScopedWorkDir work_dir_;
};

std::string Message(const std::string& subject, const std::string& body) {
  return "+OK\r\nFrom: a@example.com\r\nSubject: " + subject + "\r\nMessage-ID: <" + subject +
         "@example.com>\r\n\r\n" + body + "\r\n.\r\n";
}

TEST_F(Pop3MisbehavingTest, SilenceAfterTheGreetingIsATimeOut) {
  ScriptServer server([](int fd) {
    // The greeting offers an APOP challenge. The script then reads two lines without answering
    // them and stays silent for 1.5 s, well over the 400 ms time-out.
    ScriptServer::Send(fd, "+OK ready <1.2@test>\r\n");
    ScriptServer::ReadLine(fd);
    ScriptServer::ReadLine(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  });
  auto start = std::chrono::steady_clock::now();
  int handle = NMailPop3ConnectPortNo("127.0.0.1", server.port());
  ASSERT_GE(handle, 0);
  EXPECT_EQ(NMailPop3Authenticate(handle, "u", "p", 0), NMAIL_ERR_TIMEOUT);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  // A session that timed out can still be closed normally.
  EXPECT_EQ(NMailPop3Close(handle), NMAIL_SUCCESS);
}

TEST_F(Pop3MisbehavingTest, GreetingsThatAreNotPop3FailTheConnect) {
  // Four greetings: an HTTP status line, a POP3 refusal, nothing at all, and 100,000 bytes with no
  // line end. Each script keeps the connection open for 100 ms after sending.
  for (std::string greeting : {std::string("HTTP/1.1 400 Bad Request\r\n"),
                               std::string("-ERR go away\r\n"), std::string(),
                               std::string(100000, 'x')}) {
    ScriptServer server([&](int fd) {
      // An empty greeting sends nothing, so the client receives no bytes before the script ends.
      ScriptServer::Send(fd, greeting);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
    // Each greeting must make the connect fail with -1; the message shows the first 30 bytes to
    // tell the cases apart.
    EXPECT_EQ(NMailPop3ConnectPortNo("127.0.0.1", server.port()), -1)
        << greeting.substr(0, 30);
  }
}

TEST_F(Pop3MisbehavingTest, ApopWithoutAChallengeIsRefusedBeforeSending) {
  // The greeting has no <...> challenge, so an APOP digest cannot be made.
  ScriptServer server([](int fd) { PlainPop3(fd, "+OK no challenge", 0, nullptr); });
  int handle = NMailPop3ConnectPortNo("127.0.0.1", server.port());
  ASSERT_GE(handle, 0);
  EXPECT_EQ(NMailPop3Authenticate(handle, "u", "p", 1), NMAIL_ERR_NO_APOP);
  // The handle stays usable: USER/PASS on the same connection then logs in and reports the
  // script's 0 messages.
  EXPECT_EQ(NMailPop3Authenticate(handle, "u", "p", 0), 0);
  NMailPop3Close(handle);
}

TEST_F(Pop3MisbehavingTest, ReplyBrokenOffInsideAMessage) {
  ScriptServer server([](int fd) {
    // Message 1 gets a header and half a body, and the empty return then makes PlainPop3 end the
    // script; message 2 is never served.
    PlainPop3(fd, "+OK", 2, [fd](int n) {
      if (n == 1) ScriptServer::Send(fd, "+OK\r\nSubject: cut\r\nFrom: a@b\r\n\r\nhalf a bo");
      return std::string();
    });
  });
  int handle = NMailPop3ConnectPortNo("127.0.0.1", server.port());
  ASSERT_EQ(NMailPop3Authenticate(handle, "u", "p", 0), 2);
  Fetched first = Get(handle, 1);
  // A cut message yields a negative size and result, and no texts from the header lines that did
  // arrive.
  EXPECT_LT(first.size, 0);
  EXPECT_LT(first.result, 0);
  EXPECT_EQ(first.subject + first.from, "");
  // With the connection gone, the next fetch fails too.
  EXPECT_LT(Get(handle, 2).result, 0);
  NMailPop3Close(handle);
}

TEST_F(Pop3MisbehavingTest, EndlessLinesNulBytesAndMissingFields) {
  // 70u << 20 is 73,400,320 bytes of 'x', forming a single body line.
  const std::string endless(70u << 20, 'x');
  // Message 2 has a zero byte inside Subject and inside the body, and no Message-ID. Message 3 has
  // an encoded word without padding, an unparseable From and a body line that starts with a dot.
  // Message 4 has no header at all.
  std::map<int, std::string> messages = {
      {1, "Subject: big\r\nMessage-ID: <big@x>\r\nFrom: a@example.com\r\n\r\n" +
              endless + "\r\n"},
      {2, std::string("Subject: n") + '\0' +
              "ul\r\nDate: Mon, 1 Jan 2024 00:00:00 +0000\r\n"
              "From: b@example.com\r\n\r\nab" + '\0' + "cd\r\n"},
      {3, "Subject: =?iso-2022-jp?B?GyRCJCIbKEI?=\r\nFrom: garbage <<<\r\n\r\n.leading dot\r\n"},
      {4, "no header at all, just text\r\n"},
  };
  // Each raw text is dot-stuffed and wrapped as a RETR reply. A line that begins with '.' gets one
  // more, so ".leading dot\r\n" goes out as "..leading dot\r\n" and the library must take the
  // extra dot away.
  for (auto& [n, raw] : messages) {
    std::string stuffed;
    size_t pos = 0;
    while (pos < raw.size()) {
      size_t end = raw.find("\r\n", pos);
      // A last piece without CR LF runs to the end of the text.
      end = end == std::string::npos ? raw.size() : end + 2;
      if (raw[pos] == '.') stuffed += '.';
      stuffed.append(raw, pos, end - pos);
      pos = end;
    }
    // No CR LF is added before the terminator, because every raw text already ends with one.
    raw = "+OK\r\n" + stuffed + ".\r\n";
  }
  // Seventy megabytes take longer than the other tests' short time-out.
  mail::SetNetworkTimeout(std::chrono::seconds(20));
  ScriptServer server([&](int fd) {
    // `messages` is captured by reference, and each RETR reply is the stuffed text for that
    // number.
    PlainPop3(fd, "+OK", 4, [&](int n) { return messages[n]; });
  });
  int handle = NMailPop3ConnectPortNo("127.0.0.1", server.port());
  ASSERT_EQ(NMailPop3Authenticate(handle, "u", "p", 0), 4);

  // The 70 MB message must come through whole, under the raised time-out.
  Fetched big = Get(handle, 1);
  EXPECT_EQ(big.result, 0);
  EXPECT_EQ(big.subject, "big");
  EXPECT_EQ(big.identity, "<big@x>");  // no UIDL: the Message-ID
  // The whole body counts, however long its line.
  EXPECT_EQ(big.size, static_cast<int>(endless.size()));
  EXPECT_EQ(big.body.size(), endless.size());

  Fetched nul = Get(handle, 2);
  EXPECT_EQ(nul.result, 0);
  EXPECT_EQ(nul.subject, "n");  // a zero byte ends the field
  EXPECT_EQ(nul.identity, "Mon, 1 Jan 2024 00:00:00 +0000");  // nor Message-ID
  // The zero byte in the body is dropped rather than ending it: "ab", zero, "cd" comes out as the
  // four bytes "abcd".
  EXPECT_EQ(nul.body, "abcd");
  EXPECT_EQ(nul.size, 4);

  Fetched odd = Get(handle, 3);
  EXPECT_EQ(odd.result, 0);
  EXPECT_EQ(odd.subject, "\x82\xA0");  // あ, though the word lacks its padding
  // The stuffed dot was removed, leaving the single dot the sender wrote.
  EXPECT_EQ(odd.body, ".leading dot");

  Fetched none = Get(handle, 4);
  // Text with no header and no blank line gives empty Subject, From and identity; the result code
  // is not checked here.
  EXPECT_EQ(none.subject + none.from + none.identity, "");
  NMailPop3Close(handle);
}

TEST_F(Pop3MisbehavingTest, AbsurdMessageCountsFailTheLogInBeforeAnythingIsSized) {
  // `reason` is a piece that the error text must contain.
  struct Case {
    const char* name;
    std::map<std::string, std::string> replies;
    const char* reason;
  };
  // Rejected are: 2,000,000,000, which fits an int; 99999999999, which does not; a negative count;
  // and a STAT that names more messages than the UIDL listing or, with UIDL refused, the LIST
  // listing. The last two cases show the library compares STAT with whichever listing it obtained.
  const Case cases[] = {
      {"two billion messages", {{"STAT", "+OK 2000000000 0\r\n"}}, "2000000000 件"},
      {"more than an int holds", {{"STAT", "+OK 99999999999 0\r\n"}}, "STAT: +OK 99999999999"},
      {"fewer than a negative", {{"STAT", "+OK -5 0\r\n"}}, "STAT: +OK -5"},
      {"more than the listing names",
       {{"STAT", "+OK 500000 0\r\n"}, {"UIDL", "+OK\r\n1 only-one\r\n.\r\n"}},
       "STATでは 500000 件、一覧では 1 件"},
      {"more than the scan listing names",
       {{"STAT", "+OK 3 300\r\n"}, {"UIDL", "-ERR no\r\n"}, {"LIST", "+OK\r\n1 100\r\n2 100\r\n.\r\n"}},
       "STATでは 3 件、一覧では 2 件"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // PlainPop3's own count of 0 never shows, since every case replaces STAT.
    ScriptServer server([&](int fd) { PlainPop3(fd, "+OK", 0, nullptr, c.replies); });
    int handle = NMailPop3ConnectPortNo("127.0.0.1", server.port());
    ASSERT_GE(handle, 0);
    // The log-in itself fails with NMAIL_ERR_PROTOCOL rather than returning the claimed count.
    EXPECT_EQ(NMailPop3Authenticate(handle, "u", "p", 0), NMAIL_ERR_PROTOCOL);
    EXPECT_EQ(NMailGetLastErrorCause(), NMAIL_CAUSE_PROTOCOL);
    EXPECT_NE(LastError().find(c.reason), std::string::npos) << LastError();
    // Nothing can be fetched on the strength of the claim.
    EXPECT_LT(Get(handle, 1).size, 0);
    NMailPop3Close(handle);
  }
}

// Where a call fails tells what kind of fault it met, for telling people
// what to do about it.
TEST_F(Pop3MisbehavingTest, EachFailureOfConnectLogInAndFetchHasItsCause) {
  // How far each case goes: connect only, connect and log in, or also ask a message's size, which
  // fetches it.
  enum Stage { kConnect, kLogIn, kFetch };
  using Script = std::function<void(int fd)>;
  // Builds a PlainPop3 script with one message. Everything is captured by value, because the
  // script runs later on the server's side, after this lambda has returned.
  auto plain = [](std::string greeting, std::map<std::string, std::string> replies = {},
                  std::function<std::string(int)> retr = nullptr) -> Script {
    return [=](int fd) { PlainPop3(fd, greeting, 1, retr, replies); };
  };
  // Offers STLS, and then does not speak TLS.
  auto broken_tls = [](int fd) {
    // Answers the first command (CAPA) with a list offering STLS and accepts STLS. It then sends a
    // plain text line where the TLS handshake should begin.
    ScriptServer::Send(fd, "+OK ready\r\n");
    ScriptServer::ReadLine(fd);  // CAPA
    ScriptServer::Send(fd, "+OK\r\nSTLS\r\n.\r\n");
    ScriptServer::ReadLine(fd);  // STLS
    ScriptServer::Send(fd, "+OK begin\r\nthis is no TLS handshake at all\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  };
  struct Case {
    const char* name;
    Script script;
    Stage stage;
    int result;
    int cause;
    // Only the APOP case sets this to 1.
    int apop = 0;
  };
  // Here the cause, not the result, tells the cases apart. Every connect failure returns -1. A
  // -ERR greeting gives SERVER_BUSY, or SERVER_FAULT with [SYS/PERM]. A refused RETR gives
  // SERVER_FAULT, or SERVER_BUSY with [SYS/TEMP].
  const Case cases[] = {
      {"closed before the greeting", [](int) {}, kConnect, -1, NMAIL_CAUSE_CLOSED},
      {"no greeting", [](int fd) { ScriptServer::ReadLine(fd); }, kConnect, -1,
       NMAIL_CAUSE_TIMEOUT},
      {"greeting that is not POP3", plain("HTTP/1.1 400 Bad Request"), kConnect, -1,
       NMAIL_CAUSE_PROTOCOL},
      {"greeting without end", plain(std::string(100000, 'x')), kConnect, -1,
       NMAIL_CAUSE_PROTOCOL},
      {"turned away at the greeting", plain("-ERR too many connections"), kConnect, -1,
       NMAIL_CAUSE_SERVER_BUSY},
      {"turned away for good at the greeting", plain("-ERR [SYS/PERM] closed down"), kConnect,
       -1, NMAIL_CAUSE_SERVER_FAULT},
      {"STLS refused", plain("+OK", {{"CAPA", "+OK\r\nSTLS\r\n.\r\n"}, {"STLS", "-ERR no\r\n"}}),
       kConnect, -1, NMAIL_CAUSE_TLS},
      {"STLS accepted, then no TLS", broken_tls, kConnect, -1, NMAIL_CAUSE_TLS},
      {"silence after the user name", plain("+OK", {{"PASS", ""}}), kLogIn, NMAIL_ERR_TIMEOUT,
       NMAIL_CAUSE_TIMEOUT},
      {"APOP without a challenge", plain("+OK"), kLogIn, NMAIL_ERR_NO_APOP,
       NMAIL_CAUSE_NO_APOP, 1},
      {"password refused", plain("+OK", {{"PASS", "-ERR no\r\n"}}), kLogIn, NMAIL_ERR_AUTH,
       NMAIL_CAUSE_LOGIN_REFUSED},
      {"answer to PASS that is not POP3", plain("+OK", {{"PASS", "200 OK\r\n"}}), kLogIn,
       NMAIL_ERR_PROTOCOL, NMAIL_CAUSE_PROTOCOL},
      {"STAT without a count", plain("+OK", {{"STAT", "+OK many\r\n"}}), kLogIn,
       NMAIL_ERR_PROTOCOL, NMAIL_CAUSE_PROTOCOL},
      {"message refused", plain("+OK", {}, [](int) { return "-ERR gone\r\n"; }), kFetch,
       NMAIL_ERR_NO_MESSAGE, NMAIL_CAUSE_SERVER_FAULT},
      {"message refused for now", plain("+OK", {}, [](int) { return "-ERR [SYS/TEMP] busy\r\n"; }),
       kFetch, NMAIL_ERR_NO_MESSAGE, NMAIL_CAUSE_SERVER_BUSY},
      {"connection closed inside a message",
       [](int fd) {
         // Sends a status line and one header field; the empty return then ends the script and the
         // connection.
         PlainPop3(fd, "+OK", 1, [fd](int) {
           ScriptServer::Send(fd, "+OK\r\nSubject: cut\r\n");
           return std::string();  // and closed
         });
       },
       kFetch, NMAIL_ERR_NO_MESSAGE, NMAIL_CAUSE_CLOSED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptServer server(c.script);
    int handle = NMailPop3ConnectPortNo("127.0.0.1", server.port());
    // For connect cases the handle itself is the result compared, -1 on failure.
    int result = handle;
    if (c.stage != kConnect) {
      ASSERT_GE(handle, 0) << LastError();
      result = NMailPop3Authenticate(handle, "u", "p", c.apop);
    }
    if (c.stage == kFetch) {
      // The fetch cases need the log-in to report the script's one message first.
      ASSERT_EQ(result, 1) << LastError();
      // Asking for message 1's size makes the library fetch it, so the RETR reply decides the
      // outcome.
      result = NMailPop3GetMailSize(handle, 1);
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(NMailGetLastErrorCause(), c.cause) << LastError();
    // Every failure leaves both a cause and a non-empty text.
    EXPECT_NE(LastError(), "");
    // Close is called even with the -1 of a failed connect.
    NMailPop3Close(handle);
  }
  // A call that succeeds clears the cause.
  ScriptServer good([](int fd) { PlainPop3(fd, "+OK", 0, nullptr); });
  int handle = NMailPop3ConnectPortNo("127.0.0.1", good.port());
  // Right after the failing cases, a successful connect reports NMAIL_CAUSE_NONE.
  EXPECT_EQ(NMailGetLastErrorCause(), NMAIL_CAUSE_NONE);
  NMailPop3Close(handle);
}

// The response codes of RFC 2449 and RFC 3206 tell a refusal that passes
// by itself from one that needs the person.
TEST_F(Pop3MisbehavingTest, ResponseCodesOfARefusedLogInTellWhetherItPasses) {
  // Result and cause go together. Temporary refusals ([IN-USE], [SYS/TEMP], [LOGIN-DELAY]) return
  // NMAIL_ERR_IN_USE, and the rest return NMAIL_ERR_AUTH; `reason` must appear in the error text.
  struct Case {
    const char* name;
    std::map<std::string, std::string> replies;
    int result;
    int cause;
    const char* reason;
    int apop = 0;
  };
  // Codes match regardless of case, and a refinement such as [sys/temp/disk-full] counts as
  // SYS/TEMP. The 900 s announced in CAPA appears in the LOGIN-DELAY text. A refusal at USER, or
  // at STAT after a good PASS, is judged the same way, and an unknown code counts as no code.
  const Case cases[] = {
      {"mailbox in use", {{"PASS", "-ERR [IN-USE] Mailbox is locked\r\n"}}, NMAIL_ERR_IN_USE,
       NMAIL_CAUSE_IN_USE, "ほかのメールソフトが使用中です: -ERR [IN-USE] Mailbox is locked"},
      {"mailbox in use, APOP", {{"APOP", "-ERR [IN-USE] locked\r\n"}}, NMAIL_ERR_IN_USE,
       NMAIL_CAUSE_IN_USE, "使用中", 1},
      {"server busy", {{"PASS", "-ERR [SYS/TEMP] try again later\r\n"}}, NMAIL_ERR_IN_USE,
       NMAIL_CAUSE_SERVER_BUSY, "一時的にログインを受け付けられません"},
      {"a refinement of a known code, in lower case",
       {{"PASS", "-ERR [sys/temp/disk-full] later\r\n"}}, NMAIL_ERR_IN_USE,
       NMAIL_CAUSE_SERVER_BUSY, "一時的に"},
      {"too soon, the delay announced",
       {{"CAPA", "+OK\r\nUSER\r\nLOGIN-DELAY 900\r\n.\r\n"},
        {"PASS", "-ERR [LOGIN-DELAY] wait\r\n"}},
       NMAIL_ERR_IN_USE, NMAIL_CAUSE_LOGIN_DELAY, "900 秒以上"},
      {"too soon, refused at the user name", {{"USER", "-ERR [LOGIN-DELAY] wait\r\n"}},
       NMAIL_ERR_IN_USE, NMAIL_CAUSE_LOGIN_DELAY, "ログインが早すぎました: -ERR"},
      {"mailbox that cannot be opened for now", {{"STAT", "-ERR [SYS/TEMP] not now\r\n"}},
       NMAIL_ERR_IN_USE, NMAIL_CAUSE_SERVER_BUSY, "一時的に"},
      {"server fault", {{"PASS", "-ERR [SYS/PERM] mailbox damaged\r\n"}}, NMAIL_ERR_AUTH,
       NMAIL_CAUSE_SERVER_FAULT, "障害があり、ログインできません: -ERR [SYS/PERM]"},
      {"credentials refused", {{"PASS", "-ERR [AUTH] bad password\r\n"}}, NMAIL_ERR_AUTH,
       NMAIL_CAUSE_LOGIN_REFUSED, "ログインを拒否しました: -ERR [AUTH] bad password"},
      {"a code nobody knows", {{"PASS", "-ERR [X-FUNNY] no\r\n"}}, NMAIL_ERR_AUTH,
       NMAIL_CAUSE_LOGIN_REFUSED, "ログインを拒否しました"},
      {"no code", {{"PASS", "-ERR no\r\n"}}, NMAIL_ERR_AUTH, NMAIL_CAUSE_LOGIN_REFUSED,
       "ログインを拒否しました: -ERR no"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The greeting carries a challenge so that the APOP case can send APOP, whose reply is then
    // replaced.
    ScriptServer server([&](int fd) { PlainPop3(fd, "+OK <1.2@test>", 0, nullptr, c.replies); });
    int handle = NMailPop3ConnectPortNo("127.0.0.1", server.port());
    ASSERT_GE(handle, 0);
    EXPECT_EQ(NMailPop3Authenticate(handle, "u", "p", c.apop), c.result);
    EXPECT_EQ(NMailGetLastErrorCause(), c.cause);
    EXPECT_NE(LastError().find(c.reason), std::string::npos) << LastError();
    NMailPop3Close(handle);
  }
}

// RFC 2449 §6.8: a delay that depends on the user is told after the log-in.
TEST_F(Pop3MisbehavingTest, LoginDelayAsAnnouncedBeforeAndAfterTheLogIn) {
  struct Case {
    const char* name;
    std::string before, after;  // the capabilities before and after the log-in
    int delay_before_login, delay_after_login;
  };
  // A delay marked USER before the log-in is replaced by the one listed after it. If CAPA is
  // refused after the log-in, the earlier value stays. Values above 86,400 are held to one day,
  // and an unreadable value gives 0.
  const Case cases[] = {
      {"none", "USER\r\n", "USER\r\n", 0, 0},
      {"one for all", "LOGIN-DELAY 300\r\n", "", 300, 300},
      {"each user's own", "LOGIN-DELAY 60 USER\r\n", "LOGIN-DELAY 900\r\n", 60, 900},
      {"told only before", "LOGIN-DELAY 60 USER\r\n", "", 60, 60},
      {"beyond a day", "LOGIN-DELAY 99999999\r\n", "", 86400, 86400},
      {"nonsense", "LOGIN-DELAY soon\r\n", "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Counts CAPA commands on this connection: the first gets `before`, and every later one gets
    // `after`.
    std::atomic<int> capa_asked{0};
    ScriptServer server([&](int fd) {
      ScriptServer::Send(fd, "+OK ready\r\n");
      for (;;) {
        std::string line = ScriptServer::ReadLine(fd);
        if (line.empty() || line == "QUIT") return;
        if (line == "CAPA") {
          // A server that tells nothing after the log-in refuses CAPA then.
          const std::string& list = capa_asked++ == 0 ? c.before : c.after;
          ScriptServer::Send(fd, list.empty() ? "-ERR no\r\n" : "+OK\r\n" + list + ".\r\n");
        } else if (line == "STAT") {
          ScriptServer::Send(fd, "+OK 0 0\r\n");
        } else {
          ScriptServer::Send(fd, "+OK\r\n");
        }
      }
    });
    int handle = NMailPop3ConnectPortNo("127.0.0.1", server.port());
    ASSERT_GE(handle, 0);
    // Before the log-in, the delay comes from the CAPA answered during connect.
    EXPECT_EQ(NMailPop3GetLoginDelay(handle), c.delay_before_login);
    ASSERT_EQ(NMailPop3Authenticate(handle, "u", "p", 0), 0) << LastError();
    // After the log-in, the delay reflects the second CAPA, or keeps the first value when the
    // second CAPA is refused.
    EXPECT_EQ(NMailPop3GetLoginDelay(handle), c.delay_after_login);
    NMailPop3Close(handle);
  }
  // An unknown handle reports no delay.
  EXPECT_EQ(NMailPop3GetLoginDelay(-1), 0);
}

TEST_F(Pop3MisbehavingTest, AServerThatTricklesHitsTheDeadlineOfTheWholeReply) {
  // Every byte comes well within the time-out, the reply never ends.
  auto trickle = [](int fd, const std::string& first) {
    // Sends `first`, then one byte every 100 ms for up to 100 bytes (10 s); each gap is well
    // inside the 400 ms time-out. MSG_NOSIGNAL lets a closed peer end the loop through the failed
    // send instead of a signal.
    ScriptServer::Send(fd, first);
    for (int i = 0; i < 100; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (::send(fd, "x", 1, MSG_NOSIGNAL) != 1) return;
    }
  };
  {
    // CAPA is refused. The USER reply then starts "+OK " and never reaches its line end.
    ScriptServer server([&](int fd) {
      ScriptServer::Send(fd, "+OK ready\r\n");
      ScriptServer::ReadLine(fd);  // CAPA
      ScriptServer::Send(fd, "-ERR no\r\n");
      ScriptServer::ReadLine(fd);  // USER
      trickle(fd, "+OK ");
    });
    int handle = NMailPop3ConnectPortNo("127.0.0.1", server.port());
    ASSERT_GE(handle, 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(NMailPop3Authenticate(handle, "u", "p", 0), NMAIL_ERR_TIMEOUT);
    // This is well under the trickle's 10 s, so a deadline on the whole reply ended the wait, not
    // the time-out between bytes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_NE(LastError().find("時間内に応答しませんでした"), std::string::npos) << LastError();
    NMailPop3Close(handle);
  }
  {
    ScriptServer server([&](int fd) {
      PlainPop3(fd, "+OK", 1, [&](int) {
        // The RETR reply trickles body bytes after a header and a blank line, and never sends the
        // terminating dot.
        trickle(fd, "+OK\r\nSubject: slow\r\n\r\n");
        return std::string();
      });
    });
    int handle = NMailPop3ConnectPortNo("127.0.0.1", server.port());
    ASSERT_EQ(NMailPop3Authenticate(handle, "u", "p", 0), 1);
    auto start = std::chrono::steady_clock::now();
    EXPECT_LT(NMailPop3GetMailSize(handle, 1), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_NE(LastError().find("時間内に応答しませんでした"), std::string::npos) << LastError();
    NMailPop3Close(handle);
  }
}

TEST_F(Pop3MisbehavingTest, AMessageThatNeverEndsHitsItsLimitHoweverFastItComes) {
  // Faster than the per-byte allowance grows (32 KB a second), so that
  // only a limit that arriving bytes cannot move ends the reply.
  auto endless = [](int fd, const std::string& status) {
    // The status line is either "+OK 2000 octets" or one without a size.
    ScriptServer::Send(fd, status + "\r\nSubject: endless\r\n\r\n");
    // Each line is 16,382 'x' plus CR LF, and 16,384 bytes go out every 50 ms, about 320 KB a
    // second. Every line ends properly; only the message's end never comes. The script gives up
    // after 60 s or when a send fails.
    const std::string lines(16 << 10, 'x');
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < give_up) {
      std::string piece = lines.substr(0, lines.size() - 2) + "\r\n";
      if (::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) <= 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  };
  struct Case {
    const char* name;
    std::string status;
  };
  // With the tests' time-out of 0.4 s: 0.4 s plus 2000 bytes at 4 KB a
  // second; ten time-outs when the size is unknown.
  const Case cases[] = {
      {"size announced", "+OK 2000 octets"},
      {"size not announced", "+OK message follows"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptServer server([&](int fd) {
      PlainPop3(fd, "+OK", 1, [&](int) {
        endless(fd, c.status);
        return std::string();
      });
    });
    int handle = NMailPop3ConnectPortNo("127.0.0.1", server.port());
    ASSERT_EQ(NMailPop3Authenticate(handle, "u", "p", 0), 1);
    auto start = std::chrono::steady_clock::now();
    // The fetch fails as a missing message, with a time-out as its cause.
    EXPECT_EQ(NMailPop3GetMailSize(handle, 1), NMAIL_ERR_NO_MESSAGE);
    // 30 s is half the script's 60 s, so the library, not the server, must have stopped the fetch.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(NMailGetLastErrorCause(), NMAIL_CAUSE_TIMEOUT);
    EXPECT_NE(LastError().find("時間内に応答しませんでした"), std::string::npos) << LastError();
    NMailPop3Close(handle);
  }
}

TEST_F(Pop3MisbehavingTest, GetMailNeverWritesMoreThanTheCallerKnows) {
  // Five hiragana, two bytes each in CP932, make a 10-byte body.
  const std::string body = Cp932("あいうえお");
  ScriptServer server([&](int fd) {
    PlainPop3(fd, "+OK", 2, [&](int n) { return Message("m" + std::to_string(n), body); });
  });
  int handle = NMailPop3ConnectPortNo("127.0.0.1", server.port());
  ASSERT_EQ(NMailPop3Authenticate(handle, "u", "p", 0), 2);
  // Four text areas of 8,192 bytes each; a[0] receives the subject.
  std::vector<char> areas(4 * 8192);
  char* a[4] = {&areas[0], &areas[8192], &areas[16384], &areas[24576]};
  // The body area is 16 bytes, filled with 'C' before each call so that any write shows.
  char area[16];
  // `body_size` is the body area's size as the caller tells it; 0 means not told.
  auto get = [&](int number, int body_size) {
    std::memset(area, 'C', sizeof area);
    return NMailPop3GetMail(handle, number, a[0], a[1], a[2], a[3], area, body_size, 0);
  };
  // Without the size query the size of the area is unknown: nothing is
  // written, not even the texts.
  std::memset(a[0], 'C', 8);
  // With body_size 0 and no size asked for first, the call fails and leaves both the body area and
  // a[0] untouched.
  EXPECT_EQ(get(1, 0), NMAIL_ERR_NO_MESSAGE);
  EXPECT_EQ(std::string(area, sizeof area), std::string(sizeof area, 'C'));
  EXPECT_EQ(std::string(a[0], 8), std::string(8, 'C'));
  EXPECT_NE(LastError().find("大きさ"), std::string::npos) << LastError();

  // Told the area's size, the call fetches and stays inside it, cutting
  // the text between characters.
  EXPECT_EQ(get(1, 8), 0);
  // With 8 bytes told, four characters plus the ending zero would need 9. The text therefore stops
  // after three: 6 bytes and a zero, 7 in all.
  EXPECT_EQ(std::string(area), Cp932("あいう"));
  // Bytes from 7 onward stay 'C': nothing is written past the cut text.
  EXPECT_EQ(std::string(area + 7, sizeof area - 7), std::string(sizeof area - 7, 'C'));
  // The subject is written alongside the cut body.
  EXPECT_STREQ(a[0], "m1");

  // The size told is for one message only.
  EXPECT_EQ(NMailPop3GetMailSize(handle, 2), static_cast<int>(body.size()));
  // Only message 2's size was asked for, so message 1 still has no size told and fails.
  EXPECT_EQ(get(1, 0), NMAIL_ERR_NO_MESSAGE);
  // Message 2 uses the size from the query, and its 10-byte body fits the 16-byte area whole.
  EXPECT_EQ(get(2, 0), 0);
  EXPECT_EQ(std::string(area), body);
  // A failed size query leaves no size told; asked without a body area,
  // the library fetches nothing and keeps the query's reason.
  EXPECT_LT(NMailPop3GetMailSize(handle, 3), 0);
  // Asking for message 3, beyond the count of 2, fails with a reason that names the message.
  const std::string reason = LastError();
  EXPECT_NE(reason.find("メール 3 番はありません"), std::string::npos) << reason;
  // With no body area and no size, the call fails, and the reason from the size query is kept
  // rather than replaced.
  EXPECT_EQ(NMailPop3GetMail(handle, 3, a[0], a[1], a[2], a[3], nullptr, 0, 0),
            NMAIL_ERR_NO_MESSAGE);
  EXPECT_EQ(LastError(), reason);
  // The failed query cleared the size told for message 2, so that message fails too, as does a
  // negative size.
  EXPECT_EQ(get(2, 0), NMAIL_ERR_NO_MESSAGE);
  EXPECT_EQ(get(2, -1), NMAIL_ERR_NO_MESSAGE);
  NMailPop3Close(handle);
}

TEST_F(Pop3MisbehavingTest, UniqueIdListingsAreReadLineByLine) {
  // Line by line the listing holds: leading and trailing blanks, a number given twice, a '+' sign,
  // a number with no id, an 80-character id, and an id followed by another word. It also holds a
  // number beyond the count, a line not starting with a number, and a tab with a bare LF.
  const std::string listing =
      "+OK\r\n"
      "1 abc\r\n"
      " 2   def  \r\n"
      "+3 ghi\r\n"
      "4\r\n"
      "5 " + std::string(80, 'k') + "\r\n"
      "6 jk l\r\n"
      "2 zzz\r\n"
      "99 beyond-the-count\r\n"
      "x 1 not-a-number\r\n"
      "7\tseven\n"
      ".\r\n";
  ScriptServer server([&](int fd) {
    PlainPop3(fd, "+OK", 7, [&](int n) { return Message("m" + std::to_string(n), "b"); },
              {{"UIDL", listing}});
  });
  int handle = NMailPop3ConnectPortNo("127.0.0.1", server.port());
  ASSERT_EQ(NMailPop3Authenticate(handle, "u", "p", 0), 7);
  // Message 4 has no unique-id, so its Message-ID stands in (a reader
  // that scanned past the line end took "5" from the next line).
  const std::string expected[] = {"abc", "zzz", "ghi", "<m4@example.com>",
                                  std::string(70, 'k'), "jk", "seven"};
  // Message 2, listed twice, gets "zzz" from its second line. A '+' before a number is accepted.
  // An id is cut at 70 characters and at the first blank. A tab and a bare LF separate fields just
  // as a blank and CR LF do.
  for (int n = 1; n <= 7; ++n) EXPECT_EQ(Get(handle, n).identity, expected[n - 1]) << n;
  NMailPop3Close(handle);
}

TEST_F(Pop3MisbehavingTest, NoLogInGoesWhereStlsWasRemoved) {
  std::atomic<int> connections{0};
  std::mutex mutex;
  std::vector<std::string> commands;
  ScriptServer server([&](int fd) {
    // Only the first connection's CAPA lists STLS; later connections look like a server that never
    // offered it.
    bool offer_stls = connections++ == 0;
    ScriptServer::Send(fd, "+OK ready <1.2@test>\r\n");
    for (;;) {
      std::string line = ScriptServer::ReadLine(fd);
      if (line.empty() || line == "QUIT") return;
      std::string verb = line.substr(0, line.find(' '));
      {
        std::lock_guard lock(mutex);
        // Every command verb is recorded under the mutex, which the test takes again at the end
        // before reading the list.
        commands.push_back(verb);
      }
      if (verb == "CAPA") {
        ScriptServer::Send(fd, offer_stls ? "+OK\r\nUSER\r\nSTLS\r\n.\r\n" : "+OK\r\nUSER\r\n.\r\n");
      } else if (verb == "STLS") {
        // Refusing STLS makes the first connect fail.
        ScriptServer::Send(fd, "-ERR not today\r\n");
      } else if (verb == "STAT") {
        ScriptServer::Send(fd, "+OK 0 0\r\n");
      } else {
        ScriptServer::Send(fd, "+OK\r\n");
      }
    }
  });
  // The first server offers STLS (and then fails it): remembered.
  EXPECT_EQ(NMailPop3ConnectPortNo("127.0.0.1", server.port()), -1);
  EXPECT_NE(LastError().find("STLS"), std::string::npos) << LastError();
  struct stat st{};
  // The STLS offer still made the library record the server in TlsSeen.dat in the working folder.
  // The file is readable by its owner only (0777 masks the permission bits) and holds one line of
  // host, space and port.
  ASSERT_EQ(::stat("TlsSeen.dat", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(testing::ReadFile("TlsSeen.dat"), "127.0.0.1 " + std::to_string(server.port()) + "\r\n");

  // Someone in the path removes it: no USER, no PASS, and no APOP either,
  // whose digest can be guessed back offline.
  int handle = NMailPop3ConnectPortNo("127.0.0.1", server.port());
  // The connect itself succeeds without STLS; the refusal comes at log-in.
  ASSERT_GE(handle, 0);
  for (int apop : {0, 1}) {
    SCOPED_TRACE(apop ? "APOP" : "USER/PASS");
    // Both kinds of log-in fail with NMAIL_ERR_TLS.
    EXPECT_EQ(NMailPop3Authenticate(handle, "u", "secret", apop), NMAIL_ERR_TLS);
    EXPECT_EQ(NMailGetLastErrorCause(), NMAIL_CAUSE_STLS_MISSING);
    EXPECT_NE(LastError().find("パスワードを送らずに"), std::string::npos) << LastError();
  }
  NMailPop3Close(handle);
  std::lock_guard lock(mutex);
  // Across both connections, the server never received USER, PASS or APOP.
  for (const char* command : {"USER", "PASS", "APOP"}) {
    EXPECT_EQ(std::count(commands.begin(), commands.end(), command), 0) << command;
  }
}

}  // namespace
}  // namespace mirte
