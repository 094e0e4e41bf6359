#include "pop3.h"

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <climits>
#include <cstdio>

#include "nmail.h"
#include "pop3_response.h"
#include "raw_message.h"
#include "reason.h"
#include "spool.h"
#include "text_codec.h"
#include "tls_policy.h"

namespace mirte::mail {

// Authenticate returns the codes of a refusal (pop3_response.h) as they are.
static_assert(Pop3Session::kRefused == NMAIL_ERR_AUTH && Pop3Session::kInUse == NMAIL_ERR_IN_USE);

namespace {

// RETR commands sent ahead of the one being read, when the server pipelines.
constexpr int kPipelineDepth = 16;
// Lines of a listing are read up to this length; the rest is not looked at.
constexpr size_t kListLineMax = 1024;
constexpr const char* kServer = "POP3サーバー";

bool IsOk(const std::string& reply) { return reply.rfind("+OK", 0) == 0; }

bool HasLineBreak(const std::string& s) {
  return s.find_first_of("\r\n", 0) != std::string::npos ||
         s.find('\0') != std::string::npos;
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string Md5Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
  std::string hex;
  char two[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    hex += two;
  }
  return hex;
}

// Reads a number at `*i` after white space, with an optional sign; false
// when there is none or it does not fit an int.
bool ReadNumber(std::string_view line, size_t* i, int* value) {
  while (*i < line.size() && IsSpace(line[*i])) ++*i;
  bool negative = false;
  if (*i < line.size() && (line[*i] == '+' || line[*i] == '-')) {
    negative = line[*i] == '-';
    ++*i;
  }
  long long v = 0;
  auto [end, ec] = std::from_chars(line.data() + *i, line.data() + line.size(), v);
  if (ec != std::errc() || end == line.data() + *i) return false;
  if (negative) v = -v;
  if (v < INT_MIN || v > INT_MAX) return false;
  *i = static_cast<size_t>(end - line.data());
  *value = static_cast<int>(v);
  return true;
}

// One line of a UIDL listing: "number unique-id", the unique-id 1 to 70
// printable characters (RFC 1939 §7); longer ones keep their first 70.
bool ParseUidlLine(std::string_view line, int* number, std::string* id) {
  size_t i = 0;
  if (!ReadNumber(line, &i, number)) return false;
  while (i < line.size() && IsSpace(line[i])) ++i;
  size_t start = i;
  while (i < line.size() && i - start < 70 && line[i] >= '!' && line[i] <= '~') ++i;
  if (i == start) return false;
  id->assign(line.substr(start, i - start));
  return true;
}

// Splits the pieces of a dot-terminated reply into lines (without their
// line ends), each cut to kListLineMax bytes.
class LineSplitter {
 public:
  explicit LineSplitter(std::function<void(std::string_view)> each) : each_(std::move(each)) {}
  void Take(std::string_view bytes) {
    while (!bytes.empty()) {
      size_t lf = bytes.find('\n');
      std::string_view part = bytes.substr(0, lf);
      if (line_.size() < kListLineMax) {
        line_.append(part.substr(0, kListLineMax - line_.size()));
      }
      if (lf == std::string_view::npos) return;
      if (!line_.empty() && line_.back() == '\r') line_.pop_back();
      each_(line_);
      line_.clear();
      bytes.remove_prefix(lf + 1);
    }
  }
  void Finish() {
    if (!line_.empty()) each_(line_);
    line_.clear();
  }

 private:
  std::function<void(std::string_view)> each_;
  std::string line_;
};

}  // namespace

namespace {
std::atomic<bool> g_interrupt{false};
}  // namespace

void Pop3Session::Interrupt(bool on) { g_interrupt = on; }

Pop3Session::Pop3Session(std::unique_ptr<Connection> conn, std::string host, int port)
    : conn_(std::move(conn)), host_(std::move(host)), port_(port) {}

Pop3Session::~Pop3Session() = default;

std::unique_ptr<Pop3Session> Pop3Session::Connect(const std::string& host, int port,
                                                  std::string* reason, int* cause) {
  NetError error;
  std::string detail;
  auto conn = Connection::Open(host, port, IsImplicitTlsPort(port), &error, &detail, &g_interrupt);
  if (!conn) {
    *reason = ConnectionReason(kServer, host, port, error, detail);
    *cause = CauseOf(error, detail);
    return nullptr;
  }
  std::unique_ptr<Pop3Session> s(new Pop3Session(std::move(conn), host, port));
  if (!s->Start()) {
    *reason = s->failure_;
    *cause = s->failure_cause_;
    return nullptr;
  }
  return s;
}

bool Pop3Session::Start() {
  const std::string server = Cp932(kServer);
  const std::string endpoint = Endpoint(host_, port_);
  std::string greeting;
  if (!ReadStatus(&greeting)) {
    if (conn_->error() != NetError::kNone) {
      ConnectionFailure(kProtocolError);
    } else {
      Fail(kProtocolError, Reason("%s %s はPOP3で応答しませんでした: %s",
                                  {server, endpoint, ServerWords(greeting)}));
    }
    return false;
  }
  if (!IsOk(greeting)) {
    // A server turns clients away at the greeting when it has too many, or
    // is going down: for now, unless its response code says otherwise.
    Pop3Refusal refusal{kProtocolError, NMAIL_CAUSE_SERVER_BUSY};
    ClassifyRefusal(greeting, &refusal);
    Fail(kProtocolError, Reason("%s %s が接続を断りました: %s",
                                {server, endpoint, ServerWords(greeting)}),
         refusal.cause);
    return false;
  }
  size_t lt = greeting.find('<');
  size_t gt = lt == std::string::npos ? lt : greeting.find('>', lt);
  if (gt != std::string::npos) apop_challenge_ = greeting.substr(lt, gt - lt + 1);
  ReadCapabilities();
  if (conn_->is_tls()) return true;
  if (!capabilities_.count("STLS")) {
    stls_missing_ = StlsSeenBefore(host_, port_);
    return true;
  }
  RememberStlsSeen(host_, port_);
  std::string reply;
  if (!Command("STLS", &reply)) {
    ConnectionFailure(kProtocolError);
    return false;
  }
  if (!IsOk(reply)) {
    Fail(kProtocolError, Reason("%s %s が暗号化(STLS)を断りました: %s",
                                {server, endpoint, ServerWords(reply)}),
         NMAIL_CAUSE_TLS);
    return false;
  }
  if (!conn_->StartTls()) {
    ConnectionFailure(kProtocolError);
    return false;
  }
  // Capabilities may differ once the channel is protected (RFC 2595).
  ReadCapabilities();
  return true;
}

int Pop3Session::Fail(int code, std::string reason, int cause) {
  failure_ = std::move(reason);
  failure_cause_ = cause >= 0 ? cause : CauseOfResult(code);
  return code;
}

int Pop3Session::ConnectionFailure(int code) {
  if (conn_->error() == NetError::kNone) {
    // The connection is sound: the server answered with something else than
    // POP3.
    return Fail(code, Reason("%s %s の応答が不正です: %s",
                             {Cp932(kServer), Endpoint(host_, port_), ServerWords(not_pop3_)}),
                NMAIL_CAUSE_PROTOCOL);
  }
  return Fail(TimeoutOr(code),
              ConnectionReason(kServer, host_, port_, conn_->error(), conn_->error_text()),
              CauseOf(conn_->error(), conn_->error_text()));
}

int Pop3Session::LogInRefused(const std::string& reply) {
  Pop3Refusal refusal{kRefused, NMAIL_CAUSE_LOGIN_REFUSED};
  ClassifyRefusal(reply, &refusal);
  const std::string server = Cp932(kServer);
  const std::string endpoint = Endpoint(host_, port_);
  const std::string words = ServerWords(reply);
  std::string reason;
  switch (refusal.cause) {
    case NMAIL_CAUSE_IN_USE:
      reason = Reason("%s %s のメールボックスはほかのメールソフトが使用中です: %s",
                      {server, endpoint, words});
      break;
    case NMAIL_CAUSE_LOGIN_DELAY:
      reason = login_delay_ > 0
                   ? Reason("%s %s へのログインが早すぎました(前回から %s 秒以上あける必要があります): %s",
                            {server, endpoint, std::to_string(login_delay_), words})
                   : Reason("%s %s へのログインが早すぎました: %s", {server, endpoint, words});
      break;
    case NMAIL_CAUSE_SERVER_BUSY:
      reason = Reason("%s %s は一時的にログインを受け付けられません: %s", {server, endpoint, words});
      break;
    case NMAIL_CAUSE_SERVER_FAULT:
      reason = Reason("%s %s に障害があり、ログインできません: %s", {server, endpoint, words});
      break;
    default:
      reason = Reason("%s %s がログインを拒否しました: %s", {server, endpoint, words});
      break;
  }
  return Fail(refusal.result, std::move(reason), refusal.cause);
}

bool Pop3Session::ReadStatus(std::string* reply) {
  if (broken_) return false;
  if (!conn_->ReadLine(reply, 8192)) {
    broken_ = true;
    return false;
  }
  if (!IsOk(*reply) && reply->rfind("-ERR", 0) != 0) {
    // Not POP3: the dialogue cannot be trusted any further.
    not_pop3_ = *reply;
    broken_ = true;
    return false;
  }
  return true;
}

bool Pop3Session::Command(const std::string& line, std::string* reply) {
  if (broken_) return false;
  conn_->BeginExchange();
  if (!conn_->Write(line + "\r\n")) {
    broken_ = true;
    return false;
  }
  return ReadStatus(reply);
}

bool Pop3Session::ReadCapabilities() {
  capabilities_.clear();
  login_delay_ = 0;
  login_delay_per_user_ = false;
  std::string reply;
  if (!Command("CAPA", &reply) || !IsOk(reply)) return false;
  std::string list;
  bool truncated;
  if (!conn_->ReadDotTerminated(&list, 65536, &truncated)) {
    broken_ = true;
    return false;
  }
  size_t pos = 0;
  while (pos < list.size()) {
    size_t end = list.find("\r\n", pos);
    std::string line = list.substr(pos, end - pos);
    pos = end == std::string::npos ? list.size() : end + 2;
    std::string word = line.substr(0, line.find(' '));
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (!word.empty()) capabilities_.insert(word);
    if (word == "LOGIN-DELAY") {
      // "LOGIN-DELAY 900", or "LOGIN-DELAY 900 USER" when each user's own
      // delay is told after the log-in (RFC 2449 §6.8).
      size_t at = word.size();
      int seconds = 0;
      if (ReadNumber(line, &at, &seconds) && seconds > 0) {
        login_delay_ = std::min(seconds, kMaxLoginDelay);
      }
      std::string rest = line.substr(std::min(at, line.size()));
      std::transform(rest.begin(), rest.end(), rest.begin(),
                     [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
      login_delay_per_user_ = rest.find("USER") != std::string::npos;
    }
  }
  return true;
}

void Pop3Session::AskForUtf8(const std::string& user, const std::string& password) {
  // Courier replaces every message whose header holds raw 8-bit bytes with
  // a notice unless the client asks for UTF-8 (RFC 6856 §2, before the
  // log-in). The log-in then counts as UTF-8: only ASCII ones are sent so.
  auto ascii = [](const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
  };
  if (!capabilities_.count("UTF8") || !ascii(user) || !ascii(password)) return;
  std::string reply;
  Command("UTF8", &reply);  // a refusal leaves the session as it was
}

int Pop3Session::TimeoutOr(int code) const {
  return conn_->error() == NetError::kTimeout ? kTimeout : code;
}

int Pop3Session::Authenticate(const std::string& user, const std::string& password,
                              int apop) {
  const std::string server = Cp932(kServer);
  const std::string endpoint = Endpoint(host_, port_);
  if (HasLineBreak(user) || HasLineBreak(password)) {
    return Fail(kRefused, Reason("ユーザー名かパスワードに改行が含まれています"));
  }
  // Whoever removed STLS would read the password (USER/PASS) or the APOP
  // digest, which can be guessed back offline, and every message after it.
  if (!conn_->is_tls() && stls_missing_) {
    return Fail(kTlsRequired,
                Reason("%s %s は以前は暗号化(STLS)に対応していましたが、今回は対応していません。"
                       "通信が途中で書き換えられているおそれがあるため、パスワードを送らずに"
                       "ログインを中止しました",
                       {server, endpoint}),
                NMAIL_CAUSE_STLS_MISSING);
  }
  std::string reply;
  AskForUtf8(user, password);
  if (apop != 0) {
    if (apop_challenge_.empty()) {
      return Fail(kNoApopChallenge,
                  Reason("%s %s はAPOPに対応していません", {server, endpoint}));
    }
    if (!Command("APOP " + user + " " + Md5Hex(apop_challenge_ + password), &reply)) {
      return ConnectionFailure(kProtocolError);
    }
  } else {
    if (!Command("USER " + user, &reply)) return ConnectionFailure(kProtocolError);
    if (IsOk(reply) && !Command("PASS " + password, &reply)) {
      return ConnectionFailure(kProtocolError);
    }
  }
  if (!IsOk(reply)) return LogInRefused(reply);
  if (login_delay_per_user_) {
    // This user's own delay is told only now; a server that will not list
    // its capabilities again keeps those it listed.
    auto capabilities = capabilities_;
    int delay = login_delay_;
    if (!ReadCapabilities()) {
      capabilities_ = std::move(capabilities);
      login_delay_ = delay;
    }
  }
  if (!Command("STAT", &reply)) return ConnectionFailure(kProtocolError);
  Pop3Refusal refusal{};
  // A mailbox that cannot be opened for now may be refused only here.
  if (!IsOk(reply) && ClassifyRefusal(reply, &refusal)) return LogInRefused(reply);
  size_t at = 3;
  int count = -1;
  if (!IsOk(reply) || !ReadNumber(reply, &at, &count) || count < 0) {
    return Fail(kProtocolError, Reason("%s %s の応答が不正です(STAT: %s)",
                                       {server, endpoint, ServerWords(reply)}));
  }
  if (count > kMaxMessages) {
    return Fail(kProtocolError,
                Reason("%s %s の応答が不正です: メールが %s 件あるという答えは信じられません",
                       {server, endpoint, std::to_string(count)}));
  }
  count_ = count;
  // The count is believed when the server lists as many messages.
  int listed = count_ > 0 ? ReadUniqueIds() : 0;
  unique_ids_usable_ = listed == count_ && CheckUniqueIds();
  if (listed < 0) listed = CountListed();
  if (broken_) return ConnectionFailure(kProtocolError);
  if (listed >= 0 && listed < count_) {
    int claimed = count_;
    count_ = 0;
    unique_ids_.clear();
    unique_id_bytes_.clear();
    return Fail(kProtocolError,
                Reason("%s %s の応答が不正です: STATでは %s 件、一覧では %s 件です",
                       {server, endpoint, std::to_string(claimed), std::to_string(listed)}));
  }
  failure_.clear();
  return count_;
}

// Reads the UIDL listing, when the server gives one, and returns the number
// of messages it names, or -1. Lines for numbers beyond the count are
// ignored; a number listed twice keeps its last unique-id.
int Pop3Session::ReadUniqueIds() {
  unique_ids_.clear();
  unique_id_bytes_.clear();
  std::string reply;
  if (!Command("UIDL", &reply) || !IsOk(reply)) return -1;
  int listed = 0;
  LineSplitter lines([&](std::string_view line) {
    size_t i = 0;
    int number = 0;
    if (!ReadNumber(line, &i, &number) || number < 1 || number > count_) return;
    ++listed;
    std::string id;
    if (static_cast<int>(unique_ids_.size()) < count_ && ParseUidlLine(line, &number, &id)) {
      unique_ids_.push_back({number, static_cast<uint32_t>(unique_id_bytes_.size()),
                             static_cast<uint32_t>(id.size())});
      unique_id_bytes_ += id;
    }
  });
  if (!conn_->ReadDotTerminated([&](std::string_view bytes) { lines.Take(bytes); })) {
    broken_ = true;
    return -1;
  }
  lines.Finish();
  auto less = [](const auto& a, const auto& b) { return a.number < b.number; };
  auto not_after = [](const auto& a, const auto& b) { return a.number >= b.number; };
  // Servers list in order, each number once: nothing more to do then.
  if (std::adjacent_find(unique_ids_.begin(), unique_ids_.end(), not_after) ==
      unique_ids_.end()) {
    return listed;
  }
  std::stable_sort(unique_ids_.begin(), unique_ids_.end(), less);
  // Of equal numbers the last listed stays.
  std::vector<ListedId> unique;
  unique.reserve(unique_ids_.size());
  for (const ListedId& entry : unique_ids_) {
    if (!unique.empty() && unique.back().number == entry.number) {
      unique.back() = entry;
    } else {
      unique.push_back(entry);
    }
  }
  unique_ids_ = std::move(unique);
  return listed;
}

// Whether the unique-ids read tell the messages apart: every message has
// one, listed once, and no two share one (RFC 1939 §7 promises this; a
// server that breaks it cannot be trusted to tell which message is which).
bool Pop3Session::CheckUniqueIds() const {
  if (static_cast<int>(unique_ids_.size()) != count_) return false;
  std::unordered_set<std::string_view> seen;
  seen.reserve(unique_ids_.size());
  for (size_t i = 0; i < unique_ids_.size(); ++i) {
    if (unique_ids_[i].number != static_cast<int>(i) + 1) return false;
    std::string_view id(unique_id_bytes_.data() + unique_ids_[i].start, unique_ids_[i].size);
    if (!seen.insert(id).second) return false;
  }
  return true;
}

// The number of messages the scan listing (LIST) names, or -1 when the
// server gives none.
int Pop3Session::CountListed() {
  std::string reply;
  if (!Command("LIST", &reply) || !IsOk(reply)) return -1;
  int listed = 0;
  LineSplitter lines([&](std::string_view line) {
    size_t i = 0;
    int number = 0;
    if (ReadNumber(line, &i, &number) && number >= 1 && number <= count_) ++listed;
  });
  if (!conn_->ReadDotTerminated([&](std::string_view bytes) { lines.Take(bytes); })) {
    broken_ = true;
    return -1;
  }
  lines.Finish();
  return listed;
}

bool Pop3Session::Send(const Request& request) {
  std::string line = (request.whole ? "RETR " : "TOP ") + std::to_string(request.number) +
                     (request.whole ? "\r\n" : " 0\r\n");
  if (!conn_->Write(line)) {
    broken_ = true;
    return false;
  }
  in_flight_.push_back(request);
  return true;
}

void Pop3Session::PlanFetches(std::vector<Request> plan) {
  plan_.assign(plan.begin(), plan.end());
  planned_ = true;
}

void Pop3Session::TopUpPipeline(int after) {
  if (!capabilities_.count("PIPELINING")) return;
  std::string batch;
  auto add = [&](const Request& r) {
    batch += (r.whole ? "RETR " : "TOP ") + std::to_string(r.number) + (r.whole ? "\r\n" : " 0\r\n");
    in_flight_.push_back(r);
  };
  if (planned_) {
    while (static_cast<int>(in_flight_.size()) < kPipelineDepth && !plan_.empty()) {
      add(plan_.front());
      plan_.pop_front();
    }
  } else {
    next_to_send_ = std::max(next_to_send_, after + 1);
    while (static_cast<int>(in_flight_.size()) < kPipelineDepth && next_to_send_ <= count_) {
      add({next_to_send_++, true});
    }
  }
  if (!batch.empty() && !conn_->Write(batch)) broken_ = true;
}

bool Pop3Session::BringToFront(const Request& request) {
  std::string status;
  bool ok = false;
  while (!in_flight_.empty() && !(in_flight_.front() == request)) {
    if (!ReadFetchReply(nullptr, &ok, &status)) return false;
  }
  if (!in_flight_.empty()) return true;
  // Not asked for ahead: what the plan held before it is skipped.
  while (!plan_.empty() && !(plan_.front() == request)) plan_.pop_front();
  if (!plan_.empty()) {
    plan_.pop_front();
  } else if (request.whole) {
    next_to_send_ = request.number + 1;
  }
  return Send(request);
}

bool Pop3Session::ReadFetchReply(Spool* raw, bool* ok, std::string* status) {
  in_flight_.pop_front();
  // Each reply has a deadline of its own, whenever its command was sent.
  conn_->BeginExchange();
  if (!ReadStatus(status)) return false;
  *ok = IsOk(*status);
  if (!*ok) return true;
  uint64_t octets = 0;
  if (AnnouncedOctets(*status, &octets)) conn_->ExpectReplySize(octets);
  bool read;
  if (raw == nullptr) {
    read = conn_->ReadDotTerminated([](std::string_view) {});
  } else {
    RawMessageWriter writer(raw, kMaxMessageBytes, RawMessageWriter::Contents::kRead);
    read = conn_->ReadDotTerminated([&](std::string_view bytes) { writer.Write(bytes); });
    writer.Finish();
  }
  if (!read) broken_ = true;
  return read;
}

int Pop3Session::FetchSize(int number) {
  if (number == current_number_ && current_ok_ && current_whole_) {
    return static_cast<int>(std::min<size_t>(current_.body_length, INT_MAX));
  }
  return ReadCurrent(number, false, nullptr);
}

int Pop3Session::FetchHeader(int number) {
  bool parts_unseen = false;
  int result = ReadCurrent(number, true, &parts_unseen);
  return result < 0 ? -1 : parts_unseen ? 1 : 0;
}

int Pop3Session::ReadCurrent(int number, bool header_only, bool* parts_unseen) {
  current_number_ = 0;
  current_ok_ = false;
  current_whole_ = false;
  current_ = FetchedMessage();
  auto broke_off = [&] {
    ConnectionFailure(-1);
    return -1;
  };
  if (broken_) return broke_off();
  if (number < 1 || number > count_) {
    return Fail(-1, Reason("メール %s 番はありません", {std::to_string(number)}));
  }
  const Request request{number, !header_only};
  if (!BringToFront(request)) return broke_off();
  TopUpPipeline(number);
  Spool& raw = spool_;
  raw.Clear();
  std::string status;
  bool ok = false;
  if (broken_ || !ReadFetchReply(&raw, &ok, &status)) return broke_off();
  if (!ok) {
    // A message it listed: the server's fault, of the kind its code says.
    Pop3Refusal refusal{-1, NMAIL_CAUSE_SERVER_FAULT};
    ClassifyRefusal(status, &refusal);
    return Fail(-1, Reason("%s %s がメール %s 番を渡しませんでした: %s",
                           {Cp932(kServer), Endpoint(host_, port_), std::to_string(number),
                            ServerWords(status)}),
                refusal.cause);
  }
  if (raw.failed()) {
    return Fail(-1, Reason("受信したメールを一時ファイルに保存できません(%s)",
                           {ServerWords(raw.error())}),
                NMAIL_CAUSE_LOCAL);
  }
  if (header_only) {
    ParseHeader(raw, &current_, parts_unseen);
  } else {
    ParseMessage(raw, &current_);
  }
  current_number_ = number;
  current_ok_ = true;
  current_whole_ = !header_only;
  failure_.clear();
  return static_cast<int>(std::min<size_t>(current_.body_length, INT_MAX));
}

const FetchedMessage* Pop3Session::Current(int number) const {
  return number == current_number_ && current_ok_ && current_whole_ ? &current_ : nullptr;
}

const FetchedMessage* Pop3Session::CurrentHeader(int number) const {
  return number == current_number_ && current_ok_ ? &current_ : nullptr;
}

std::string Pop3Session::UniqueId(int number) const {
  auto it = std::lower_bound(unique_ids_.begin(), unique_ids_.end(), number,
                             [](const auto& entry, int n) { return entry.number < n; });
  return it != unique_ids_.end() && it->number == number
             ? unique_id_bytes_.substr(it->start, it->size)
             : std::string();
}

std::string Pop3Session::Identity(int number) const {
  std::string id = UniqueId(number);
  if (!id.empty()) return id;
  const FetchedMessage* m = CurrentHeader(number);
  if (m == nullptr) return std::string();
  return m->message_id.empty() ? m->date : m->message_id;
}

void Pop3Session::Quit() {
  if (broken_) return;
  // RSET undoes whatever the server noted during the session (Dovecot's
  // \Seen flags among it); nothing waits for the replies.
  conn_->BeginExchange();
  conn_->Write("RSET\r\nQUIT\r\n");
  broken_ = true;
}

}  // namespace mirte::mail
