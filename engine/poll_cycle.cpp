#include "poll_cycle.h"

#include <algorithm>
#include <chrono>
#include <unordered_set>
#include <utility>

#include "address.h"
#include "loop_protection.h"
#include "nmail.h"
#include "record_flag_writer.h"
#include "system_error_text.h"
#include "text_codec.h"

namespace mirte {

namespace {

// How long a cycle waits for another copy of the program to finish its
// own in the same folder before it lets this tick pass.
constexpr std::chrono::seconds kCycleLockWait{5};

// At most this many addresses answered are named in the outcome.
constexpr size_t kAnsweredNamed = 5;

// The value of the line "Name: value" of the fourth text of a fetch.
std::string FieldOf(const std::string& text4, const std::string& name) {
  std::string prefix = name + ": ";
  size_t pos = 0;
  while (pos < text4.size()) {
    size_t end = text4.find("\r\n", pos);
    if (end == std::string::npos) end = text4.size();
    if (text4.compare(pos, prefix.size(), prefix) == 0) {
      return text4.substr(pos + prefix.size(), end - pos - prefix.size());
    }
    pos = end + 2;
  }
  return std::string();
}

std::string LibraryReason(MailLibrary& library) {
  char text[2048];
  return library.GetLastErrorText(text, sizeof text) > 0 ? std::string(text) : std::string();
}

// A reason on one line of the log.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

}  // namespace

PollCycle::PollCycle(CPenwickDoc& doc, MailLibrary& library, UiPort& ui, CycleOutcome& out,
                     std::optional<bool> answer_existing)
    : doc_(doc),
      library_(library),
      ui_(ui),
      out_(out),
      answer_existing_(answer_existing),
      mail_(library) {}

PollCycle::~PollCycle() {
  log_.reset();
  if (library_ready_) {
    mail_.Pop3Close();
    mail_.EndWinSock();
  }
  lock_.reset();
}

bool PollCycle::StoppedMidway() { return out_.stopped = ui_.StopRequested(); }

void PollCycle::NoteLibraryFailure(int code) {
  out_.reason = LibraryReason(library_);
  out_.cause = library_.GetLastErrorCause();
  out_.library_code = code;
}

void PollCycle::NoteFetchFailure() {
  ++out_.fetch_failures;
  if (out_.fetch_reason.empty()) out_.fetch_reason = mail_.LastErrorText();
}

int PollCycle::Open() {
  // One cycle at a time in a folder, whichever copy of the program runs it:
  // two would answer the same new message twice.
  bool busy = false;
  int lock_error = 0;
  lock_ = FolderLock::Acquire(FolderLockKind::kCycle, kCycleLockWait, &busy, &lock_error);
  if (!lock_) {
    if (busy) {
      out_.reason = Cp932("ほかのミルテがこのフォルダーで受信中です。");
      return kCycleBusy;
    }
    out_.reason = CannotSaveText(kLockFileName, lock_error);
    return kCycleRecordsFailed;
  }
  // The settings as the user last saved them, wherever that was done.
  doc_.RefreshSettings();
  std::string records_reason;
  const CPenwickDoc::RecordsState records = doc_.RefreshRecords(&records_reason);
  if (records == CPenwickDoc::RecordsState::kUnreadable) {
    out_.reason = records_reason +
                  Cp932("。返信はしません。このファイルを別の場所へ移すと、次の受信は初回として"
                        "扱われます。");
    return kCycleRecordsFailed;
  }
  first_run_ = records == CPenwickDoc::RecordsState::kNoFile;
  own_address_ = doc_.GetMailAddress();
  keyword_ = doc_.GetKeyword();

  int init = mail_.InitializeWinSock();
  if (init < 0) {
    NoteLibraryFailure(init);
    mail_.EndWinSock();
    return kCycleInitFailed;
  }
  library_ready_ = true;
  // A stop asked while a POP3 call waited cuts the call short (see
  // MailLibrary::InterruptPop3): the call's failure is then no fault of the
  // server's, and nothing has been saved or sent yet.
  if (mail_.Pop3ConnectPortNo(doc_.GetPop3Server(), doc_.GetPop3Port()) < 0) {
    if (StoppedMidway()) return kCycleStopped;
    NoteLibraryFailure(NMAIL_ERR_CONNECT);
    return kCycleConnectFailed;
  }
  count_ = mail_.Pop3Authenticate(doc_.GetUserName(), doc_.GetPassword(), doc_.GetApop());
  if (count_ < 0) {
    if (StoppedMidway()) return kCycleStopped;
    NoteLibraryFailure(count_);
    if (count_ == NMAIL_ERR_IN_USE && out_.cause == NMAIL_CAUSE_LOGIN_DELAY) {
      out_.retry_after_seconds = library_.GetPop3LoginDelay(static_cast<int>(mail_.m_nPop3Handle));
    }
    if (count_ == NMAIL_ERR_TIMEOUT) return kCycleTimeout;
    // An answer that makes no sense (a message count nobody could hold) is
    // the server's fault, not a refused log-in.
    if (count_ == NMAIL_ERR_PROTOCOL) {
      return out_.cause == NMAIL_CAUSE_PROTOCOL ? kCycleServerFault : kCycleConnectFailed;
    }
    return kCycleLogInFailed;
  }
  n_ = static_cast<size_t>(count_);
  // Messages already in the mailbox at a first run are answered only when
  // the person says so: otherwise pointing the program at an old mailbox
  // would answer years of mail.
  if (first_run_ && n_ > 0 && !answer_existing_.has_value()) {
    out_.existing = n_;
    return kAskFirst;
  }
  if (!first_run_ || n_ == 0) answer_existing_ = true;
  stamp_ = LogTimeStamp(ui_.CurrentTime());
  return count_;
}

void PollCycle::Recognise() {
  plan_.assign(n_, Recognised());
  if (first_run_ || n_ == 0) return;  // every message is new
  std::vector<std::string> unique_ids(n_);
  for (size_t i = 0; i < n_; ++i) {
    // Without a unique-id for every message, none can be trusted to tell
    // the messages apart: each is fetched whole.
    if (mail_.Pop3GetUniqueId(static_cast<int>(i + 1), unique_ids[i]) < 0) return;
  }
  plan_ = RecogniseByUniqueId(doc_, unique_ids);
}

PollCycle::Entry PollCycle::OldRecord(size_t j) const {
  return Entry{doc_.m_aFrom[j], doc_.m_aMailTag[j], doc_.m_aBodyLength[j], doc_.m_aFlags[j]};
}

bool PollCycle::PassesConditions(bool subject_matches, uint32_t length) const {
  bool keyword = doc_.GetKeywordCheck() != 0;
  bool empty_body = doc_.GetEmptyBodyCheck() != 0;
  if (keyword && empty_body) return subject_matches && length <= 2;
  if (keyword) return subject_matches;
  if (empty_body) return length < 2;
  return true;
}

void PollCycle::NoteFacts(size_t i, const std::string& subject, const std::string& from,
                          const std::string& text4) {
  Facts& f = facts_[i];
  f.subject_matches = subject == keyword_;
  const std::string id = FieldOf(text4, "Message-ID");
  f.message_id_start = static_cast<uint32_t>(message_ids_.size());
  f.message_id_size = static_cast<uint32_t>(id.size());
  message_ids_ += id;
  f.id_known = true;
  f.must_not_answer = mail::MustNotAnswer(text4, from, own_address_);
}

std::string_view PollCycle::MessageId(size_t i) const {
  return std::string_view(message_ids_).substr(facts_[i].message_id_start,
                                               facts_[i].message_id_size);
}

int PollCycle::Fetch() {
  // Every message is compared with the records as they stood before this
  // cycle, wherever they were: when messages are deleted from the server
  // the others move up, and a record must move with its message. A message
  // whose fetch failed is known by its identity alone.
  const size_t old_count = doc_.m_aFrom.size();
  previous_ = std::make_unique<Index>(old_count, [this](size_t j) {
    return TextPair(doc_.m_aMailTag[j], doc_.m_aFrom[j]);
  });
  previous_by_tag_ = std::make_unique<Index>(old_count, [this](size_t j) {
    return TextPair(doc_.m_aMailTag[j], std::string_view());
  });
  for (size_t j = 0; j < old_count; ++j) {
    previous_->Add(j);
    if (!doc_.m_aMailTag[j].empty()) previous_by_tag_->Add(j);
  }
  fresh_.assign(n_, Entry());
  facts_.assign(n_, Facts());
  seen_now_ = std::make_unique<Index>(n_, [this](size_t i) {
    return TextPair(fresh_[i].tag, fresh_[i].from);
  });

  std::vector<size_t> wanted;
  std::vector<int> numbers, whole;
  for (size_t i = 0; i < n_; ++i) {
    if (plan_[i].kind == FetchKind::kNothing) {
      fresh_[i] = OldRecord(plan_[i].record);
      continue;
    }
    wanted.push_back(i);
    numbers.push_back(static_cast<int>(i + 1));
    whole.push_back(plan_[i].kind == FetchKind::kWhole ? 1 : 0);
  }
  // Told which messages come, the library asks for them ahead; without
  // being told it asks for every message whole, in order.
  if (wanted.size() < n_ || !std::all_of(whole.begin(), whole.end(), [](int w) { return w; })) {
    mail_.Pop3PlanFetches(numbers, whole);
  }
  size_t total = wanted.size();
  size_t done = 0;
  for (size_t i : wanted) {
    if (ui_.StopRequested()) {
      out_.stopped = true;
      return kCycleStopped;
    }
    ui_.ReportProgress(UiPort::CycleStage::kFetching, done++, total);
    int result = plan_[i].kind == FetchKind::kHeader ? FetchHeader(i, &confirm_) : FetchWhole(i);
    if (result < 0) return result;
  }
  if (!confirm_.empty()) {
    total += confirm_.size();
    numbers.clear();
    for (size_t i : confirm_) numbers.push_back(static_cast<int>(i + 1));
    mail_.Pop3PlanFetches(numbers, std::vector<int>(numbers.size(), 1));
    for (size_t i : confirm_) {
      if (ui_.StopRequested()) {
        out_.stopped = true;
        return kCycleStopped;
      }
      ui_.ReportProgress(UiPort::CycleStage::kFetching, done++, total);
      int result = FetchWhole(i);
      if (result < 0) return result;
    }
  }
  ui_.ReportProgress(UiPort::CycleStage::kFetching, total, total);
  return 0;
}

int PollCycle::FetchHeader(size_t i, std::vector<size_t>* to_confirm) {
  const Entry known = OldRecord(plan_[i].record);
  fresh_[i] = known;
  std::string subject, tag, from, text4;
  int result = mail_.Pop3GetMailHeader(static_cast<int>(i + 1), subject, tag, from, text4);
  if (result < 0) {
    if (StoppedMidway()) return kCycleStopped;
    // Unknown this time: it keeps its own record, and is no reply candidate
    // until a cycle has read it.
    facts_[i].failed = true;
    NoteFetchFailure();
    return 0;
  }
  NoteFacts(i, subject, from, text4);
  // The header decides unless only the whole message can tell: a sender
  // that is not the one recorded (a server's stand-in, or read otherwise
  // now), or parts that may mark it as a machine's when the header would
  // have it answered.
  const Facts& f = facts_[i];
  const bool would_answer = !f.must_not_answer &&
                            PassesConditions(f.subject_matches, known.body_length) &&
                            mail::IsSafeAddress(known.from);
  if (from != known.from || (result == 1 && would_answer)) to_confirm->push_back(i);
  return 0;
}

int PollCycle::FetchWhole(size_t i) {
  std::string subject, tag, from, text4;
  if (mail_.Pop3GetMail(static_cast<int>(i + 1), subject, tag, from, text4) < 0) {
    if (StoppedMidway()) return kCycleStopped;
    // Unknown this time (the connection may have broken off): the message
    // keeps its own record, so that no answered message is forgotten, and
    // is no reply candidate until a cycle has read it.
    facts_[i].failed = true;
    NoteFetchFailure();
    if (tag.empty()) {
      // Without its identity the message cannot be told from the others:
      // rewriting the records now could lose one that was answered.
      NoteLibraryFailure(NMAIL_ERR_NO_MESSAGE);
      return kCycleConnectFailed;
    }
    size_t old = previous_by_tag_->Find(TextPair(tag, std::string_view()));
    fresh_[i] = old != kNotFound ? OldRecord(old) : Entry{std::string(), tag, 0, kFlagRecorded};
    return 0;
  }
  NoteFacts(i, subject, from, text4);
  const uint32_t length = static_cast<uint32_t>(mail_.m_nBodyLength);
  const TextPair key(tag, from);
  const size_t twin = seen_now_->Find(key);
  const size_t old = previous_->Find(key);
  const size_t placeholder = previous_by_tag_->Find(TextPair(tag, std::string_view()));
  if (twin != kNotFound) {
    // The same message twice: its twin carries the reply; this copy is
    // marked as if answered so that it never gets a second one.
    fresh_[i] = fresh_[twin];
    fresh_[i].flags = kFlagRecorded | kFlagReplied;
  } else if (old != kNotFound) {
    fresh_[i] = OldRecord(old);
  } else if (placeholder != kNotFound && doc_.m_aFrom[placeholder].empty()) {
    // Recorded by its identity alone while its fetch failed: the record
    // is this message's, flags and all.
    fresh_[i] = OldRecord(placeholder);
    fresh_[i].from = from;
    fresh_[i].body_length = length;
  } else if (!*answer_existing_) {
    fresh_[i] = {from, tag, length, kFlagRecorded | kFlagReplied};
    ++out_.recorded_without_reply;
  } else {
    fresh_[i] = {from, tag, length, kFlagRecorded};
  }
  // The record holds the same texts as `key`, and stays where it is. A
  // message known by its header was read whole to confirm it: its record
  // is in no index of this cycle's.
  if (twin == kNotFound && plan_[i].kind == FetchKind::kWhole) seen_now_->Add(i);
  return 0;
}

int PollCycle::Record() {
  doc_.SetRecordArraySize(n_);
  for (size_t i = 0; i < n_; ++i) {
    doc_.m_aFrom[i] = std::move(fresh_[i].from);
    doc_.m_aMailTag[i] = std::move(fresh_[i].tag);
    doc_.m_aBodyLength[i] = fresh_[i].body_length;
    doc_.m_aFlags[i] = fresh_[i].flags;
  }
  fresh_.clear();
  previous_.reset();
  previous_by_tag_.reset();
  seen_now_.reset();
  doc_.SetRecordCount(count_);
  doc_.SetSettingsMode(0);
  std::string reason;
  if (!doc_.SaveRecords(&reason)) {
    out_.reason = reason + Cp932("。返信はしません。");
    return kCycleRecordsFailed;
  }
  return 0;
}

void PollCycle::ReadMessageIdsOfAnswered() {
  // Copies of one message have the same sender: only answered messages
  // from the senders of the replies due can be copies of them.
  std::unordered_set<std::string_view> senders;
  for (size_t i : due_) {
    if (!MessageId(i).empty()) senders.insert(doc_.m_aFrom[i]);
  }
  if (senders.empty()) return;
  std::vector<int> numbers;
  for (size_t i = 0; i < n_; ++i) {
    if (plan_[i].kind == FetchKind::kNothing && senders.count(doc_.m_aFrom[i])) {
      numbers.push_back(static_cast<int>(i + 1));
    }
  }
  if (numbers.empty()) return;
  mail_.Pop3PlanFetches(numbers, std::vector<int>(numbers.size(), 0));
  std::unordered_set<std::string_view> unsure;
  for (int number : numbers) {
    const size_t i = static_cast<size_t>(number - 1);
    std::string subject, tag, from, text4;
    if (ui_.StopRequested() || mail_.Pop3GetMailHeader(number, subject, tag, from, text4) < 0) {
      if (!ui_.StopRequested()) NoteFetchFailure();
      unsure.insert(doc_.m_aFrom[i]);
      continue;
    }
    NoteFacts(i, subject, from, text4);
  }
  if (unsure.empty()) return;
  // An answered message that could not be read may be a copy: its sender's
  // replies wait for a cycle that can tell.
  std::erase_if(due_, [&](size_t i) {
    return !MessageId(i).empty() && unsure.count(doc_.m_aFrom[i]) != 0;
  });
}

int PollCycle::Decide() {
  for (size_t i = 0; i < n_; ++i) {
    const Facts& f = facts_[i];
    if (doc_.m_aFlags[i] & kFlagReplied) continue;
    if (f.failed || !f.id_known || f.must_not_answer || !mail::IsSafeAddress(doc_.m_aFrom[i])) {
      continue;
    }
    if (!PassesConditions(f.subject_matches, doc_.m_aBodyLength[i])) continue;
    due_.push_back(i);
  }
  ReadMessageIdsOfAnswered();
  if (ui_.StopRequested()) {
    out_.stopped = true;
    return kCycleStopped;
  }
  // Copies of one message (the same Message-ID from the same sender,
  // delivered twice) are answered once. Each copy links to the next one of
  // the same message.
  first_copy_ = std::make_unique<Index>(n_, [this](size_t i) {
    return TextPair(MessageId(i), doc_.m_aFrom[i]);
  });
  next_copy_.assign(n_, kNotFound);
  for (size_t i = 0; i < n_; ++i) {
    if (facts_[i].failed || !facts_[i].id_known || MessageId(i).empty()) continue;
    size_t first = first_copy_->Add(i);
    if (first != i) {
      next_copy_[i] = next_copy_[first];
      next_copy_[first] = i;
    }
  }
  return 0;
}

std::vector<size_t> PollCycle::CopiesOf(size_t i) const {
  std::vector<size_t> same;
  if (facts_[i].failed || !facts_[i].id_known || MessageId(i).empty()) return same;
  for (size_t j = first_copy_->Find(TextPair(MessageId(i), doc_.m_aFrom[i])); j != kNotFound;
       j = next_copy_[j]) {
    same.push_back(j);
  }
  return same;
}

void PollCycle::Log(const std::string& text) { log_->Append(text + stamp_); }

void PollCycle::LogReason(const std::string& reason) {
  if (!reason.empty()) Log(Cp932("理由: ") + OneLine(reason));
}

int PollCycle::Reply() {
  RecordFlagWriter marks;
  int mark_error = 0;
  if (!due_.empty() && !marks.Open(kRecordsFileName, doc_.RecordsFile(), &mark_error)) {
    out_.reason = CannotSaveText(kRecordsFileName, mark_error) + Cp932("。返信はしません。");
    return kCycleRecordsFailed;
  }
  // Marks message i and its copies as answered, each on the disk.
  auto mark_replied = [&](size_t i, const std::vector<size_t>& same) {
    for (size_t j : same) {
      if (j != i) doc_.m_aFlags[j] |= kFlagReplied;
    }
    doc_.m_aFlags[i] |= kFlagReplied;
    if (!marks.Mark(i, doc_.m_aFlags[i], &mark_error)) return false;
    for (size_t j : same) {
      if (j != i && !marks.Mark(j, doc_.m_aFlags[j], &mark_error)) return false;
    }
    return true;
  };

  // Lines go in as they come, to a log held open for the cycle: once
  // written, a line survives a crash of the program. Its failures wait in
  // messages_ for the end of the cycle.
  log_ = std::make_unique<ActivityLogAppender>(kLogFileName, messages_);
  int result = count_;
  const std::string server = doc_.GetSmtpServer();
  const std::string reply_subject = doc_.GetReplySubject();
  const std::string reply_body = doc_.GetReplyBody();
  // Refusals that may concern the one recipient alone (a policy), waiting
  // for the server to accept another recipient: then they are that
  // recipient's, and are marked so that it is not tried again.
  std::vector<size_t> refused_by_policy;
  bool accepted_one = false;
  for (size_t k = 0; k < due_.size(); ++k) {
    const size_t i = due_[k];
    if (ui_.StopRequested()) {
      out_.stopped = true;
      break;
    }
    ui_.ReportProgress(UiPort::CycleStage::kReplying, k, due_.size());
    const std::vector<size_t> same = CopiesOf(i);
    bool answered_as_copy = false;
    for (size_t j : same) answered_as_copy |= j != i && (doc_.m_aFlags[j] & kFlagReplied);
    if (answered_as_copy) {
      if (!mark_replied(i, {})) break;
      continue;
    }
    const std::string& to = doc_.m_aFrom[i];
    int sent = mail_.SmtpSendMailPortNo(server, reply_subject, reply_body, own_address_, to,
                                        doc_.GetSmtpPort(), std::string(MessageId(i)));
    const std::string who = own_address_ + to + ")";
    if (sent == 0 || sent == NMAIL_ERR_UNCONFIRMED) {
      // Marked before anything else happens: whatever comes between a
      // reply and its mark may send it again.
      bool marked = mark_replied(i, same);
      accepted_one = true;
      ++out_.replies_sent;
      if (out_.answered_to.size() < kAnsweredNamed) out_.answered_to.push_back(to);
      Log(Cp932("送信アドレス(") + who);
      // The data went out whole but the server's answer never came: a
      // second copy would be worse than none (RFC 1047).
      if (sent == NMAIL_ERR_UNCONFIRMED) {
        ++out_.unconfirmed;
        LogReason(mail_.LastErrorText());
      }
      if (!marked) break;
      continue;
    }
    Log(Cp932("送信失敗(") + who);
    LogReason(mail_.LastErrorText());
    if (sent == NMAIL_ERR_RECIPIENT) {
      // This recipient will never take the reply: noted once, never tried
      // again.
      ++out_.refused_recipients;
      if (!mark_replied(i, same)) break;
      continue;
    }
    if (sent == NMAIL_ERR_RECIPIENT_POLICY) {
      refused_by_policy.push_back(i);
      out_.reason = mail_.LastErrorText();
      out_.cause = mail_.LastErrorCause();
      out_.library_code = sent;
      continue;
    }
    out_.reason = mail_.LastErrorText();
    out_.cause = mail_.LastErrorCause();
    out_.library_code = sent;
    out_.reason_logged = true;
    result = kCycleSendFailed;
    break;
  }
  if (mark_error != 0) {
    out_.reason = CannotSaveText(kRecordsFileName, mark_error) +
                  Cp932("。返信済みの印を保存できないため、返信を止めました。");
    return kCycleRecordsFailed;
  }
  if (!refused_by_policy.empty()) {
    if (accepted_one) {
      for (size_t i : refused_by_policy) {
        ++out_.refused_recipients;
        if (!mark_replied(i, CopiesOf(i))) {
          out_.reason = CannotSaveText(kRecordsFileName, mark_error) +
                        Cp932("。返信済みの印を保存できないため、返信を止めました。");
          return kCycleRecordsFailed;
        }
      }
      if (result == kCycleSendFailed) return result;
      out_.reason.clear();
      out_.cause = 0;
      out_.library_code = 0;
    } else if (result >= 0 && !out_.stopped) {
      // Every recipient tried was refused alike: the refusal is the
      // server's or ours, not theirs. Nothing is marked.
      out_.reason_logged = true;
      return kCycleSendFailed;
    }
  }
  if (!out_.stopped && result >= 0) {
    ui_.ReportProgress(UiPort::CycleStage::kReplying, due_.size(), due_.size());
  }
  return result;
}

int PollCycle::Close(int result) {
  if (log_) log_->Close();
  std::string reason;
  doc_.SetSettingsMode(0);
  if (!doc_.SaveRecords(&reason) && result >= 0) {
    out_.reason = reason;
    result = kCycleRecordsFailed;
  }
  return result;
}

}  // namespace mirte
