#include "mail_common.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace mirte {

namespace {
int SendResult(int library_result) {
  return (library_result == 1 || library_result == 0) ? 0 : library_result;
}
std::string UpToZero(const char* area, size_t size) {
  return std::string(area, ::strnlen(area, size));
}

// The four text areas of a fetch. They are large for the stack of a UI
// thread: one heap block. Not zero-filled: the library ends each text with
// a zero, an area it leaves alone reads as empty, and none reads past its
// last byte.
struct TextAreas {
  static constexpr size_t kSize = CMailCommon::kTextAreaSize;
  std::unique_ptr<char[]> block{new char[4 * kSize]};
  char* area[4];
  TextAreas() {
    for (int i = 0; i < 4; ++i) {
      area[i] = block.get() + i * kSize;
      area[i][0] = '\0';
      area[i][kSize - 1] = '\0';
    }
  }
  void CopyTo(std::string& out1, std::string& out2, std::string& out3, std::string& out4) const {
    out1 = UpToZero(area[0], kSize);
    out2 = UpToZero(area[1], kSize);
    out3 = UpToZero(area[2], kSize);
    out4 = UpToZero(area[3], kSize);
  }
};
}  // namespace

int CMailCommon::Failed(int result) {
  char text[1024];
  int n = m_library.GetLastErrorText(text, sizeof text);
  m_strLastError.assign(text, n > 0 ? static_cast<size_t>(n) : 0);
  m_nLastCause = m_library.GetLastErrorCause();
  return result;
}

int CMailCommon::InitializeWinSock() {
  int result = m_library.InitializeWinSock();
  return result < 0 ? Failed(result) : result;
}

int CMailCommon::EndWinSock() { return m_library.EndWinSock(); }

int CMailCommon::Pop3ConnectPortNo(const std::string& host, int port) {
  m_nPop3Handle =
      static_cast<uint32_t>(m_library.Pop3ConnectPortNo(host.c_str(), port));
  return m_nPop3Handle == 0xFFFFFFFF ? Failed(-1) : 0;
}

int CMailCommon::Pop3Connect(const std::string& host) {
  m_nPop3Handle = static_cast<uint32_t>(m_library.Pop3Connect(host.c_str()));
  return m_nPop3Handle == 0xFFFFFFFF ? Failed(-1) : 0;
}

int CMailCommon::Pop3Close() {
  return m_library.Pop3Close(static_cast<int>(m_nPop3Handle)) == 1 ? 0 : -1;
}

int CMailCommon::Pop3Authenticate(const std::string& user,
                                  const std::string& password, int apop) {
  int result = m_library.Pop3Authenticate(static_cast<int>(m_nPop3Handle),
                                          user.c_str(), password.c_str(), apop);
  return result < 0 ? Failed(result) : result;
}

int CMailCommon::Pop3Authenticate(const std::string& user,
                                  const std::string& password) {
  return Pop3Authenticate(user, password, 1);
}

int CMailCommon::Pop3GetMail(int number, std::string& out1, std::string& out2,
                             std::string& out3, std::string& out4) {
  TextAreas texts;
  char* const* area = texts.area;
  int result = 0;
  m_nBodyLength = 0;
  const int handle = static_cast<int>(m_nPop3Handle);
  int size = m_library.Pop3GetMailSize(handle, number);
  if (size < 0) {
    result = -1;
    // What the library still knows of the message without its body (its
    // identity, from the list read at log-in) tells the cycle which record
    // is this message's.
    m_library.Pop3GetMail(handle, number, area[0], area[1], area[2], area[3], nullptr, 0, 0);
  } else {
    // The library is told the area's size: it never writes beyond it.
    const size_t area_size = std::min<size_t>(size_t(size), kBodyAreaMax) + 1;
    // Not zero-filled: the library ends what it writes with a zero.
    std::unique_ptr<char[]> body(new char[area_size]);
    body[0] = '\0';
    body[area_size - 1] = '\0';
    if (m_library.Pop3GetMail(handle, number, area[0], area[1], area[2], area[3], body.get(),
                              static_cast<int>(area_size), 0) < 0) {
      result = -1;
    } else {
      // A body larger than the area is measured by the size query alone.
      m_nBodyLength = size_t(size) < area_size
                          ? static_cast<int32_t>(::strnlen(body.get(), area_size))
                          : static_cast<int32_t>(size);
    }
  }
  texts.CopyTo(out1, out2, out3, out4);
  return result < 0 ? Failed(result) : result;
}

int CMailCommon::Pop3GetUniqueId(int number, std::string& uid) {
  char area[kTextAreaSize];
  int n = m_library.Pop3GetUniqueId(static_cast<int>(m_nPop3Handle), number, area, sizeof area);
  if (n <= 0) {
    uid.clear();
    return -1;
  }
  uid.assign(area, static_cast<size_t>(n));
  return 0;
}

int CMailCommon::Pop3PlanFetches(const std::vector<int>& numbers, const std::vector<int>& whole) {
  if (numbers.size() != whole.size()) return -1;
  int result = m_library.Pop3PlanFetches(static_cast<int>(m_nPop3Handle), numbers.data(),
                                         whole.data(), static_cast<int>(numbers.size()));
  return result < 0 ? Failed(-1) : 0;
}

int CMailCommon::Pop3GetMailHeader(int number, std::string& out1, std::string& out2,
                                   std::string& out3, std::string& out4) {
  TextAreas texts;
  char* const* area = texts.area;
  int result = m_library.Pop3GetMailHeader(static_cast<int>(m_nPop3Handle), number, area[0],
                                           area[1], area[2], area[3]);
  texts.CopyTo(out1, out2, out3, out4);
  if (result < 0) return Failed(-1);
  return result > 0 ? 1 : 0;
}

int CMailCommon::SmtpSendMailPortNo(const std::string& server,
                                    const std::string& subject,
                                    const std::string& body,
                                    const std::string& from,
                                    const std::string& to, int port,
                                    const std::string& in_reply_to) {
  int result =
      in_reply_to.empty()
          ? SendResult(m_library.SmtpSendMailPortNo(server.c_str(), to.c_str(), 0, 0,
                                                    from.c_str(), subject.c_str(),
                                                    body.c_str(), 0, 0, 0, port))
          : SendResult(m_library.SmtpSendReplyPortNo(server.c_str(), to.c_str(), 0, 0,
                                                     from.c_str(), subject.c_str(),
                                                     body.c_str(), 0, 0, 0, port,
                                                     in_reply_to.c_str()));
  return result != 0 ? Failed(result) : result;
}

int CMailCommon::SmtpSendMail(const std::string& server,
                              const std::string& subject,
                              const std::string& body, const std::string& from,
                              const std::string& to) {
  int result = SendResult(m_library.SmtpSendMail(server.c_str(), to.c_str(), 0, 0,
                                                 from.c_str(), subject.c_str(),
                                                 body.c_str(), 0, 0, 0));
  return result != 0 ? Failed(result) : result;
}

}  // namespace mirte
