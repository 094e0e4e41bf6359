#include "poll_and_reply.h"

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "activity_log.h"
#include "address.h"
#include "folder_lock.h"
#include "loop_protection.h"
#include "mail_common.h"
#include "nmail.h"
#include "record_flag_writer.h"
#include "system_error_text.h"
#include "text_pair_index.h"
#include "text_codec.h"

namespace mirte {

namespace {

// How long a cycle waits for another copy of the program to finish its
// own in the same folder before it lets this tick pass.
constexpr std::chrono::seconds kCycleLockWait{5};

// Shows the busy cursor for as long as it lives.
class WaitCursor {
 public:
  explicit WaitCursor(UiPort& ui) : ui_(ui) { ui_.BeginWaitCursor(); }
  ~WaitCursor() { ui_.EndWaitCursor(); }

 private:
  UiPort& ui_;
};

// Closes the POP3 connection and the library when the cycle ends, on
// every path.
class OpenMailbox {
 public:
  explicit OpenMailbox(CMailCommon& mail) : mail_(mail) {}
  ~OpenMailbox() {
    mail_.Pop3Close();
    mail_.EndWinSock();
  }

 private:
  CMailCommon& mail_;
};

struct Record {
  std::string from;
  std::string tag;
  uint32_t body_length = 0;
  uint8_t flags = 0;
};

// What the cycle keeps of each fetched message while it runs.
struct Fetched {
  bool subject_matches = false;  // the subject equals the keyword
  // Where its Message-ID lies among the cycle's (message_ids).
  uint32_t message_id_start = 0;
  uint32_t message_id_size = 0;
  bool must_not_answer = false;
  bool failed = false;  // the fetch failed: only its identity may be known
};

bool PassesConditions(const CPenwickDoc& doc, bool subject_matches, uint32_t length) {
  bool keyword = doc.GetKeywordCheck() != 0;
  bool empty_body = doc.GetEmptyBodyCheck() != 0;
  if (keyword && empty_body) return subject_matches && length <= 2;
  if (keyword) return subject_matches;
  if (empty_body) return length < 2;
  return true;
}

// A refusal that concerns this one recipient, not the server or the
// settings: the cycle notes it and goes on with the next candidate. (An
// unsafe recipient never reaches the library; a refused address from it is
// the user's own, which concerns every reply.)
bool RecipientRefused(int send_result) { return send_result == NMAIL_ERR_RECIPIENT; }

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

}  // namespace

int PollAndReply(CPenwickDoc& doc, MailLibrary& library, UiPort& ui, CycleOutcome* outcome) {
  CycleOutcome ignored;
  CycleOutcome& out = outcome ? *outcome : ignored;
  out = CycleOutcome();
  auto finish = [&out](int result) { return out.result = result; };
  WaitCursor wait(ui);

  // One cycle at a time in a folder, whichever copy of the program runs it:
  // two would answer the same new message twice.
  bool busy = false;
  int lock_error = 0;
  auto lock = FolderLock::Acquire(FolderLockKind::kCycle, kCycleLockWait, &busy, &lock_error);
  if (!lock) {
    if (busy) {
      out.reason = Cp932("ほかのミルテがこのフォルダーで受信中です。");
      return finish(kCycleBusy);
    }
    out.reason = CannotSaveText(kLockFileName, lock_error);
    return finish(kCycleRecordsFailed);
  }
  // The records as the file holds them: another copy may have answered
  // since this one last looked. A file that cannot be read in full must not
  // be taken for "nothing answered yet".
  std::string records_reason;
  const CPenwickDoc::RecordsState records = doc.RefreshRecords(&records_reason);
  if (records == CPenwickDoc::RecordsState::kUnreadable) {
    out.reason = records_reason +
                 Cp932("。返信はしません。このファイルを別の場所へ移すと、次の受信は初回として"
                       "扱われます。");
    return finish(kCycleRecordsFailed);
  }
  const bool first_run = records == CPenwickDoc::RecordsState::kNoFile;

  CMailCommon mail(library);
  int init = mail.InitializeWinSock();
  if (init < 0) {
    out.reason = LibraryReason(library);
    out.cause = library.GetLastErrorCause();
    out.library_code = init;
    mail.EndWinSock();
    return finish(kCycleInitFailed);
  }
  OpenMailbox opened(mail);
  // A stop asked while a POP3 call waited cuts the call short (see
  // MailLibrary::InterruptPop3): the call's failure is then no fault of the
  // server's, and nothing has been saved or sent yet.
  auto stopped_midway = [&ui, &out] { return out.stopped = ui.StopRequested(); };
  if (mail.Pop3ConnectPortNo(doc.GetPop3Server(), doc.GetPop3Port()) < 0) {
    if (stopped_midway()) return finish(kCycleStopped);
    out.reason = LibraryReason(library);
    out.cause = library.GetLastErrorCause();
    out.library_code = NMAIL_ERR_CONNECT;
    return finish(kCycleConnectFailed);
  }
  int count = mail.Pop3Authenticate(doc.GetUserName(), doc.GetPassword(), doc.GetApop());
  if (count < 0) {
    if (stopped_midway()) return finish(kCycleStopped);
    out.reason = LibraryReason(library);
    out.cause = library.GetLastErrorCause();
    out.library_code = count;
    if (count == NMAIL_ERR_IN_USE && out.cause == NMAIL_CAUSE_LOGIN_DELAY) {
      out.retry_after_seconds = library.GetPop3LoginDelay(static_cast<int>(mail.m_nPop3Handle));
    }
    return finish(count == -4 ? kCycleTimeout : kCycleLogInFailed);
  }
  const std::string stamp = LogTimeStamp(ui.CurrentTime());
  const std::string own_address = doc.GetMailAddress();
  const size_t n = static_cast<size_t>(count);
  // Messages already in the mailbox at a first run are answered only when
  // the person says so: otherwise pointing the program at an old mailbox
  // would answer years of mail.
  const bool answer_existing = !first_run || n == 0 || ui.ConfirmAnswerExisting(n);

  // Every message is compared with the records as they stood before this
  // cycle, wherever they were: when messages are deleted from the server
  // the others move up, and a record must move with its message. A message
  // whose fetch failed is known by its identity alone.
  const size_t old_count = doc.m_aFrom.size();
  TextPairIndex previous(old_count, [&doc](size_t j) {  // identity and sender
    return TextPair(doc.m_aMailTag[j], doc.m_aFrom[j]);
  });
  TextPairIndex previous_by_tag(old_count, [&doc](size_t j) {
    return TextPair(doc.m_aMailTag[j], std::string_view());
  });
  for (size_t j = 0; j < old_count; ++j) {
    previous.Add(j);
    if (!doc.m_aMailTag[j].empty()) previous_by_tag.Add(j);
  }
  auto previous_record = [&doc](size_t j) {
    return Record{doc.m_aFrom[j], doc.m_aMailTag[j], doc.m_aBodyLength[j], doc.m_aFlags[j]};
  };
  const std::string keyword = doc.GetKeyword();

  std::vector<Record> fresh(n);
  std::vector<Fetched> fetched(n);
  // The messages' Message-IDs, end to end (Fetched tells where each lies).
  std::string message_ids;
  auto message_id = [&](size_t i) {
    return std::string_view(message_ids).substr(fetched[i].message_id_start,
                                                fetched[i].message_id_size);
  };
  TextPairIndex seen_now(n, [&fresh](size_t i) {  // identity and sender, this cycle
    return TextPair(fresh[i].tag, fresh[i].from);
  });
  for (size_t i = 0; i < n; ++i) {
    if (ui.StopRequested()) {
      out.stopped = true;
      return finish(kCycleStopped);
    }
    ui.ReportProgress(UiPort::CycleStage::kFetching, i, n);
    std::string subject, tag, from, text4;
    if (mail.Pop3GetMail(static_cast<int>(i + 1), subject, tag, from, text4) < 0) {
      if (stopped_midway()) return finish(kCycleStopped);
      // Unknown this time (the connection may have broken off): the message
      // keeps its own record, so that no answered message is forgotten, and
      // is no reply candidate until a cycle has read it.
      fetched[i].failed = true;
      if (tag.empty()) {
        // Without its identity the message cannot be told from the others:
        // rewriting the records now could lose one that was answered.
        out.reason = LibraryReason(library);
    out.cause = library.GetLastErrorCause();
        out.library_code = NMAIL_ERR_NO_MESSAGE;
        return finish(kCycleConnectFailed);
      }
      size_t old = previous_by_tag.Find(TextPair(tag, std::string_view()));
      fresh[i] = old != kNotFound ? previous_record(old)
                                  : Record{std::string(), tag, 0, kFlagRecorded};
      continue;
    }
    fetched[i].subject_matches = subject == keyword;
    const std::string id = FieldOf(text4, "Message-ID");
    fetched[i].message_id_start = static_cast<uint32_t>(message_ids.size());
    fetched[i].message_id_size = static_cast<uint32_t>(id.size());
    message_ids += id;
    fetched[i].must_not_answer = mail::MustNotAnswer(text4, from, own_address);
    const TextPair key(tag, from);
    const size_t twin = seen_now.Find(key);
    const size_t old = previous.Find(key);
    const size_t placeholder = previous_by_tag.Find(TextPair(tag, std::string_view()));
    if (twin != kNotFound) {
      // The same message twice: its twin carries the reply; this copy is
      // marked as if answered so that it never gets a second one.
      fresh[i] = fresh[twin];
      fresh[i].flags = kFlagRecorded | kFlagReplied;
    } else if (old != kNotFound) {
      fresh[i] = previous_record(old);
    } else if (placeholder != kNotFound && doc.m_aFrom[placeholder].empty()) {
      // Recorded by its identity alone while its fetch failed: the record
      // is this message's, flags and all.
      fresh[i] = previous_record(placeholder);
      fresh[i].from = from;
      fresh[i].body_length = static_cast<uint32_t>(mail.m_nBodyLength);
    } else if (!answer_existing) {
      fresh[i] = {from, tag, static_cast<uint32_t>(mail.m_nBodyLength),
                  kFlagRecorded | kFlagReplied};
      ++out.recorded_without_reply;
    } else {
      fresh[i] = {from, tag, static_cast<uint32_t>(mail.m_nBodyLength), kFlagRecorded};
    }
    // The record holds the same texts as `key`, and stays where it is.
    if (twin == kNotFound) seen_now.Add(i);
  }
  ui.ReportProgress(UiPort::CycleStage::kFetching, n, n);
  doc.SetRecordArraySize(n);
  for (size_t i = 0; i < n; ++i) {
    doc.m_aFrom[i] = std::move(fresh[i].from);
    doc.m_aMailTag[i] = std::move(fresh[i].tag);
    doc.m_aBodyLength[i] = fresh[i].body_length;
    doc.m_aFlags[i] = fresh[i].flags;
  }
  fresh.clear();

  // The records are saved before any reply goes out, and each reply is
  // marked on the disk before the next one goes out: a record must be on
  // the disk before the action it records can be repeated.
  doc.SetRecordCount(count);
  doc.SetSettingsMode(0);
  std::string save_reason;
  if (!doc.SaveRecords(&save_reason)) {
    out.reason = save_reason + Cp932("。返信はしません。");
    return finish(kCycleRecordsFailed);
  }

  // The replies due, in message order. Copies of one message (the same
  // Message-ID from the same sender, delivered twice) are answered once.
  // Each copy links to the next one of the same message.
  std::vector<size_t> due;
  TextPairIndex first_copy(n, [&](size_t i) { return TextPair(message_id(i), doc.m_aFrom[i]); });
  std::vector<size_t> next_copy(n, kNotFound);
  for (size_t i = 0; i < n; ++i) {
    if (!fetched[i].failed && !message_id(i).empty()) {
      size_t first = first_copy.Add(i);
      if (first != i) {
        next_copy[i] = next_copy[first];
        next_copy[first] = i;
      }
    }
    if (doc.m_aFlags[i] & kFlagReplied) continue;
    if (fetched[i].failed || fetched[i].must_not_answer || !mail::IsSafeAddress(doc.m_aFrom[i])) {
      continue;
    }
    if (!PassesConditions(doc, fetched[i].subject_matches, doc.m_aBodyLength[i])) continue;
    due.push_back(i);
  }
  // Every copy of message i, i among them (none without a Message-ID).
  auto copies_of = [&](size_t i) {
    std::vector<size_t> same;
    if (fetched[i].failed || message_id(i).empty()) return same;
    for (size_t j = first_copy.Find(TextPair(message_id(i), doc.m_aFrom[i])); j != kNotFound;
         j = next_copy[j]) {
      same.push_back(j);
    }
    return same;
  };

  RecordFlagWriter marks;
  int mark_error = 0;
  if (!due.empty() && !marks.Open(kRecordsFileName, doc.RecordsFileInode(), &mark_error)) {
    out.reason = CannotSaveText(kRecordsFileName, mark_error) + Cp932("。返信はしません。");
    return finish(kCycleRecordsFailed);
  }
  auto mark_replied = [&](size_t i) {
    doc.m_aFlags[i] |= kFlagReplied;
    return marks.Mark(doc.RecordFlagOffsets()[i], doc.m_aFlags[i], &mark_error);
  };

  // Each reply's line goes in as it is sent, to a log held open for the
  // cycle: once written, a line survives a crash of the program.
  ActivityLogAppender log(kLogFileName, ui);
  int result = count;
  const std::string server = doc.GetSmtpServer();
  const std::string reply_subject = doc.GetReplySubject();
  const std::string reply_body = doc.GetReplyBody();
  for (size_t k = 0; k < due.size(); ++k) {
    const size_t i = due[k];
    if (ui.StopRequested()) {
      out.stopped = true;
      break;
    }
    ui.ReportProgress(UiPort::CycleStage::kReplying, k, due.size());
    const std::vector<size_t> same = copies_of(i);
    bool answered_as_copy = false;
    for (size_t j : same) answered_as_copy |= j != i && (doc.m_aFlags[j] & kFlagReplied);
    bool marked = true;
    if (answered_as_copy) {
      marked = mark_replied(i);
    } else {
      int sent = mail.SmtpSendMailPortNo(server, reply_subject, reply_body, own_address,
                                         doc.m_aFrom[i], doc.GetSmtpPort(),
                                         std::string(message_id(i)));
      const std::string who = own_address + doc.m_aFrom[i] + ")" + stamp;
      // The log line comes before the mark: a crash between the two sends
      // this one reply again, and loses no line.
      if (sent == 0 || RecipientRefused(sent)) {
        log.Append(Cp932(sent == 0 ? "送信アドレス(" : "送信失敗(") + who);
        if (sent == 0) ++out.replies_sent;
        // A refused recipient will never take the reply: it is noted once
        // and never tried again.
        marked = mark_replied(i);
        for (size_t j : same) {
          if (j != i && marked) marked = mark_replied(j);
        }
      } else {
        log.Append(Cp932("送信失敗(") + who);
        out.reason = LibraryReason(library);
    out.cause = library.GetLastErrorCause();
        out.library_code = sent;
        result = kCycleSendFailed;
        break;
      }
    }
    if (!marked) {
      out.reason = CannotSaveText(kRecordsFileName, mark_error) +
                   Cp932("。返信済みの印を保存できないため、返信を止めました。");
      result = kCycleRecordsFailed;
      break;
    }
  }
  if (!out.stopped && result >= 0) {
    ui.ReportProgress(UiPort::CycleStage::kReplying, due.size(), due.size());
  }
  marks.Close();
  log.Close();

  doc.SetSettingsMode(0);
  if (!doc.SaveRecords(&save_reason) && result >= 0) {
    out.reason = save_reason;
    result = kCycleRecordsFailed;
  }
  return finish(result);
}

}  // namespace mirte
