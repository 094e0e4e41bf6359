// The mail library interface over our real library (mail/nmail.h).
#pragma once

#include "mail_library.h"

namespace mirte {

// Each override is a one-line forward to its NMail function, so this class adds no behaviour of
// its own beyond reaching the real library.
class NMailLibrary : public MailLibrary {
 public:
  int InitializeWinSock() override;
  int EndWinSock() override;
  int Pop3Connect(const char* host) override;
  int Pop3ConnectPortNo(const char* host, int port) override;
  // Methods that take a handle pass it on to the library untouched; none of them checks it.
  int Pop3Authenticate(int handle, const char* user, const char* password,
                       int apop) override;
  int Pop3Close(int handle) override;
  int Pop3GetMailSize(int handle, int number) override;
  int Pop3GetMail(int handle, int number, char* text1, char* text2, char* text3,
                  char* text4, char* body, int body_size, int zero9) override;
  int SmtpSendMail(const char* server, const char* to, int zero3, int zero4,
                   const char* from, const char* subject, const char* body,
                   int zero8, int zero9, int zero10) override;
  int SmtpSendMailPortNo(const char* server, const char* to, int zero3,
                         int zero4, const char* from, const char* subject,
                         const char* body, int zero8, int zero9, int zero10,
                         int port) override;
  // Takes the same parameters as SmtpSendMailPortNo, with in_reply_to added after port.
  int SmtpSendReplyPortNo(const char* server, const char* to, int zero3, int zero4,
                          const char* from, const char* subject, const char* body,
                          int zero8, int zero9, int zero10, int port,
                          const char* in_reply_to) override;
  int Pop3GetUniqueId(int handle, int number, char* uid, int size) override;
  // As PollCycle builds them, numbers holds 1-based message numbers and whole holds, for each one,
  // 1 for a whole fetch and 0 for a header only.
  int Pop3PlanFetches(int handle, const int* numbers, const int* whole, int count) override;
  int Pop3GetMailHeader(int handle, int number, char* text1, char* text2, char* text3,
                        char* text4) override;
  // text is a buffer of size bytes that the library fills.
  int GetLastErrorText(char* text, int size) override;
  int GetLastErrorCause() override;
  int GetPop3LoginDelay(int handle) override;
  // Unlike every other method here it returns nothing, so the caller cannot learn whether the
  // library took the request.
  void InterruptPop3(bool on) override;
};

}  // namespace mirte
