// The stages of one poll-and-reply cycle and what they hand on to each
// other. PollAndReply (poll_and_reply.cpp) runs them in their order, which
// is where the cycle's promises are kept and stated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "activity_log.h"
#include "deferred_messages.h"
#include "folder_lock.h"
#include "mail_common.h"
#include "mail_library.h"
#include "penwick_doc.h"
#include "poll_and_reply.h"
#include "recognition.h"
#include "text_pair_index.h"
#include "ui_port.h"

namespace mirte {

class PollCycle {
 public:
  // Returned by Open: a first run found mail already in the mailbox, and
  // whether to answer it is not known yet. Nothing was done; the cycle is to
  // be closed (its lock let go) before the person is asked.
  static constexpr int kAskFirst = -100;

  // `answer_existing`: whether a first run answers the mail already there;
  // unknown until asked.
  PollCycle(CPenwickDoc& doc, MailLibrary& library, UiPort& ui, CycleOutcome& out,
            std::optional<bool> answer_existing);
  // Closes the mailbox and the library, then lets go of the folder.
  ~PollCycle();
  PollCycle(const PollCycle&) = delete;
  PollCycle& operator=(const PollCycle&) = delete;

  // Takes the folder's lock, reads the settings and the records as their
  // files hold them, and logs in. Returns the message count, kAskFirst, or
  // a cycle result below 0.
  int Open();
  // Lists the messages by unique-id and decides what to fetch of each.
  void Recognise();
  // Fetches what was decided, whole or header, and makes this cycle's
  // records. 0, or a cycle result below 0.
  int Fetch();
  // Replaces the records in the document and on the disk with this
  // cycle's. 0, or kCycleRecordsFailed.
  int Record();
  // The replies due, in message order, and which messages are copies of
  // one another. 0, or kCycleStopped.
  int Decide();
  // Sends the replies due, each marked on the disk and logged. The message
  // count, or a cycle result below 0.
  int Reply();
  // Saves the records once more (with what `result` became) and closes the
  // log. Returns the final result.
  int Close(int result);

  // Message boxes that the cycle's log asked for while the folder was
  // locked, to be shown once it is not.
  std::vector<DeferredMessages::Message> TakeMessages() { return messages_.Take(); }

 private:
  struct Entry {
    std::string from;
    std::string tag;
    uint32_t body_length = 0;
    uint8_t flags = 0;
  };
  // What the cycle learnt of a message in this run.
  struct Facts {
    bool subject_matches = false;  // the subject equals the keyword
    bool must_not_answer = false;
    bool failed = false;           // not read this cycle: no reply candidate
    bool id_known = false;         // its Message-ID was read
    // Where its Message-ID lies in message_ids_.
    uint32_t message_id_start = 0;
    uint32_t message_id_size = 0;
  };
  using Index = TextPairIndex<std::function<TextPair(size_t)>>;

  int FetchWhole(size_t i);
  int FetchHeader(size_t i, std::vector<size_t>* to_confirm);
  // Reads the Message-IDs of the answered messages that were not fetched
  // and may have a copy among the replies due.
  void ReadMessageIdsOfAnswered();
  void NoteFacts(size_t i, const std::string& subject, const std::string& from,
                 const std::string& text4);
  void NoteFetchFailure();
  std::string_view MessageId(size_t i) const;
  std::vector<size_t> CopiesOf(size_t i) const;
  Entry OldRecord(size_t j) const;
  bool PassesConditions(bool subject_matches, uint32_t length) const;
  bool StoppedMidway();
  void NoteLibraryFailure(int code);
  bool MarkReplied(size_t i, int* error);
  void Log(const std::string& text);
  void LogReason(const std::string& reason);

  CPenwickDoc& doc_;
  MailLibrary& library_;
  UiPort& ui_;
  CycleOutcome& out_;
  std::optional<bool> answer_existing_;
  DeferredMessages messages_;

  std::unique_ptr<FolderLock> lock_;
  CMailCommon mail_;
  bool library_ready_ = false;
  bool first_run_ = false;
  int count_ = 0;
  size_t n_ = 0;
  std::string stamp_;
  std::string own_address_;
  std::string keyword_;

  std::vector<Recognised> plan_;
  std::vector<Entry> fresh_;
  std::vector<Facts> facts_;
  std::string message_ids_;  // end to end, see Facts
  std::unique_ptr<Index> previous_;          // identity and sender, old records
  std::unique_ptr<Index> previous_by_tag_;   // identity alone, old records
  std::unique_ptr<Index> seen_now_;          // identity and sender, this cycle
  std::vector<size_t> confirm_;  // known by header, only their whole tells

  std::vector<size_t> due_;
  std::unique_ptr<Index> first_copy_;
  std::vector<size_t> next_copy_;
  std::unique_ptr<ActivityLogAppender> log_;
};

}  // namespace mirte
