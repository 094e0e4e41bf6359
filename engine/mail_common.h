// CMailCommon: the program's only road to the mail servers. It keeps the
// POP3 connection value, turns the library's results into the program's
// convention, and receives the texts of a fetched message. One object lives
// for one poll-and-reply cycle.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mail_library.h"

namespace mirte {

class CMailCommon {
 public:
  // Size of each of the four text areas of a fetch, terminating zero
  // included.
  static constexpr size_t kTextAreaSize = 8192;
  // At most this much of a body is received: the cycle needs its length
  // only, which the size query gives exactly.
  static constexpr size_t kBodyAreaMax = 64u << 10;

  // `library` must outlive the object.
  explicit CMailCommon(MailLibrary& library) : m_library(library) {}
  virtual ~CMailCommon() = default;

  // The library's value unchanged; negative means failure.
  virtual int InitializeWinSock();
  virtual int EndWinSock();
  // -1 when the connect failed, else 0.
  virtual int Pop3ConnectPortNo(const std::string& host, int port);
  virtual int Pop3Connect(const std::string& host);
  // 0 when the library closed the connection (returned 1), else -1.
  virtual int Pop3Close();
  // The message count, or the library's negative code unchanged.
  virtual int Pop3Authenticate(const std::string& user,
                               const std::string& password, int apop);
  virtual int Pop3Authenticate(const std::string& user,
                               const std::string& password);
  // Fetches message `number` (from 1): the subject, the identifying text,
  // the sender's address and the fourth text into the outputs, whatever the
  // result, and the body length into m_nBodyLength (0 after a failure):
  // the bytes before the first zero byte of the body; for a body larger
  // than kBodyAreaMax, the size the library told (its bodies hold no zero
  // byte). The body area is at most kBodyAreaMax + 1 bytes, whatever the
  // message's size. 0 on success, -1 on any failure.
  virtual int Pop3GetMail(int number, std::string& out1, std::string& out2,
                          std::string& out3, std::string& out4);
  // The server's unique-id of message `number` into `uid`: 0, or -1 when
  // the server listed none that tells the messages apart.
  virtual int Pop3GetUniqueId(int number, std::string& uid);
  // The messages to be fetched next, in order: `numbers[i]` whole when
  // `whole[i]` is not 0, else its header alone. 0, or -1.
  virtual int Pop3PlanFetches(const std::vector<int>& numbers, const std::vector<int>& whole);
  // Fetches the header of message `number` alone: the four texts as
  // Pop3GetMail gives them, whatever the result. 0; 1 when only the whole
  // message can tell for sure; -1 on any failure.
  virtual int Pop3GetMailHeader(int number, std::string& out1, std::string& out2,
                                std::string& out3, std::string& out4);
  // 0 when the library returned 1 or 0, else the library's value.
  // `in_reply_to`, when not empty, is the Message-ID of the message
  // answered, which the reply then refers to.
  virtual int SmtpSendMailPortNo(const std::string& server,
                                 const std::string& subject,
                                 const std::string& body,
                                 const std::string& from,
                                 const std::string& to, int port,
                                 const std::string& in_reply_to = std::string());
  virtual int SmtpSendMail(const std::string& server,
                           const std::string& subject, const std::string& body,
                           const std::string& from, const std::string& to);

  // Why the last call above that failed did so (CP932, from the library),
  // kept until another call fails; empty when the library cannot tell.
  // Pop3Close and EndWinSock leave it as it is.
  std::string LastErrorText() const { return m_strLastError; }
  // Its NMailCause, kept the same way; 0 when the library cannot tell.
  int LastErrorCause() const { return m_nLastCause; }

  uint32_t m_nPop3Handle = 0xFFFFFFFF;
  int32_t m_nBodyLength = 0;

 private:
  // Keeps the library's reason after a failed call; returns `result`.
  int Failed(int result);

  MailLibrary& m_library;
  std::string m_strLastError;
  int m_nLastCause = 0;
};

}  // namespace mirte
