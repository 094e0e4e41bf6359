/*
 * Implements MailLibrary by handing each call straight to the matching NMail function, with the
 * same arguments in the same order and that function's int result returned as is. No state is kept
 * in this class: connection handles, the last error's text and cause, and the interrupt setting
 * are held by the library, so the order of calls the caller makes is exactly what reaches the
 * library. The only value changed on the way is InterruptPop3's bool, which becomes 1 or 0.
 */
#include "nmail_library.h"

#include "nmail.h"

namespace mirte {

// Both WinSock calls return the library's code unchanged; nothing here records whether set-up
// succeeded.
int NMailLibrary::InitializeWinSock() { return NMailInitializeWinSock(); }
int NMailLibrary::EndWinSock() { return NMailEndWinSock(); }
// Pop3Connect leaves the port to the library, while Pop3ConnectPortNo passes the one given.
int NMailLibrary::Pop3Connect(const char* host) { return NMailPop3Connect(host); }
int NMailLibrary::Pop3ConnectPortNo(const char* host, int port) {
  return NMailPop3ConnectPortNo(host, port);
}
// apop goes through as an int, so any nonzero value the caller gives reaches the library
// unchanged.
int NMailLibrary::Pop3Authenticate(int handle, const char* user,
                                   const char* password, int apop) {
  return NMailPop3Authenticate(handle, user, password, apop);
}
int NMailLibrary::Pop3Close(int handle) { return NMailPop3Close(handle); }
int NMailLibrary::Pop3GetMailSize(int handle, int number) {
  return NMailPop3GetMailSize(handle, number);
}
// Only body comes with a size here; text1 to text4 carry none, so how much they must hold is left
// to the caller and the library.
int NMailLibrary::Pop3GetMail(int handle, int number, char* text1, char* text2,
                              char* text3, char* text4, char* body, int body_size,
                              int zero9) {
  return NMailPop3GetMail(handle, number, text1, text2, text3, text4, body,
                          body_size, zero9);
}
// zero3, zero4, zero8, zero9 and zero10 are forwarded untouched, in the same positions, by all
// three Smtp methods.
int NMailLibrary::SmtpSendMail(const char* server, const char* to, int zero3,
                               int zero4, const char* from, const char* subject,
                               const char* body, int zero8, int zero9,
                               int zero10) {
  return NMailSmtpSendMail(server, to, zero3, zero4, from, subject, body, zero8,
                           zero9, zero10);
}
int NMailLibrary::SmtpSendMailPortNo(const char* server, const char* to,
                                     int zero3, int zero4, const char* from,
                                     const char* subject, const char* body,
                                     int zero8, int zero9, int zero10, int port) {
  return NMailSmtpSendMailPortNo(server, to, zero3, zero4, from, subject, body,
                                 zero8, zero9, zero10, port);
}

// The same arguments as SmtpSendMailPortNo, with in_reply_to passed last, after the port.
int NMailLibrary::SmtpSendReplyPortNo(const char* server, const char* to, int zero3,
                                      int zero4, const char* from, const char* subject,
                                      const char* body, int zero8, int zero9, int zero10,
                                      int port, const char* in_reply_to) {
  return NMailSmtpSendReplyPortNo(server, to, zero3, zero4, from, subject, body, zero8, zero9,
                                  zero10, port, in_reply_to);
}

// PollCycle reads a positive result as text present in the buffer, and any other result as no
// reason known.
int NMailLibrary::GetLastErrorText(char* text, int size) {
  return NMailGetLastErrorText(text, size);
}

// The library takes an int, so true becomes 1 and false 0.
void NMailLibrary::InterruptPop3(bool on) { NMailPop3Interrupt(on ? 1 : 0); }

int NMailLibrary::Pop3GetUniqueId(int handle, int number, char* uid, int size) {
  return NMailPop3GetUniqueId(handle, number, uid, size);
}

int NMailLibrary::Pop3PlanFetches(int handle, const int* numbers, const int* whole, int count) {
  return NMailPop3PlanFetches(handle, numbers, whole, count);
}

int NMailLibrary::Pop3GetMailHeader(int handle, int number, char* text1, char* text2,
                                    char* text3, char* text4) {
  return NMailPop3GetMailHeader(handle, number, text1, text2, text3, text4);
}

// Like GetLastErrorText it takes no handle; PollCycle reads both right after the call that failed.
int NMailLibrary::GetLastErrorCause() { return NMailGetLastErrorCause(); }

// PollCycle asks for this only after a log-in failed with NMAIL_ERR_IN_USE and cause
// NMAIL_CAUSE_LOGIN_DELAY, and keeps the result as retry_after_seconds.
int NMailLibrary::GetPop3LoginDelay(int handle) { return NMailPop3GetLoginDelay(handle); }

}  // namespace mirte
