// The ten functions of the mail library, as an interface, so that the
// wrapper can run over the real library or over a scripted stand-in in
// tests. Argument orders and results are those of the library's functions
// (mail/nmail.h).
#pragma once

namespace mirte {

class MailLibrary {
 public:
  virtual ~MailLibrary() = default;
  virtual int InitializeWinSock() = 0;
  virtual int EndWinSock() = 0;
  virtual int Pop3Connect(const char* host) = 0;
  virtual int Pop3ConnectPortNo(const char* host, int port) = 0;
  virtual int Pop3Authenticate(int handle, const char* user,
                               const char* password, int apop) = 0;
  virtual int Pop3Close(int handle) = 0;
  virtual int Pop3GetMailSize(int handle, int number) = 0;
  // `body_size` is the size of the body area (0: the size query's value
  // plus one), see NMailPop3GetMail.
  virtual int Pop3GetMail(int handle, int number, char* text1, char* text2,
                          char* text3, char* text4, char* body, int body_size,
                          int zero9) = 0;
  virtual int SmtpSendMail(const char* server, const char* to, int zero3,
                           int zero4, const char* from, const char* subject,
                           const char* body, int zero8, int zero9,
                           int zero10) = 0;
  virtual int SmtpSendMailPortNo(const char* server, const char* to,
                                 int zero3, int zero4, const char* from,
                                 const char* subject, const char* body,
                                 int zero8, int zero9, int zero10,
                                 int port) = 0;
  // SmtpSendMailPortNo for a reply to the message with the Message-ID
  // `in_reply_to`, which the reply refers to (NMailSmtpSendReplyPortNo).
  // Libraries that cannot refer to it send the plain reply.
  virtual int SmtpSendReplyPortNo(const char* server, const char* to, int zero3, int zero4,
                                  const char* from, const char* subject, const char* body,
                                  int zero8, int zero9, int zero10, int port,
                                  const char* in_reply_to) {
    (void)in_reply_to;
    return SmtpSendMailPortNo(server, to, zero3, zero4, from, subject, body, zero8, zero9,
                              zero10, port);
  }
  // The server's unique-id of message `number` (NMailPop3GetUniqueId): its
  // length, or a negative value when the server listed none that tells the
  // messages apart. Libraries that cannot tell return -13.
  virtual int Pop3GetUniqueId(int handle, int number, char* uid, int size) {
    (void)handle, (void)number, (void)uid, (void)size;
    return -13;
  }
  // The messages asked for next, in order, whole or their header alone
  // (NMailPop3PlanFetches). Libraries that cannot plan ignore it.
  virtual int Pop3PlanFetches(int handle, const int* numbers, const int* whole, int count) {
    (void)handle, (void)numbers, (void)whole, (void)count;
    return 0;
  }
  // The four texts of message `number` from its header alone
  // (NMailPop3GetMailHeader): 0, 1 when only the whole message can tell
  // for sure, or negative. Libraries that cannot return -13.
  virtual int Pop3GetMailHeader(int handle, int number, char* text1, char* text2, char* text3,
                                char* text4) {
    (void)handle, (void)number, (void)text1, (void)text2, (void)text3, (void)text4;
    return -13;
  }
  // Why the last failed call failed, for people (CP932); see
  // NMailGetLastErrorText. Libraries that cannot tell return 0.
  virtual int GetLastErrorText(char* text, int size) {
    if (text != nullptr && size > 0) *text = '\0';
    return 0;
  }
  // The NMailCause of the last failed call (NMailGetLastErrorCause);
  // libraries that cannot tell return 0.
  virtual int GetLastErrorCause() { return 0; }
  // The seconds the POP3 server of connection `handle` wants between two
  // log-ins (NMailPop3GetLoginDelay), also after a refused log-in;
  // libraries that cannot tell return 0.
  virtual int GetPop3LoginDelay(int handle) {
    (void)handle;
    return 0;
  }
  // Makes POP3 calls give up at once (`on`), or wait again; see
  // NMailPop3Interrupt. May be called from any thread. Libraries that cannot
  // do it ignore it.
  virtual void InterruptPop3(bool on) { (void)on; }
};

}  // namespace mirte
