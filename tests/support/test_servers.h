// The mail servers that scripts/test_servers.py started for the tests (the
// CTest fixture passes their directory in MIRTE_TEST_SERVERS), and the
// mailboxes the tests fill.
#pragma once

#include <string>
#include <vector>

namespace mirte {
class CPenwickDoc;
}

namespace mirte::testing {

struct TestServers {
  // Reads the servers' settings, and makes the test CA the trusted store
  // (SSL_CERT_FILE); fails the test when there are no servers.
  static const TestServers& Get();

  std::string dir;
  std::string ca_file;
  std::string other_ca_file;
  std::string password;  // every test user's
  std::string mail_dir;
  int pop3_port = 0;   // plain, STLS offered to 127.0.0.1, not to ::1
  int pop3s_port = 0;  // implicit TLS
  int smtp_port = 0;   // plain, STARTTLS and SMTPUTF8 offered
  int smtps_port = 0;  // implicit TLS, no SMTPUTF8
  int submission_port = 0;  // STARTTLS, AUTH required
  int cram_port = 0;   // STARTTLS, AUTH CRAM-MD5 required, no other mechanism
  int mail_uid = 0;
  int mail_gid = 0;

  // A POP3 user of this test's own, with an empty mailbox and the common
  // password: "t-HINT-PID-N". Tests that run side by side never share a
  // mailbox, and a test that sends with "USER@example.jp" as its own
  // address never sees another test's captured mail. A `hint` that starts
  // with "locked" makes a user whose mailbox Dovecot locks while a POP3
  // session holds it (pop3_lock_session).
  std::string NewUser(const std::string& hint) const;

  void ClearMailbox(const std::string& user) const;
  // Puts `message` (CR LF line ends) into the user's mailbox as the newest.
  void Deliver(const std::string& user, const std::string& message) const;

  // Messages the SMTP server accepted from the envelope sender `mail_from`
  // since the last ClearCaptured of that sender: each the envelope lines
  // ("MAIL FROM:...", "RCPT TO:...") and the content.
  struct Captured {
    std::string mail_from;
    std::vector<std::string> rcpt_to;
    std::string content;
    std::string auth_user;
    bool tls = false;
    bool smtputf8 = false;  // MAIL FROM had SMTPUTF8
  };
  std::vector<Captured> CapturedMail(const std::string& mail_from) const;

  // What the POP3 server counted of one session as it ended (Dovecot's
  // logout line): messages fetched by TOP and RETR, and the bytes sent.
  struct Pop3Usage {
    int top = 0;
    long top_bytes = 0;
    int retr = 0;
    long retr_bytes = 0;
  };
  // Every ended session of `user` so far, oldest first.
  std::vector<Pop3Usage> Pop3Sessions(const std::string& user) const;
  // The session of `user` that ends after `earlier` of them had: waits for
  // the server to log it (a client that quits does not wait for that).
  Pop3Usage NextPop3Session(const std::string& user, size_t earlier) const;
  void ClearCaptured(const std::string& mail_from) const;
};

// Sets `doc` up for the test servers: `user` logs in to the POP3 server
// (USER/PASS, STLS on 127.0.0.1), replies go from `address` through the
// plain SMTP port, with a Japanese subject and body.
void SetTestAccount(CPenwickDoc& doc, const std::string& user, const std::string& address);

}  // namespace mirte::testing
