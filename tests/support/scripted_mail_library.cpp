#include "scripted_mail_library.h"

#include <algorithm>
#include <cstring>

namespace mirte::testing {

namespace {
void Fill(char* area, const std::string& text) {
  size_t n = std::min<size_t>(text.size(), 8191);
  std::memcpy(area, text.data(), n);
  area[n] = '\0';
}
}  // namespace

int ScriptedMailLibrary::InitializeWinSock() {
  calls.push_back("Init");
  return init_result;
}

int ScriptedMailLibrary::EndWinSock() {
  calls.push_back("End");
  return 0;
}

int ScriptedMailLibrary::Pop3Connect(const char* host) {
  calls.push_back(std::string("Connect ") + host);
  return connect_result;
}

int ScriptedMailLibrary::Pop3ConnectPortNo(const char* host, int port) {
  calls.push_back(std::string("Connect ") + host + ":" + std::to_string(port));
  return connect_result;
}

int ScriptedMailLibrary::Pop3Authenticate(int handle, const char* user,
                                          const char* password, int apop) {
  calls.push_back("Auth " + std::to_string(handle) + " " + user + " " +
                  password + " " + std::to_string(apop));
  return auth_result == kMailboxSize ? static_cast<int>(mailbox.size())
                                     : auth_result;
}

int ScriptedMailLibrary::Pop3Close(int handle) {
  calls.push_back("Close " + std::to_string(handle));
  return close_result;
}

int ScriptedMailLibrary::Pop3GetMailSize(int, int number) {
  if (number < 1 || number > static_cast<int>(mailbox.size())) return -1;
  const ScriptedMessage& m = mailbox[number - 1];
  return m.size_fails ? -1 : static_cast<int>(m.body.size());
}

int ScriptedMailLibrary::Pop3GetMail(int, int number, char* text1,
                                     char* text2, char* text3, char* text4,
                                     char* body, int body_size, int) {
  calls.push_back("GetMail " + std::to_string(number));
  last_body_size = body_size;
  if (number < 1 || number > static_cast<int>(mailbox.size())) return -1;
  const ScriptedMessage& m = mailbox[number - 1];
  Fill(text1, m.subject);
  Fill(text2, m.tag);
  Fill(text3, m.from);
  Fill(text4, m.text4);
  if (m.fetch_fails || body == nullptr) return -1;
  size_t n = body_size > 0 ? std::min(m.body.size(), size_t(body_size) - 1) : m.body.size();
  std::memcpy(body, m.body.data(), n);
  body[n] = '\0';
  return 0;
}

int ScriptedMailLibrary::Pop3GetUniqueId(int, int number, char* uid, int size) {
  if (!unique_ids || number < 1 || number > static_cast<int>(mailbox.size())) return -13;
  const std::string& tag = mailbox[number - 1].tag;
  if (tag.empty() || size <= static_cast<int>(tag.size())) return -13;
  std::memcpy(uid, tag.c_str(), tag.size() + 1);
  return static_cast<int>(tag.size());
}

int ScriptedMailLibrary::Pop3GetMailHeader(int, int number, char* text1, char* text2,
                                           char* text3, char* text4) {
  calls.push_back("GetMailHeader " + std::to_string(number));
  if (number < 1 || number > static_cast<int>(mailbox.size())) return -13;
  const ScriptedMessage& m = mailbox[number - 1];
  Fill(text2, m.tag);
  if (m.header_fails) return -13;
  Fill(text1, m.subject);
  Fill(text3, m.from);
  Fill(text4, m.text4);
  return m.parts_unseen ? 1 : 0;
}

int ScriptedMailLibrary::SmtpSendMail(const char* server, const char* to, int,
                                      int, const char* from,
                                      const char* subject, const char* body,
                                      int, int, int) {
  return SmtpSendMailPortNo(server, to, 0, 0, from, subject, body, 0, 0, 0, 25);
}

int ScriptedMailLibrary::SmtpSendMailPortNo(const char* server, const char* to,
                                            int, int, const char* from,
                                            const char* subject,
                                            const char* body, int, int, int,
                                            int port) {
  calls.push_back(std::string("Send ") + to);
  int result = 1;
  if (!send_results.empty()) {
    result = send_results.front();
    send_results.pop_front();
  }
  if (result == 1 || result == 0) sent.push_back({server, to, from, subject, body, port, std::string()});
  return result;
}

int ScriptedMailLibrary::SmtpSendReplyPortNo(const char* server, const char* to, int, int,
                                             const char* from, const char* subject,
                                             const char* body, int, int, int, int port,
                                             const char* in_reply_to) {
  size_t before = sent.size();
  int result = SmtpSendMailPortNo(server, to, 0, 0, from, subject, body, 0, 0, 0, port);
  if (sent.size() > before) sent.back().in_reply_to = in_reply_to ? in_reply_to : "";
  return result;
}

int ScriptedMailLibrary::GetLastErrorText(char* text, int size) {
  if (text == nullptr || size <= 0) return 0;
  size_t n = std::min(last_error.size(), static_cast<size_t>(size - 1));
  std::memcpy(text, last_error.data(), n);
  text[n] = '\0';
  return static_cast<int>(n);
}

}  // namespace mirte::testing
