// The library's initialisation and POP3 functions.
#include <openssl/ssl.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "library_state.h"
#include "message.h"
#include "nmail.h"
#include "reason.h"
#include "text_codec.h"

namespace mirte::mail {

namespace {
// FillArea writes at most this many bytes plus a terminating NUL, so every text area a caller
// passes must hold at least 8192 bytes.
constexpr size_t kTextMax = 8191;

// Copies the prefix that Cp932Prefix cuts to at most kTextMax bytes, then terminates it with NUL.
// A null area means the caller does not want this text, and nothing is written.
void FillArea(char* area, std::string_view text) {
  if (area == nullptr) return;
  std::string_view cut = Cp932Prefix(text, kTextMax);
  std::memcpy(area, cut.data(), cut.size());
  area[cut.size()] = '\0';
}

// The pointer is owned by the sessions map. It stays valid only while that entry exists and the
// caller holds the state mutex.
Pop3Session* Find(LibraryState& s, int handle) {
  auto it = s.sessions.find(handle);
  return it == s.sessions.end() ? nullptr : it->second.get();
}

std::string NoConnection() { return Reason("POP3サーバーへの接続がありません"); }

// The four texts of message `number`, fetched whole or its header alone.
void FillTexts(const Pop3Session& session, int number, const FetchedMessage& m, char* subject,
               char* identity, char* from, char* header) {
  FillArea(subject, m.subject);
  // Identity gives the UIDL unique-id when one was listed. Otherwise it gives the Message-ID, or
  // the Date when the Message-ID is empty.
  FillArea(identity, session.Identity(number));
  FillArea(from, m.from);
  // A Message-ID longer than a header line may be (RFC 5322 §2.1.1) is
  // none, so that the verdict always fits.
  const std::string& id = m.message_id.size() <= 998 ? m.message_id : std::string();
  // An oversized Message-ID is sent as an empty one, so the header area still gets the
  // "Message-ID: " line.
  std::string fourth = "Message-ID: " + id + "\r\n";
  // The Automatic line is added only when the message carries a value for it.
  if (!m.automatic.empty()) fourth += "Automatic: " + m.automatic + "\r\n";
  FillArea(header, fourth);
}
}  // namespace

// Clears the credentials that NMailPop3Authenticate stored and that SMTP sessions reuse for AUTH.
void LibraryState::ForgetLogin() {
  // Overwrite before release: the password should not linger in freed memory.
  std::fill(password.begin(), password.end(), '\0');
  password.clear();
  user.clear();
  has_login = false;
}

// Sends QUIT only when a session is kept; calling this with none just leaves the pointer empty.
void LibraryState::CloseSmtp() {
  if (smtp) smtp->Quit();
  smtp.reset();
}

// All entry points share this one state, and each locks its mutex before touching it.
LibraryState& State() {
  static LibraryState state;
  return state;
}

}  // namespace mirte::mail

using mirte::mail::State;

// Initialisation is counted. Each successful call raises init_count, and NMailEndWinSock undoes
// one call.
int NMailInitializeWinSock() {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  // The trusted certificates are loaded at the first TLS connection.
  if (OPENSSL_init_ssl(0, nullptr) != 1) {
    return s.Fail(NMAIL_ERR_NOT_INITIALISED,
                  mirte::mail::Reason("暗号化通信(OpenSSL)を準備できません"));
  }
  mirte::mail::InitMessageParsing();
  ++s.init_count;
  return s.Succeed(0);
}

int NMailEndWinSock() {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  // The count never drops below zero, so an unmatched end call still takes the teardown branch.
  if (s.init_count > 0) --s.init_count;
  if (s.init_count == 0) {
    for (auto& [handle, session] : s.sessions) session->Quit();
    s.sessions.clear();
    // Forgetting the sized message stops a later GetMail with body_size 0 from trusting a size
    // measured on a closed session.
    s.sized_handle = -1;
    s.CloseSmtp();
    s.ForgetLogin();
    mirte::mail::ReleaseTls();
  }
  return s.Succeed(0);
}

int NMailPop3Connect(const char* host) { return NMailPop3ConnectPortNo(host, 110); }

int NMailPop3ConnectPortNo(const char* host, int port) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  if (s.init_count == 0) {
    return s.Fail(NMAIL_ERR_CONNECT, mirte::mail::Reason("メールライブラリが初期化されていません"),
                  NMAIL_CAUSE_LOCAL);
  }
  if (host == nullptr || *host == '\0') {
    return s.Fail(NMAIL_ERR_CONNECT, mirte::mail::Reason("POP3サーバーが設定されていません"),
                  NMAIL_CAUSE_NOT_SET_UP);
  }
  std::string reason;
  int cause = NMAIL_CAUSE_NONE;
  // Connect reads the greeting and, when the server offers STLS, switches to TLS before returning.
  auto session = mirte::mail::Pop3Session::Connect(host, port, &reason, &cause);
  if (!session) return s.Fail(NMAIL_ERR_CONNECT, reason, cause);
  // Handles come from a running counter, so a closed handle is not handed out again at once.
  int handle = s.next_handle++;
  if (s.next_handle < 0) s.next_handle = 0;
  s.sessions[handle] = std::move(session);
  return s.Succeed(handle);
}

int NMailPop3Authenticate(int handle, const char* user, const char* password,
                          int apop) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  auto* session = mirte::mail::Find(s, handle);
  if (session == nullptr) return s.Fail(NMAIL_ERR_BAD_HANDLE, mirte::mail::NoConnection());
  if (user == nullptr || password == nullptr) {
    return s.Fail(NMAIL_ERR_AUTH, mirte::mail::Reason("ユーザー名かパスワードがありません"),
                  NMAIL_CAUSE_NOT_SET_UP);
  }
  // On success the result is the message count from STAT. On failure it is a negative code, which
  // is returned as the error itself.
  int count = session->Authenticate(user, password, apop);
  if (count < 0) return s.Fail(count, session->failure(), session->failure_cause());
  // Credentials are kept only after a successful log-in, for SMTP AUTH to use later.
  s.user = user;
  s.password = password;
  s.has_login = true;
  return s.Succeed(count);
}

int NMailPop3Close(int handle) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  auto it = s.sessions.find(handle);
  if (it == s.sessions.end()) return s.Fail(NMAIL_ERR_BAD_HANDLE, mirte::mail::NoConnection());
  it->second->Quit();
  s.sessions.erase(it);
  // The size marker is tied to the handle, so it must not outlive the session.
  if (s.sized_handle == handle) s.sized_handle = -1;
  return s.Succeed(NMAIL_SUCCESS);
}

int NMailPop3GetMailSize(int handle, int number) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  auto* session = mirte::mail::Find(s, handle);
  if (session == nullptr) return s.Fail(NMAIL_ERR_BAD_HANDLE, mirte::mail::NoConnection());
  // FetchSize fetches the whole message, or reuses it when already held, and returns its body
  // length capped at INT_MAX.
  int size = session->FetchSize(number);
  // This marker is what lets NMailPop3GetMail accept body_size 0 for this handle and number.
  s.sized_handle = size < 0 ? -1 : handle;
  s.sized_number = number;
  return size < 0 ? s.Fail(NMAIL_ERR_NO_MESSAGE, session->failure(), session->failure_cause())
                  : s.Succeed(size);
}

int NMailPop3GetMail(int handle, int number, char* subject, char* identity,
                     char* from, char* header, char* body, int body_size, int) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  auto* session = mirte::mail::Find(s, handle);
  if (session == nullptr) return s.Fail(NMAIL_ERR_BAD_HANDLE, mirte::mail::NoConnection());
  const auto* m = session->Current(number);
  // With no fetched message and no body area, only the identity is filled, and the return skips
  // Fail.
  if (m == nullptr && body == nullptr) {
    // Not fetched (its size query failed): the unique-id, when the server
    // listed one, still tells which message this is. The reason of the
    // failed query stays.
    mirte::mail::FillArea(identity, session->UniqueId(number));
    return NMAIL_ERR_NO_MESSAGE;
  }
  // The message counts as sized only if it is held whole and the last size query was for this
  // handle and number.
  bool sized = m != nullptr && s.sized_handle == handle && s.sized_number == number;
  // A body_size of 0 means "as large as the size query said". Without that query, the area's size
  // is unknown.
  if (body_size < 0 || (body != nullptr && body_size == 0 && !sized)) {
    // The size of the body area is not known: writing could overflow it.
    return s.Fail(NMAIL_ERR_NO_MESSAGE,
                  mirte::mail::Reason("メール %s 番の本文の大きさが分かりません(先に大きさを問い合わせてください)",
                                      {std::to_string(number)}));
  }
  // Reaching here with no message means a body area of known positive size was given, so the
  // message is fetched now.
  if (m == nullptr) {
    if (session->FetchSize(number) < 0) {
      return s.Fail(NMAIL_ERR_NO_MESSAGE, session->failure(), session->failure_cause());
    }
    m = session->Current(number);
  }
  mirte::mail::FillTexts(*session, number, *m, subject, identity, from, header);
  if (body != nullptr) {
    // Example: a size query returned 500 and body_size is 0, so the area is 501 bytes, leaving
    // room for the NUL.
    size_t area = body_size > 0 ? static_cast<size_t>(body_size)
                                : std::min<size_t>(m->body_length, INT_MAX) + 1;
    mirte::mail::CopyBody(*m, body, area);
  }
  return s.Succeed(0);
}

int NMailPop3GetUniqueId(int handle, int number, char* uid, int size) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  auto* session = mirte::mail::Find(s, handle);
  if (session == nullptr) return s.Fail(NMAIL_ERR_BAD_HANDLE, mirte::mail::NoConnection());
  // This is refused when UIDL did not give every message exactly one distinct id in order.
  if (!session->unique_ids_usable()) {
    return s.Fail(NMAIL_ERR_NO_MESSAGE,
                  mirte::mail::Reason("POP3サーバーの一覧(UIDL)ではメールを区別できません"));
  }
  std::string id = session->UniqueId(number);
  if (id.empty()) {
    return s.Fail(NMAIL_ERR_NO_MESSAGE,
                  mirte::mail::Reason("メール %s 番はありません", {std::to_string(number)}));
  }
  // The area must hold the id plus its NUL: a 70-byte id needs size 71 or more.
  if (uid == nullptr || size <= static_cast<int>(id.size())) {
    return s.Fail(NMAIL_ERR_NO_MESSAGE, mirte::mail::Reason("一意IDを書く場所が足りません"));
  }
  std::memcpy(uid, id.data(), id.size());
  uid[id.size()] = '\0';
  return s.Succeed(static_cast<int>(id.size()));
}

int NMailPop3PlanFetches(int handle, const int* numbers, const int* whole, int count) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  auto* session = mirte::mail::Find(s, handle);
  if (session == nullptr) return s.Fail(NMAIL_ERR_BAD_HANDLE, mirte::mail::NoConnection());
  std::vector<mirte::mail::Pop3Session::Request> plan;
  // With bad arguments the plan is empty, yet it still counts as a plan. After that, the pipeline
  // sends nothing ahead.
  if (count > 0 && numbers != nullptr && whole != nullptr) {
    plan.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) plan.push_back({numbers[i], whole[i] != 0});
  }
  session->PlanFetches(std::move(plan));
  return s.Succeed(0);
}

int NMailPop3GetMailHeader(int handle, int number, char* subject, char* identity, char* from,
                           char* header) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  auto* session = mirte::mail::Find(s, handle);
  if (session == nullptr) return s.Fail(NMAIL_ERR_BAD_HANDLE, mirte::mail::NoConnection());
  // The result is 0, or 1 when parts of the message were left unseen, or negative on failure.
  int result = session->FetchHeader(number);
  // A message asked for whole afterwards is fetched again.
  if (s.sized_handle == handle) s.sized_handle = -1;
  if (result < 0) {
    mirte::mail::FillArea(identity, session->UniqueId(number));
    return s.Fail(NMAIL_ERR_NO_MESSAGE, session->failure(), session->failure_cause());
  }
  // After a successful header fetch, CurrentHeader is non-null for this number.
  mirte::mail::FillTexts(*session, number, *session->CurrentHeader(number), subject, identity, from,
                         header);
  return s.Succeed(result);
}

// This takes no lock, so another thread can raise the flag while a blocking call holds the mutex.
void NMailPop3Interrupt(int on) { mirte::mail::Pop3Session::Interrupt(on != 0); }

int NMailPop3GetLoginDelay(int handle) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  auto* session = mirte::mail::Find(s, handle);
  // An unknown handle gives 0. Otherwise this is the LOGIN-DELAY seconds the server announced,
  // capped at kMaxLoginDelay.
  return session == nullptr ? 0 : session->login_delay();
}

int NMailGetLastErrorText(char* text, int size) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  if (text == nullptr || size <= 0) return 0;
  // The text is cut to size - 1 bytes so the NUL fits. The return value is the number of bytes
  // copied.
  std::string_view cut = mirte::Cp932Prefix(s.last_error, static_cast<size_t>(size - 1));
  std::memcpy(text, cut.data(), cut.size());
  text[cut.size()] = '\0';
  return static_cast<int>(cut.size());
}

int NMailGetLastErrorCause() {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  // This is the cause recorded by the last Fail. It is kept even when a later call returns early
  // without calling Fail.
  return s.last_cause;
}
