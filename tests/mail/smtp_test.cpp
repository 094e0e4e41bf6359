// The library's SMTP side against the capturing SMTP server on loopback.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>
#include <sstream>

#include "fetch_message.h"
#include "message.h"
#include "nmail.h"
#include "temp_dir.h"
#include "test_servers.h"
#include "text_codec.h"
#include "tls_policy.h"

namespace mirte {
namespace {

using testing::TestServers;

// Decodes a message with Python's email package, an independent reader:
// the subject, a line break, then the body text, in UTF-8.
std::string DecodeWithPython(const std::string& content) {
  // mkstemp turns the six X's into a unique name and creates the file. The descriptor is closed at
  // once and the file is reopened by path as a binary stream, so the message bytes are written
  // unchanged.
  char path[] = "/tmp/mirte-smtp-XXXXXX";
  int fd = ::mkstemp(path);
  ::close(fd);
  // The unnamed ofstream is flushed and closed at the end of this statement, so the file is
  // complete before Python opens it.
  std::ofstream(path, std::ios::binary) << content;
  // The temporary path is appended after the trailing space and reaches the script as sys.argv[1].
  // email.policy.default decodes encoded-word subjects and the body's transfer encoding and
  // charset. The script prints the subject, a newline, then the body.
  std::string command =
      "/usr/bin/python3 -c 'import sys,email,email.policy;"
      "m=email.message_from_binary_file(open(sys.argv[1],\"rb\"),policy=email.policy.default);"
      "sys.stdout.buffer.write((str(m[\"subject\"])+\"\\n\"+m.get_content()).encode())' ";
  FILE* pipe = ::popen((command + path).c_str(), "r");
  std::string out;
  char buffer[4096];
  // fread returns 0 once the child's output is exhausted; each chunk is appended by its actual
  // length.
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  ::unlink(path);
  // Text in base64 keeps its canonical CR LF; compare line ends as LF.
  size_t at;
  while ((at = out.find("\r\n")) != std::string::npos) out.erase(at, 1);
  return out;
}

// Keeps the header through its last field's CR LF but drops the blank line. For "A:
// 1\r\n\r\nbody", find gives 4, and 4 + 2 = 6 yields "A: 1\r\n". Without a blank line, npos + 2
// wraps to 1 and only the first character is returned.
std::string HeaderOf(const std::string& content) {
  return content.substr(0, content.find("\r\n\r\n") + 2);
}

// Each test gets a fresh user on the shared servers and a sender address built from it. Captured
// therefore returns only the mail that test sent.
class SmtpTest : public ::testing::Test {
 protected:
  // The SMTPS and POP3S ports are registered as implicit-TLS ports before any connection is made.
  // The ASSERT stops the test if socket start-up fails.
  void SetUp() override {
    const auto& servers = TestServers::Get();
    mail::AddImplicitTlsPort(servers.smtps_port);
    mail::AddImplicitTlsPort(servers.pop3s_port);
    user_ = servers.NewUser("smtp");
    sender_ = user_ + "@example.jp";
    ASSERT_EQ(NMailInitializeWinSock(), 0);
  }
  // This pairs with the start-up in SetUp. Tests that end and restart the library must leave it
  // started so this call still matches.
  void TearDown() override { NMailEndWinSock(); }

  // Passes 0 for every argument the tests leave unused and sends from this test's sender. The
  // returned code is compared with the NMAIL_ constants.
  int Send(int port, const std::string& to, const std::string& subject,
           const std::string& body, const std::string& host = "127.0.0.1") {
    return NMailSmtpSendMailPortNo(host.c_str(), to.c_str(), 0, 0, sender_.c_str(),
                                   subject.c_str(), body.c_str(), 0, 0, 0, port);
  }
  // Indexes into the result follow the order in which the tests sent, as each test's checks by
  // index rely on.
  std::vector<TestServers::Captured> Captured() const {
    return TestServers::Get().CapturedMail(sender_);
  }
  // The library's error text is CP932 and is converted to UTF-8 so it can be compared with the
  // UTF-8 literals. After a successful send it is empty, as ReasonsForPeople checks.
  static std::string LastError() {
    char text[1024];
    NMailGetLastErrorText(text, sizeof text);
    return Cp932ToUtf8(text);
  }

  testing::ScopedWorkDir work_dir_;  // what the library remembers stays here
  std::string user_;
  std::string sender_;
};

// Checks a long Japanese auto-reply end to end: the envelope, the use of STARTTLS, the required
// header fields, line lengths, subject folding, and a body that decodes back exactly.
TEST_F(SmtpTest, JapaneseReplyArrivesWithItsHeadersAndDecodesBack) {
  const auto& servers = TestServers::Get();
  const std::string subject_utf8 =
      "自動返信：お問い合わせありがとうございました。担当者より改めてご連絡いたします";
  // A line holding only "." would end DATA unless dot-stuffed. Its return in the decoded text
  // shows it was stuffed on the wire and unstuffed on receipt.
  const std::string body_utf8 = "お問い合わせありがとうございます。\r\n.\r\n以上、よろしくお願いします。\r\n";
  ASSERT_EQ(Send(servers.smtp_port, "yamada@example.com", Cp932(subject_utf8),
                 Cp932(body_utf8)),
            NMAIL_SUCCESS);
  auto mail = Captured();
  ASSERT_EQ(mail.size(), 1u);
  const auto& m = mail[0];
  EXPECT_EQ(m.mail_from, sender_);
  // Each captured recipient is the address followed by its RCPT parameters, here the DSN
  // NOTIFY=NEVER.
  EXPECT_EQ(m.rcpt_to, std::vector<std::string>{"yamada@example.com NOTIFY=NEVER"});
  EXPECT_TRUE(m.tls) << "STARTTLS was offered";

  std::string header = HeaderOf(m.content);
  // Date and Message-ID are searched with the CR LF before them, so they must begin a line rather
  // than appear inside another field.
  for (const std::string& field : std::vector<std::string>{
           "From: " + sender_ + "\r\n", "To: yamada@example.com\r\n", "MIME-Version: 1.0\r\n",
        "Content-Type: text/plain; charset=ISO-2022-JP\r\n",
        "Content-Transfer-Encoding: 7bit\r\n", "Auto-Submitted: auto-replied\r\n",
        "X-Auto-Response-Suppress: All\r\n", "\r\nDate: ", "\r\nMessage-ID: <",
        "Subject: =?ISO-2022-JP?B?"}) {
    EXPECT_NE(header.find(field), std::string::npos) << field << "\n" << header;
  }
  std::istringstream lines(header);
  std::string line;
  int subject_lines = 0;
  bool in_subject = false;
  // getline splits on LF, so each line still ends in its CR; hence the limit of 79.
  while (std::getline(lines, line)) {
    EXPECT_LE(line.size(), 79u) << line;  // 78 columns and the CR
    // rfind at position 0 tests for a prefix. Lines starting with a space or tab continue the
    // field above, so the count is the Subject line plus its folded continuations.
    if (line.rfind("Subject:", 0) == 0) in_subject = true;
    else if (line.empty() || (line[0] != ' ' && line[0] != '\t')) in_subject = false;
    if (in_subject) ++subject_lines;
  }
  EXPECT_GE(subject_lines, 2) << "a long subject is folded";

  // Body lines are dot-stuffed on the wire and come back whole.
  EXPECT_EQ(DecodeWithPython(m.content), subject_utf8 + "\n" +
                                             "お問い合わせありがとうございます。\n.\n"
                                             "以上、よろしくお願いします。\n");
}

// Characters found only in CP932 force UTF-8 for the first mail. The second mail, with a wave
// dash, still goes as ISO-2022-JP and must come back as the same CP932 bytes.
TEST_F(SmtpTest, Cp932OnlyCharactersGoAsUtf8AndWaveDashAsIso2022Jp) {
  const auto& servers = TestServers::Get();
  ASSERT_EQ(Send(servers.smtp_port, "a@example.com", Cp932("①のご案内"),
                 Cp932("㈱ミルテ\r\n")),
            NMAIL_SUCCESS);
  ASSERT_EQ(Send(servers.smtp_port, "b@example.com", Cp932("10時～12時"),
                 Cp932("10時～12時です")),
            NMAIL_SUCCESS);
  auto mail = Captured();
  ASSERT_EQ(mail.size(), 2u);
  EXPECT_NE(mail[0].content.find("Content-Type: text/plain; charset=UTF-8"), std::string::npos);
  EXPECT_NE(mail[0].content.find("Subject: =?UTF-8?B?"), std::string::npos);
  EXPECT_EQ(DecodeWithPython(mail[0].content), "①のご案内\n㈱ミルテ\n");
  EXPECT_NE(mail[1].content.find("charset=ISO-2022-JP"), std::string::npos);
  // Our own reader gives back the very CP932 bytes that were sent.
  mail::FetchedMessage parsed;
  // The library's own parser decodes the captured message back to CP932, so the sent and parsed
  // bytes can be compared directly.
  ASSERT_TRUE(mail::ParseMessage(mail[1].content, &parsed));
  EXPECT_EQ(parsed.subject, Cp932("10時～12時"));
  EXPECT_EQ(parsed.body, Cp932("10時～12時です"));
}

// Covers implicit TLS on the SMTPS port, then the submission port both without and with stored
// credentials.
TEST_F(SmtpTest, ImplicitTlsAndAuthenticationWithThePop3LogIn) {
  const auto& servers = TestServers::Get();
  EXPECT_EQ(Send(servers.smtps_port, "c@example.com", "tls", "x", "localhost"),
            NMAIL_SUCCESS);
  // Without a POP3 log-in there are no credentials for the submission port.
  EXPECT_EQ(Send(servers.submission_port, "d@example.com", "no auth", "x"), NMAIL_ERR_AUTH);

  // The POP3 log-in stores the credentials that the submission port's SMTP AUTH then uses: the
  // send fails before it and succeeds after it. Closing the POP3 session does not drop them.
  int pop3 = NMailPop3ConnectPortNo("127.0.0.1", servers.pop3_port);
  ASSERT_GE(NMailPop3Authenticate(pop3, user_.c_str(), servers.password.c_str(), 0), 0);
  EXPECT_EQ(Send(servers.submission_port, "e@example.com", "with auth", "x"),
            NMAIL_SUCCESS);
  NMailPop3Close(pop3);

  auto mail = Captured();
  ASSERT_EQ(mail.size(), 2u);
  EXPECT_TRUE(mail[0].tls);
  EXPECT_EQ(mail[1].auth_user, user_);
  EXPECT_TRUE(mail[1].tls);

  // NMailEndWinSock forgets the log-in.
  NMailEndWinSock();
  // After the restart, the credentials from the earlier log-in are gone, so the submission port
  // refuses again.
  ASSERT_EQ(NMailInitializeWinSock(), 0);
  EXPECT_EQ(Send(servers.submission_port, "f@example.com", "forgotten", "x"), NMAIL_ERR_AUTH);
}

// Each kind of refusal maps to its own result code; relay refusal also sets its own cause.
TEST_F(SmtpTest, FailuresHaveTheirOwnResults) {
  const auto& servers = TestServers::Get();
  EXPECT_EQ(Send(servers.smtp_port, "reject-me@example.com", "s", "b"), NMAIL_ERR_RECIPIENT);
  EXPECT_EQ(Send(servers.smtp_port, "tempfail-me@example.com", "s", "b"), NMAIL_ERR_TEMPORARY);
  // A policy that refuses at RCPT is no fault of this one recipient.
  EXPECT_EQ(Send(servers.smtp_port, "relaydenied-me@example.com", "s", "b"), NMAIL_ERR_REJECTED);
  EXPECT_EQ(NMailGetLastErrorCause(), NMAIL_CAUSE_RELAY_REFUSED);
  // The session stays usable after a refused recipient.
  EXPECT_EQ(Send(servers.smtp_port, "fine@example.com", "s", "b"), NMAIL_SUCCESS);
  // Nothing listens on loopback port 1, so the send fails at connect. Only the one accepted
  // message, to fine@, is captured.
  EXPECT_EQ(Send(1, "fine@example.com", "s", "b"), NMAIL_ERR_CONNECT);
  EXPECT_EQ(Captured().size(), 1u);

  NMailEndWinSock();
  // The variable is saved so it can be put back at the end. The library is ended before the change
  // and restarted after it, and then trusts only other_ca_file, which fails both the STARTTLS port
  // and the implicit-TLS port with a certificate cause.
  const char* old = std::getenv("SSL_CERT_FILE");
  std::string saved = old ? old : "";
  setenv("SSL_CERT_FILE", servers.other_ca_file.c_str(), 1);
  ASSERT_EQ(NMailInitializeWinSock(), 0);
  EXPECT_EQ(Send(servers.smtp_port, "fine@example.com", "s", "b"), NMAIL_ERR_TLS);
  EXPECT_EQ(NMailGetLastErrorCause(), NMAIL_CAUSE_CERTIFICATE);
  EXPECT_EQ(Send(servers.smtps_port, "fine@example.com", "s", "b", "localhost"), NMAIL_ERR_TLS);
  EXPECT_EQ(NMailGetLastErrorCause(), NMAIL_CAUSE_CERTIFICATE);
  NMailEndWinSock();
  // If the variable was unset before, it is left set to an empty string here rather than removed.
  setenv("SSL_CERT_FILE", saved.c_str(), 1);
  NMailInitializeWinSock();
}

// Addresses carrying line breaks, angle brackets, spaces, lists, control bytes or unsafe CP932
// bytes are refused, while a free-text subject and body are carried as plain content.
TEST_F(SmtpTest, NothingCanBeInjected) {
  const auto& servers = TestServers::Get();
  for (const std::string& to :
       {std::string("x@example.com\r\nRCPT TO:<evil@example.com>"),
        std::string("x@example.com>\r\nDATA"), std::string("<x@example.com>"),
        std::string("a b@example.com"), std::string(""), std::string("MAILER-DAEMON"),
        std::string("x@example.com\nBcc: evil@example.com"), std::string("x@@example.com"),
        std::string("x@example.com,evil@example.com"), std::string("x@example.com\x01"),
        // Beyond ASCII: an ideographic space, a lead byte that swallows
        // the "@", CP932's user-defined area.
        std::string("\x81\x40x@example.jp"), std::string("x\x82@example.jp"),
        std::string("x@example.jp\xF0\x40")}) {
    // Every address in the list must be refused; the empty capture below confirms none of them
    // reached the server.
    EXPECT_EQ(Send(servers.smtp_port, to, "s", "b"), NMAIL_ERR_BAD_ADDRESS) << to;
  }
  EXPECT_EQ(NMailSmtpSendMailPortNo("127.0.0.1", "ok@example.com", 0, 0,
                                    "me@example.jp\r\nBcc: evil@example.com", "s", "b", 0, 0,
                                    0, servers.smtp_port),
            NMAIL_ERR_BAD_ADDRESS);
  EXPECT_TRUE(Captured().empty());

  // Subject and body are free text and are sent. A CR LF in the subject cannot start a new field
  // and decodes as two spaces. Body lines that look like SMTP commands come back only as body
  // text.
  ASSERT_EQ(Send(servers.smtp_port, "ok@example.com", "hi\r\nBcc: evil@example.com",
                 "line\r\n.\r\nMAIL FROM:<evil@example.com>\r\nRCPT TO:<evil@example.com>\r\n"),
            NMAIL_SUCCESS);
  auto mail = Captured();
  ASSERT_EQ(mail.size(), 1u);
  EXPECT_EQ(mail[0].rcpt_to, std::vector<std::string>{"ok@example.com NOTIFY=NEVER"});
  std::string header = HeaderOf(mail[0].content);
  EXPECT_EQ(header.find("\nBcc:"), std::string::npos) << header;
  EXPECT_EQ(DecodeWithPython(mail[0].content),
            "hi  Bcc: evil@example.com\nline\n.\nMAIL FROM:<evil@example.com>\n"
            "RCPT TO:<evil@example.com>\n");
}

TEST_F(SmtpTest, RepliesReferToTheMessageAndReachTheCarriersAddresses) {
  const auto& servers = TestServers::Get();
  // The reference Message-ID is passed last; nullptr means there is nothing to refer to.
  auto reply = [&](const std::string& to, const char* in_reply_to) {
    return NMailSmtpSendReplyPortNo("127.0.0.1", to.c_str(), 0, 0, sender_.c_str(), "s", "b", 0, 0,
                                    0, servers.smtp_port, in_reply_to);
  };
  // docomo's and au's addresses with the dots RFC 5322 forbids go quoted,
  // as RFC 5321 lets them, in the envelope and in To.
  ASSERT_EQ(reply("taro..yamada.@docomo.ne.jp", "<432df324@example.org>"), NMAIL_SUCCESS);
  // A Message-ID that could break the header is left out, not sent.
  ASSERT_EQ(reply("hanako@example.jp", "<a@b>\r\nBcc: evil@example.com"), NMAIL_SUCCESS);
  ASSERT_EQ(reply("jiro@example.jp", "not a message id"), NMAIL_SUCCESS);
  ASSERT_EQ(reply("saburo@example.jp", nullptr), NMAIL_SUCCESS);
  auto mail = Captured();
  ASSERT_EQ(mail.size(), 4u);
  // The quotes are added in the envelope as well as in To.
  EXPECT_EQ(mail[0].rcpt_to, std::vector<std::string>{"\"taro..yamada.\"@docomo.ne.jp NOTIFY=NEVER"});
  std::string header = HeaderOf(mail[0].content);
  for (const char* field : {"\r\nTo: \"taro..yamada.\"@docomo.ne.jp\r\n",
                            "\r\nIn-Reply-To: <432df324@example.org>\r\n",
                            "\r\nReferences: <432df324@example.org>\r\n"}) {
    EXPECT_NE(header.find(field), std::string::npos) << field << "\n" << header;
  }
  // Mails 1 to 3 had an injected, malformed or null Message-ID, so neither reference field appears
  // and no Bcc line is created.
  for (size_t i = 1; i < mail.size(); ++i) {
    header = HeaderOf(mail[i].content);
    EXPECT_EQ(header.find("In-Reply-To:"), std::string::npos) << header;
    EXPECT_EQ(header.find("References:"), std::string::npos) << header;
    EXPECT_EQ(header.find("\nBcc:"), std::string::npos) << header;
  }
  // Quoted or not, the unsafe stays refused.
  EXPECT_EQ(reply("\"taro yamada\"@docomo.ne.jp", nullptr), NMAIL_ERR_BAD_ADDRESS);
  EXPECT_EQ(reply("taro\r\n..@docomo.ne.jp", nullptr), NMAIL_ERR_BAD_ADDRESS);
}

TEST_F(SmtpTest, ReasonsForPeople) {
  const auto& servers = TestServers::Get();
  // Error texts name the server as host:port.
  const std::string endpoint = "127.0.0.1:" + std::to_string(servers.smtp_port);
  EXPECT_EQ(Send(servers.smtp_port, "reject-me@example.com", "s", "b"), NMAIL_ERR_RECIPIENT);
  EXPECT_NE(LastError().find(endpoint + " が宛先 reject-me@example.com を受け付けませんでした: "
                                        "550 5.1.1 no such user here"),
            std::string::npos)
      << LastError();
  EXPECT_EQ(Send(servers.smtp_port, "fine@example.com", "s", "b"), NMAIL_SUCCESS);
  // A successful send clears the previous error text.
  EXPECT_EQ(LastError(), "");
  EXPECT_EQ(Send(1, "fine@example.com", "s", "b"), NMAIL_ERR_CONNECT);
  EXPECT_NE(LastError().find("127.0.0.1:1 に接続できません: 接続を拒否されました"), std::string::npos)
      << LastError();
  // An injected address is reported as not usable as a mail address.
  EXPECT_EQ(Send(servers.smtp_port, "x@example.com\r\nRCPT TO:<y@example.com>", "s", "b"),
            NMAIL_ERR_BAD_ADDRESS);
  EXPECT_NE(LastError().find("はメールアドレスとして使えません"), std::string::npos) << LastError();
}

// The POP3 log-in first stores the credentials used for SMTP AUTH.
TEST_F(SmtpTest, AuthenticationGoesOnlyInsideTls) {
  const auto& servers = TestServers::Get();
  int pop3 = NMailPop3ConnectPortNo("127.0.0.1", servers.pop3_port);
  ASSERT_GE(NMailPop3Authenticate(pop3, user_.c_str(), servers.password.c_str(), 0), 0);
  NMailPop3Close(pop3);
  // Even played as a remote server, the submission port gets the log-in:
  // STARTTLS comes first.
  mail::SetLoopbackIsProtected(false);
  EXPECT_EQ(Send(servers.submission_port, "g@example.com", "tls first", "x"), NMAIL_SUCCESS);
  mail::SetLoopbackIsProtected(true);
  auto mail = Captured();
  ASSERT_EQ(mail.size(), 1u);
  EXPECT_EQ(mail[0].auth_user, user_);
  EXPECT_TRUE(mail[0].tls);
}

TEST_F(SmtpTest, AnInternationalisedSenderIsReadAndAnsweredInUtf8) {
  // Deliver puts a message with a raw UTF-8 From into the user's mailbox. Fetching it over POP3
  // yields the sender as CP932.
  const auto& servers = TestServers::Get();
  // RFC 6532: the From field holds the address in UTF-8, raw.
  servers.Deliver(user_,
                  "From: 山田 太郎 <山田@例え.jp>\r\nTo: " + sender_ +
                      "\r\nSubject: test\r\nMessage-ID: <i18n@example.jp>\r\n\r\nbody\r\n");
  int pop3 = NMailPop3ConnectPortNo("127.0.0.1", servers.pop3_port);
  ASSERT_EQ(NMailPop3Authenticate(pop3, user_.c_str(), servers.password.c_str(), 0), 1);
  testing::FetchedMail fetched = testing::FetchMessage(pop3, 1);
  NMailPop3Close(pop3);
  ASSERT_EQ(fetched.result, 0);
  EXPECT_EQ(fetched.from, Cp932("山田@例え.jp"));

  // The server offers SMTPUTF8: the address goes as it is, in the
  // envelope and in To.
  ASSERT_EQ(Send(servers.smtp_port, fetched.from, Cp932("自動返信"), Cp932("本文")),
            NMAIL_SUCCESS);
  auto mail = Captured();
  ASSERT_EQ(mail.size(), 1u);
  // The capture records that the transaction used SMTPUTF8, so the non-ASCII address goes
  // unconverted.
  EXPECT_TRUE(mail[0].smtputf8);
  EXPECT_EQ(mail[0].rcpt_to, std::vector<std::string>{"山田@例え.jp NOTIFY=NEVER"});
  EXPECT_NE(HeaderOf(mail[0].content).find("\r\nTo: 山田@例え.jp\r\n"), std::string::npos)
      << mail[0].content;
  EXPECT_EQ(DecodeWithPython(mail[0].content), "自動返信\n本文\n");
}

TEST_F(SmtpTest, WithoutSmtputf8OnlyTheDomainCanBeMadeAscii) {
  const auto& servers = TestServers::Get();
  // Sends over implicit TLS on the SMTPS port, by the name localhost. Per the test name, this
  // server does not offer SMTPUTF8.
  auto send_tls = [&](const std::string& from, const std::string& to) {
    return NMailSmtpSendMailPortNo("localhost", to.c_str(), 0, 0, from.c_str(), "s", "b", 0, 0,
                                   0, servers.smtps_port);
  };
  // An internationalised domain has an ASCII form of its own (IDNA).
  ASSERT_EQ(send_tls(sender_, Cp932("info@日本語.jp")), NMAIL_SUCCESS);
  // A local part beyond ASCII has none: the server is not even asked.
  EXPECT_EQ(send_tls(sender_, Cp932("山田@example.jp")), NMAIL_ERR_RECIPIENT);
  EXPECT_EQ(NMailGetLastErrorCause(), NMAIL_CAUSE_RECIPIENT_REFUSED);
  EXPECT_NE(LastError().find("国際化メールアドレス(SMTPUTF8)に対応していないため、宛先 "
                             "山田@example.jp には送信できません"),
            std::string::npos)
      << LastError();
  // A non-ASCII sender is reported as REJECTED with a sender cause, distinct from the RECIPIENT
  // result for a recipient.
  EXPECT_EQ(send_tls(Cp932("返信@example.jp"), "x@example.com"), NMAIL_ERR_REJECTED);
  EXPECT_EQ(NMailGetLastErrorCause(), NMAIL_CAUSE_SENDER_REFUSED);
  // The session goes on.
  ASSERT_EQ(send_tls(sender_, "after@example.com"), NMAIL_SUCCESS);

  // Only two mails are captured, since the refused transactions never reached delivery.
  auto mail = Captured();
  ASSERT_EQ(mail.size(), 2u);
  EXPECT_FALSE(mail[0].smtputf8);
  EXPECT_EQ(mail[0].rcpt_to, std::vector<std::string>{"info@xn--wgv71a119e.jp"});
  EXPECT_NE(HeaderOf(mail[0].content).find("\r\nTo: info@xn--wgv71a119e.jp\r\n"),
            std::string::npos)
      << mail[0].content;
  EXPECT_EQ(mail[1].rcpt_to, std::vector<std::string>{"after@example.com"});
}

// With credentials stored from a POP3 log-in, the port that offers only CRAM-MD5 still
// authenticates this user, and does so inside TLS.
TEST_F(SmtpTest, CramMd5WhenTheServerOffersNothingElse) {
  const auto& servers = TestServers::Get();
  int pop3 = NMailPop3ConnectPortNo("127.0.0.1", servers.pop3_port);
  ASSERT_GE(NMailPop3Authenticate(pop3, user_.c_str(), servers.password.c_str(), 0), 0);
  NMailPop3Close(pop3);
  EXPECT_EQ(Send(servers.cram_port, "h@example.com", "cram", "x"), NMAIL_SUCCESS);
  auto mail = Captured();
  ASSERT_EQ(mail.size(), 1u);
  EXPECT_EQ(mail[0].auth_user, user_);
  EXPECT_TRUE(mail[0].tls);
}

}  // namespace
}  // namespace mirte
