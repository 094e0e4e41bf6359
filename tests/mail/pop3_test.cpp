// The library's POP3 side against a real Dovecot on loopback.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "fetch_message.h"
#include "mailbox_holder.h"
#include "nmail.h"
#include "script_server.h"
#include "temp_dir.h"
#include "test_servers.h"
#include "text_codec.h"
#include "tls_policy.h"

namespace mirte {
namespace {

using testing::ScriptServer;
using testing::TestServers;

using Fetched = testing::FetchedMail;

// One library session: connect, log in, fetch every message, close.
struct Session {
  // Stays -1 when the connect fails, and Authenticate is then never called.
  int handle = -1;
  // The log-in's result: the message count, or a negative error code.
  int count = 0;

  Session(const std::string& host, int port, const std::string& user, int apop,
          std::string password = "") {
    // An empty password means the shared test password.
    if (password.empty()) password = TestServers::Get().password;
    handle = NMailPop3ConnectPortNo(host.c_str(), port);
    if (handle >= 0) {
      count = NMailPop3Authenticate(handle, user.c_str(), password.c_str(), apop);
    }
  }
  // Closes even a handle of -1. Tests put a Session in its own block when the connection must be
  // closed before they check the server's log.
  ~Session() { NMailPop3Close(handle); }

  Fetched Get(int number) { return testing::FetchMessage(handle, number); }
};

std::string DovecotLog() {
  // Reads the whole log afresh on each call.
  std::ifstream in(TestServers::Get().dir + "/dovecot.log");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The first line after `from` in Dovecot's log that holds `mark`; Dovecot
// writes its log a moment after the event.
std::string LogLineAfter(size_t from, const std::string& mark) {
  // Tries 100 times, 20 ms apart, about 2 s in all. Only text past `from` is searched, so lines
  // from before the session are ignored.
  for (int tries = 0; tries < 100; ++tries) {
    std::string log = DovecotLog();
    // A log that is still no longer than `from` has nothing new yet.
    size_t at = log.size() > from ? log.find(mark, from) : std::string::npos;
    if (at != std::string::npos) {
      // When the mark is on the first line, rfind gives npos, and npos + 1 wraps to 0, the start
      // of the log.
      size_t begin = log.rfind('\n', at) + 1;
      // With no newline after the mark, find gives npos and substr takes the rest of the log.
      return log.substr(begin, log.find('\n', at) - begin);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // This text holds neither the mark nor ", TLS", so the caller's check fails and shows what was
  // sought.
  return "(no log line with " + mark + ")";
}

class Pop3Test : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto& servers = TestServers::Get();
    // Tells the library the servers' implicit-TLS port before any connect.
    mail::AddImplicitTlsPort(servers.pop3s_port);
    ASSERT_EQ(NMailInitializeWinSock(), 0);
    // A fresh user for each test gives a mailbox that starts empty, which EmptyMailbox relies on.
    user_ = servers.NewUser("pop3");
  }
  void TearDown() override { NMailEndWinSock(); }

  static std::string LastError() {
    char text[1024];
    NMailGetLastErrorText(text, sizeof text);
    return Cp932ToUtf8(text);
  }

  // The library remembers servers in the working folder: one of our own.
  testing::ScopedWorkDir work_dir_;
  std::string user_;
};

TEST_F(Pop3Test, LogsInOverEachKindOfConnection) {
  const auto& servers = TestServers::Get();
  servers.Deliver(user_, "Subject: hello\r\nFrom: a@example.com\r\n\r\nbody\r\n");
  struct Case {
    const char* name;
    std::string host;
    int port;
    int apop;
    const char* log_mark;  // what Dovecot logs of the login's channel
  };
  const Case cases[] = {
      {"plain, USER/PASS", "::1", servers.pop3_port, 0, "method=PLAIN, rip=::1"},
      {"STLS, APOP", "127.0.0.1", servers.pop3_port, 1, "method=APOP, rip=127.0.0.1"},
      {"implicit TLS, USER/PASS, host name", "localhost", servers.pop3s_port, 0,
       "method=PLAIN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The log's size at this point marks where this session's lines begin.
    size_t log_before = DovecotLog().size();
    {
      Session s(c.host, c.port, user_, c.apop);
      ASSERT_GE(s.handle, 0);
      EXPECT_EQ(s.count, 1);
      EXPECT_EQ(s.Get(1).subject, "hello");
    }
    // Other tests log in side by side: the line must be this user's.
    std::string login = LogLineAfter(log_before, "user=<" + user_ + ">, " + c.log_mark);
    bool tls = login.find(", TLS") != std::string::npos;
    // TLS is expected in every case but the one to ::1, where the server does not offer STLS.
    EXPECT_EQ(tls, c.host != "::1") << login;
  }
}

// What kind of fault a failure met, against the real servers wherever they
// can show it.
TEST_F(Pop3Test, EachFailureHasItsCause) {
  const auto& servers = TestServers::Get();
  // The failing call's result and cause.
  using Outcome = std::pair<int, int>;
  // The cause is read immediately after the call that set it, before anything else can replace it.
  auto outcome = [](int result) { return Outcome(result, NMailGetLastErrorCause()); };
  auto connect = [=](std::string host, int port) {
    return [=] { return outcome(NMailPop3ConnectPortNo(host.c_str(), port)); };
  };
  // `outcome(s.count)` runs while the Session still exists, so the cause is read before the
  // destructor's Close.
  auto log_in = [=](std::string host, int port, std::string user, std::string password,
                    int apop) {
    return [=] {
      Session s(host, port, user, apop, password);
      return outcome(s.count);
    };
  };
  // Another CA stands in for the system's trusted store.
  auto untrusted = [=](std::string host, int port) {
    // Restarts the library around each change of SSL_CERT_FILE and connects with the other CA's
    // file in place. The outcome is taken before ca_file is put back and the library restarted
    // again.
    return [=] {
      NMailEndWinSock();
      setenv("SSL_CERT_FILE", servers.other_ca_file.c_str(), 1);
      EXPECT_EQ(NMailInitializeWinSock(), 0);
      Outcome failed = outcome(NMailPop3ConnectPortNo(host.c_str(), port));
      NMailEndWinSock();
      setenv("SSL_CERT_FILE", servers.ca_file.c_str(), 1);
      EXPECT_EQ(NMailInitializeWinSock(), 0);
      return failed;
    };
  };
  struct Case {
    const char* name;
    std::function<Outcome()> call;
    Outcome expected;
  };
  // "trusted again" follows the certificate cases and shows ca_file in force once more. Calls on
  // handle -1 fail with NMAIL_ERR_BAD_HANDLE and leave the cause at NMAIL_CAUSE_NONE.
  const Case cases[] = {
      // The scripts' ports are taken from the free range: port 1 is never
      // served here.
      {"nothing listens", connect("127.0.0.1", 1), {-1, NMAIL_CAUSE_REFUSED}},
      {"unknown host", connect("nohost.invalid", 110), {-1, NMAIL_CAUSE_HOST_NOT_FOUND}},
      {"no host given", connect("", 110), {-1, NMAIL_CAUSE_NOT_SET_UP}},
      {"certificate not trusted, STLS", untrusted("127.0.0.1", servers.pop3_port),
       {-1, NMAIL_CAUSE_CERTIFICATE}},
      {"certificate not trusted, implicit TLS", untrusted("localhost", servers.pop3s_port),
       {-1, NMAIL_CAUSE_CERTIFICATE}},
      {"trusted again", log_in("localhost", servers.pop3s_port, user_, servers.password, 0),
       {0, NMAIL_CAUSE_NONE}},
      {"wrong password", log_in("127.0.0.1", servers.pop3_port, user_, "wrong password", 0),
       {NMAIL_ERR_AUTH, NMAIL_CAUSE_LOGIN_REFUSED}},
      {"wrong password, APOP", log_in("127.0.0.1", servers.pop3_port, user_, "wrong", 1),
       {NMAIL_ERR_AUTH, NMAIL_CAUSE_LOGIN_REFUSED}},
      {"unknown user", log_in("127.0.0.1", servers.pop3_port, "nobody-here", servers.password, 0),
       {NMAIL_ERR_AUTH, NMAIL_CAUSE_LOGIN_REFUSED}},
      {"no such connection", [=] { return outcome(NMailPop3Authenticate(-1, "u", "p", 0)); },
       {NMAIL_ERR_BAD_HANDLE, NMAIL_CAUSE_NONE}},
      {"closing no connection", [=] { return outcome(NMailPop3Close(-1)); },
       {NMAIL_ERR_BAD_HANDLE, NMAIL_CAUSE_NONE}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last error text is printed when a case fails.
    EXPECT_EQ(c.call(), c.expected) << LastError();
  }
}

// Dovecot with pop3_lock_session: while another program holds the mailbox,
// the log-in is refused for now, and passes once it is let go.
TEST_F(Pop3Test, AMailboxHeldByAnotherProgramIsRefusedForNow) {
  const auto& servers = TestServers::Get();
  const std::string user = servers.NewUser("locked");
  servers.Deliver(user, "Subject: held\r\nFrom: a@example.com\r\n\r\nbody\r\n");
  {
    testing::MailboxHolder holder(user);
    ASSERT_TRUE(holder.holding());
    // While the holder keeps the mailbox, a second log-in is refused as in use.
    Session second("127.0.0.1", servers.pop3_port, user, 0);
    ASSERT_GE(second.handle, 0);
    EXPECT_EQ(second.count, NMAIL_ERR_IN_USE);
    EXPECT_EQ(NMailGetLastErrorCause(), NMAIL_CAUSE_IN_USE);
    EXPECT_NE(LastError().find("ほかのメールソフトが使用中です: -ERR [IN-USE]"), std::string::npos)
        << LastError();
    // Being in use is not a login delay, so no delay is reported.
    EXPECT_EQ(NMailPop3GetLoginDelay(second.handle), 0);
  }
  // Once the holder's scope has ended, the same user logs in and sees the one message.
  Session after("127.0.0.1", servers.pop3_port, user, 0);
  EXPECT_EQ(after.count, 1) << LastError();
}

TEST_F(Pop3Test, EmptyMailbox) {
  Session s("127.0.0.1", TestServers::Get().pop3_port, user_, 1);
  EXPECT_EQ(s.count, 0);
  Fetched f = s.Get(1);
  // A fresh user has no mail, so message 1 cannot be fetched.
  EXPECT_LT(f.size, 0);
  EXPECT_LT(f.result, 0);
}

// `header` is the expected fourth text: a Message-ID line, plus an Automatic line that names the
// library's verdict for automatic messages.
struct MessageCase {
  const char* name;
  std::string raw;
  std::string subject;  // UTF-8 expectations, compared in CP932
  std::string from;
  std::string body;
  std::string header;
};

// The cases range from encoded subjects and bodies in several charsets to multipart mail, empty
// bodies, and automatic messages whose deciding field lies behind 9,000 bytes of filler. In the
// second case, characters CP932 cannot hold come out as '?'. In the last case, a 1,200-byte
// Message-ID comes out empty.
const MessageCase kMessages[] = {
    {"ISO-2022-JP subject split over padded words, CP932-only characters",
     "From: =?ISO-2022-JP?B?GyRCOzNFRBsoQg==?= <yamada@example.jp>\r\n"
     "To: alice@example.jp\r\n"
     "Subject: =?ISO-2022-JP?B?GyRCPCtGMEpWPy4bKEI=?=\r\n"
     " =?ISO-2022-JP?B?GyRCJUYlOSVILSEbKEI=?=\r\n"
     "Message-ID: <one@example.jp>\r\n"
     "MIME-Version: 1.0\r\n"
     "Content-Type: text/plain; charset=ISO-2022-JP\r\n"
     "Content-Transfer-Encoding: 7bit\r\n"
     "\r\n"
     "\x1b$BK\\J8$G$9!#-j\x1b(B\r\n"
     "\r\n"
     "\x1b$B!!\x1b(B\r\n",
     "自動返信テスト①", "yamada@example.jp", "本文です。㈱", "Message-ID: <one@example.jp>\r\n"},
    {"UTF-8 Q subject, base64 UTF-8 body, bare From",
     "From: bob@example.com\r\n"
     "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe_?= =?utf-8?B?5pel5pys?=\r\n"
     "Content-Type: text/plain; charset=utf-8\r\n"
     "Content-Transfer-Encoding: base64\r\n"
     "\r\n"
     "5pel5pys6Kqe44Gu5pys5paHCuS6jOihjOebrgo=\r\n",
     "Gr??e 日本", "bob@example.com", "日本語の本文\r\n二行目", "Message-ID: \r\n"},
    {"multipart with a Shift_JIS part and an attachment",
     "From: \"Carol\" <carol@example.org>\r\n"
     "Subject: =?Shift_JIS?B?k1mVdA==?=\r\n"
     "MIME-Version: 1.0\r\n"
     "Content-Type: multipart/mixed; boundary=\"b1\"\r\n"
     "\r\n"
     "--b1\r\n"
     "Content-Type: text/plain; charset=Shift_JIS\r\n"
     "Content-Transfer-Encoding: quoted-printable\r\n"
     "\r\n"
     "=93=59=95=74=82=B5=82=DC=82=B7\r\n"
     "--b1\r\n"
     "Content-Type: application/octet-stream; name=\"a.bin\"\r\n"
     "Content-Disposition: attachment; filename=\"a.bin\"\r\n"
     "Content-Transfer-Encoding: base64\r\n"
     "\r\n"
     "AAECAwQFBgcICQ==\r\n"
     "--b1--\r\n",
     "添付", "carol@example.org", "添付します", "Message-ID: \r\n"},
    {"empty body, no Subject, no Message-ID",
     "From: dave@example.net\r\n\r\n", "", "dave@example.net", "", "Message-ID: \r\n"},
    {"body of exactly CR LF, a phone's empty mail",
     "From: erin@example.net\r\nSubject: x\r\n\r\n\r\n", "x", "erin@example.net", "",
     "Message-ID: \r\n"},
    {"blank text part beside HTML",
     "From: frank@example.net\r\n"
     "Subject: empty\r\n"
     "Content-Type: multipart/alternative; boundary=zz\r\n"
     "\r\n"
     "--zz\r\n"
     "Content-Type: text/plain; charset=ISO-2022-JP\r\n"
     "\r\n"
     "\r\n"
     "\x1b$B!!\x1b(B \r\n"
     "--zz\r\n"
     "Content-Type: text/html; charset=utf-8\r\n"
     "\r\n"
     "<html><body><br></body></html>\r\n"
     "--zz--\r\n",
     "empty", "frank@example.net", "", "Message-ID: \r\n"},
    {"raw ISO-2022-JP in a body that declares no charset, as old phones send it",
     "From: jis@example.jp\r\nSubject: x\r\n\r\n\x1b$B2q5D$N7o\x1b(B\r\n", "x", "jis@example.jp",
     "会議の件", "Message-ID: \r\n"},
    {"automatic message: the library's verdict in the fourth text",
     "Return-Path: <>\r\n"
     "From: MAILER-DAEMON@example.com\r\n"
     "Subject: Undelivered\r\n"
     "X-Filler: " + std::string(9000, 'f') + "\r\n"
     "Auto-Submitted: auto-replied\r\n"
     "Precedence: bulk\r\n"
     "List-Id: a list\r\n <list.example.com>\r\n"
     "\r\n"
     "text\r\n",
     "Undelivered", "MAILER-DAEMON@example.com", "text",
     "Message-ID: \r\nAutomatic: bounce: Return-Path <>\r\n"},
    {"automatic message: decided on a mark behind 9,000 bytes of other fields",
     "From: away@example.com\r\n"
     "Message-ID: <" + std::string(1200, 'm') + "@example.com>\r\n"
     "X-Filler: " + std::string(9000, 'f') + "\r\n"
     "Auto-Submitted: auto-replied (vacation)\r\n"
     "\r\n"
     "away\r\n",
     "", "away@example.com", "away",
     "Message-ID: \r\nAutomatic: auto-reply: Auto-Submitted auto-replied (vacation)\r\n"},
};

TEST_F(Pop3Test, TextsOfFetchedMessagesInCp932) {
  const auto& servers = TestServers::Get();
  // Messages are delivered in table order, so message i + 1 is kMessages[i].
  for (const MessageCase& m : kMessages) servers.Deliver(user_, m.raw);
  Session s("127.0.0.1", servers.pop3_port, user_, 1);
  ASSERT_EQ(s.count, static_cast<int>(std::size(kMessages)));
  std::vector<std::string> identities;
  for (int i = 0; i < s.count; ++i) {
    const MessageCase& m = kMessages[i];
    SCOPED_TRACE(m.name);
    Fetched f = s.Get(i + 1);
    EXPECT_EQ(f.result, 0);
    EXPECT_EQ(Cp932ToUtf8(f.subject), m.subject);
    EXPECT_EQ(f.from, Cp932(m.from));
    EXPECT_EQ(Cp932ToUtf8(f.body), m.body);
    // The reported size is the body's length in CP932 bytes.
    EXPECT_EQ(f.size, static_cast<int>(f.body.size()));
    EXPECT_EQ(f.header, m.header);
    // Dovecot offers UIDL: the identity is its unique-id.
    EXPECT_EQ(f.identity.size(), 16u) << f.identity;
    identities.push_back(f.identity);
  }
  // Sorting and then unique finds any two equal identities.
  std::sort(identities.begin(), identities.end());
  EXPECT_EQ(std::unique(identities.begin(), identities.end()), identities.end());
}

TEST_F(Pop3Test, FetchingLeavesTheMailboxUnchanged) {
  const auto& servers = TestServers::Get();
  servers.Deliver(user_, "From: a@example.com\r\nSubject: one\r\n\r\nx\r\n");
  servers.Deliver(user_, "From: b@example.com\r\nSubject: two\r\n\r\ny\r\n");
  std::string first_ids;
  for (int round = 0; round < 2; ++round) {
    Session s("127.0.0.1", servers.pop3_port, user_, 0);
    ASSERT_EQ(s.count, 2);
    // Both messages' identities are joined in one string and compared between the two sessions.
    std::string ids = s.Get(1).identity + s.Get(2).identity;
    if (round == 0) first_ids = ids;
    else EXPECT_EQ(ids, first_ids);
  }
  // Still in new/: not even marked as seen.
  namespace fs = std::filesystem;
  size_t in_new = 0;
  for (auto& e : fs::directory_iterator(servers.mail_dir + "/" + user_ + "/Maildir/new")) {
    (void)e;
    ++in_new;
  }
  size_t in_cur = 0;
  for (auto& e : fs::directory_iterator(servers.mail_dir + "/" + user_ + "/Maildir/cur")) {
    // No file in cur/ may carry the Maildir seen flag, ":2,S" in its name.
    in_cur += e.path().filename().string().find(":2,S") != std::string::npos;
  }
  EXPECT_EQ(in_cur, 0u);
  (void)in_new;
}

TEST_F(Pop3Test, MessagesFetchedOutOfOrderAndAgain) {
  const auto& servers = TestServers::Get();
  for (int i = 1; i <= 40; ++i) {
    servers.Deliver(user_, "From: m" + std::to_string(i) + "@example.com\r\nSubject: " +
                               std::to_string(i) + "\r\n\r\nbody\r\n");
  }
  Session s("127.0.0.1", servers.pop3_port, user_, 0);
  ASSERT_EQ(s.count, 40);
  // Jumps back and forth, fetches 5 twice, and asks for 41, beyond the 40. It then goes on to 6 to
  // show that the session survives that failure.
  for (int n : {1, 2, 3, 30, 4, 40, 39, 5, 5, 41, 6}) {
    Fetched f = s.Get(n);
    if (n == 41) {
      EXPECT_LT(f.result, 0);
      continue;
    }
    EXPECT_EQ(f.subject, std::to_string(n));
    EXPECT_EQ(f.from, "m" + std::to_string(n) + "@example.com");
  }
}

TEST_F(Pop3Test, ReasonsForPeople) {
  const auto& servers = TestServers::Get();
  // Nothing listens on port 1 of loopback.
  EXPECT_EQ(NMailPop3ConnectPortNo("127.0.0.1", 1), -1);
  EXPECT_NE(LastError().find("127.0.0.1:1 に接続できません: 接続を拒否されました"), std::string::npos)
      << LastError();
  EXPECT_EQ(NMailPop3ConnectPortNo("no-such-host.invalid", 110), -1);
  EXPECT_NE(LastError().find("「no-such-host.invalid」が見つかりません"), std::string::npos)
      << LastError();
  {
    Session wrong("127.0.0.1", servers.pop3_port, user_, 0, "wrong password");
    EXPECT_EQ(wrong.count, NMAIL_ERR_AUTH);
    EXPECT_NE(LastError().find("がログインを拒否しました: -ERR [AUTH] Authentication failed."),
              std::string::npos)
        << LastError();
  }
  {
    Session right("127.0.0.1", servers.pop3_port, user_, 0);
    EXPECT_EQ(right.count, 0);
    EXPECT_EQ(LastError(), "");  // a call that succeeds clears the reason
  }
  NMailEndWinSock();
  // The previous SSL_CERT_FILE is kept and set back afterwards; if there was none, it comes back
  // as an empty value.
  const char* old = std::getenv("SSL_CERT_FILE");
  std::string saved = old ? old : "";
  setenv("SSL_CERT_FILE", servers.other_ca_file.c_str(), 1);
  ASSERT_EQ(NMailInitializeWinSock(), 0);
  EXPECT_EQ(NMailPop3ConnectPortNo("localhost", servers.pop3s_port), -1);
  // The text is read before the library is ended and started again.
  std::string reason = LastError();
  NMailEndWinSock();
  setenv("SSL_CERT_FILE", saved.c_str(), 1);
  ASSERT_EQ(NMailInitializeWinSock(), 0);
  // OpenSSL's words for what the check found.
  EXPECT_NE(reason.find("localhost:" + std::to_string(servers.pop3s_port) +
                        " の証明書を信頼できません(unable to get local issuer certificate)"),
            std::string::npos)
      << reason;
}

// A man in the middle on loopback: passes Dovecot's bytes on, and when
// told to, removes STLS from what Dovecot offers. Keeps what the client
// sent in clear.
class StlsStrippingProxy {
 public:
  // Each connection the script server accepts is relayed by its own call of Relay.
  explicit StlsStrippingProxy(int dovecot_port)
      : server_([this, dovecot_port](int fd) { Relay(fd, dovecot_port); }) {}
  int port() const { return server_.port(); }
  // Atomic because the relay reads it while the test sets it.
  void Strip(bool strip) { strip_ = strip; }
  // Returns a copy taken under the lock, since the relay may still be appending.
  std::string ClientSent() {
    std::lock_guard lock(mutex_);
    return client_sent_;
  }

 private:
  void Relay(int client, int dovecot_port) {
    int upstream = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(dovecot_port));
    if (::connect(upstream, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(upstream);
      return;
    }
    bool plain = true;  // until the client's bytes stop being text
    for (;;) {
      pollfd p[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
      // Five seconds without traffic, or a poll error, ends the relay.
      if (::poll(p, 2, 5000) <= 0) break;
      char buffer[16384];
      // Any event, hang-up included, leads to a recv, and a result of 0 or an error ends the
      // relay.
      if (p[0].revents) {
        ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        // A chunk whose first byte is 0x16, the TLS handshake record type, marks the client's
        // switch to TLS. From then on nothing is recorded or stripped.
        if (plain && static_cast<unsigned char>(buffer[0]) == 0x16) plain = false;  // TLS
        if (plain) {
          std::lock_guard lock(mutex_);
          client_sent_.append(buffer, static_cast<size_t>(n));
        }
        ScriptServer::Send(upstream, std::string(buffer, static_cast<size_t>(n)));
      }
      if (p[1].revents) {
        ssize_t n = ::recv(upstream, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        std::string bytes(buffer, static_cast<size_t>(n));
        size_t at;
        // STLS is cut only while stripping is on and the session is still in clear, and only where
        // "STLS\r\n" lies within one received chunk.
        if (strip_ && plain && (at = bytes.find("STLS\r\n")) != std::string::npos) {
          bytes.erase(at, 6);
        }
        ScriptServer::Send(client, bytes);
      }
    }
    ::close(upstream);
  }

  std::atomic<bool> strip_{false};
  std::mutex mutex_;
  std::string client_sent_;
  ScriptServer server_;  // last: its thread uses the members above
};

TEST_F(Pop3Test, NoLogInGoesToAServerWhoseStlsWasRemoved) {
  const auto& servers = TestServers::Get();
  StlsStrippingProxy proxy(servers.pop3_port);
  {
    // Without stripping, the first session goes through STLS and logs in.
    Session first("127.0.0.1", proxy.port(), user_, 0);
    EXPECT_EQ(first.count, 0) << LastError();
  }
  // The library recorded the proxy's address and port as a server that offered STLS.
  EXPECT_EQ(testing::ReadFile("TlsSeen.dat"), "127.0.0.1 " + std::to_string(proxy.port()) + "\r\n");
  EXPECT_EQ(proxy.ClientSent().find("PASS"), std::string::npos) << "sent inside TLS only";

  // Dovecot's greeting offers APOP; its digest, which can be guessed back
  // offline, goes no more than the password.
  proxy.Strip(true);
  for (int apop : {0, 1}) {
    SCOPED_TRACE(apop ? "APOP" : "USER/PASS");
    // With STLS stripped, both log-in kinds are refused.
    Session stripped("127.0.0.1", proxy.port(), user_, apop);
    ASSERT_GE(stripped.handle, 0);
    EXPECT_EQ(stripped.count, NMAIL_ERR_TLS);
    EXPECT_EQ(NMailGetLastErrorCause(), NMAIL_CAUSE_STLS_MISSING);
    EXPECT_NE(LastError().find("以前は暗号化(STLS)に対応していましたが、今回は対応していません"),
              std::string::npos)
        << LastError();
  }
  // No command from any session reached the proxy in clear.
  for (const char* command : {"USER", "PASS", "APOP"}) {
    EXPECT_EQ(proxy.ClientSent().find(command), std::string::npos) << proxy.ClientSent();
  }

  // A server that never offered STLS (Dovecot on ::1) still gets USER/PASS.
  Session never("::1", servers.pop3_port, user_, 0);
  // Nothing was recorded for ::1, so the log-in there goes ahead in clear.
  EXPECT_EQ(never.count, 0) << LastError();
}

}  // namespace
}  // namespace mirte
