// A scripted stand-in of the mail library for the result codes and orders
// of calls that real servers cannot produce on demand. It holds a mailbox of
// messages, answers with the results it is given, and records every call.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "mail_library.h"

namespace mirte::testing {

struct ScriptedMessage {
  std::string subject;
  std::string tag;
  std::string from;
  std::string text4;
  std::string body;
  bool size_fails = false;
  bool fetch_fails = false;
  bool header_fails = false;
  // Its header alone cannot tell all (GetMailHeader answers 1).
  bool parts_unseen = false;
};

struct SentMail {
  std::string server, to, from, subject, body;
  int port;
  std::string in_reply_to;  // the Message-ID the reply refers to, if any
};

class ScriptedMailLibrary : public MailLibrary {
 public:
  static constexpr int kMailboxSize = -1000;

  int init_result = 0;
  int connect_result = 7;
  int auth_result = kMailboxSize;  // the mailbox size unless set
  int close_result = 1;
  std::vector<ScriptedMessage> mailbox;
  // Whether the mailbox's tags are unique-ids the server lists: the cycle
  // may then fetch headers alone ("GetMailHeader n") or nothing.
  bool unique_ids = false;
  std::deque<int> send_results;  // one per send; 1 when empty
  int last_body_size = -1;       // the body area size of the last GetMail
  std::vector<std::string> calls;
  std::vector<SentMail> sent;
  // What GetLastErrorText tells (CP932).
  std::string last_error;
  // What GetLastErrorCause tells (an NMailCause).
  int last_cause = 0;
  // What GetPop3LoginDelay tells for the connection connect_result.
  int login_delay = 0;

  int InitializeWinSock() override;
  int EndWinSock() override;
  int Pop3Connect(const char* host) override;
  int Pop3ConnectPortNo(const char* host, int port) override;
  int Pop3Authenticate(int handle, const char* user, const char* password,
                       int apop) override;
  int Pop3Close(int handle) override;
  int Pop3GetMailSize(int handle, int number) override;
  // Writes at most `body_size` - 1 body bytes and a zero (0: the size
  // Pop3GetMailSize told, plus one).
  int Pop3GetMail(int handle, int number, char* text1, char* text2,
                  char* text3, char* text4, char* body, int body_size, int) override;
  int SmtpSendMail(const char* server, const char* to, int, int,
                   const char* from, const char* subject, const char* body,
                   int, int, int) override;
  int SmtpSendMailPortNo(const char* server, const char* to, int, int,
                         const char* from, const char* subject,
                         const char* body, int, int, int, int port) override;
  int SmtpSendReplyPortNo(const char* server, const char* to, int, int,
                          const char* from, const char* subject, const char* body,
                          int, int, int, int port, const char* in_reply_to) override;
  int Pop3GetUniqueId(int handle, int number, char* uid, int size) override;
  int Pop3GetMailHeader(int handle, int number, char* text1, char* text2, char* text3,
                        char* text4) override;
  int GetLastErrorText(char* text, int size) override;
  int GetLastErrorCause() override { return last_cause; }
  int GetPop3LoginDelay(int handle) override {
    return handle == connect_result ? login_delay : 0;
  }
};

}  // namespace mirte::testing
