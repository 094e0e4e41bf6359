// The activity log "log.txt": CP932 lines ending in CR LF, of which readers
// see the last 1000.
//
// Lines are appended, each with one write() to a descriptor opened for
// appending: a line once written survives a crash of the program (the
// kernel holds it), though not a power failure, and a write that fails
// part-way is undone, so the file only ever holds whole lines. The file
// may grow past 1000 lines while lines are appended; it is cut back to its
// last 1000 by a whole replacement (file_replace.h) when it has grown by
// kLogTrimMargin more and whenever an appender closes, so that between
// cycles it holds at most 1000 lines, as the Windows program expects.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "folder_lock.h"
#include "message_port.h"

namespace mirte {

inline constexpr char kLogFileName[] = "log.txt";
inline constexpr size_t kLogMaxLines = 1000;
// How far past kLogMaxLines an appender lets the log grow before it cuts
// it back: one replacement per this many lines.
inline constexpr size_t kLogTrimMargin = 1000;

// Appends lines to one log for as long as it lives (a cycle), keeping the
// file open between lines.
class ActivityLogAppender {
 public:
  // `port` shows the failures; it must outlive the appender.
  ActivityLogAppender(std::string file_name, MessagePort& port);
  // Closes, as Close.
  ~ActivityLogAppender();
  ActivityLogAppender(const ActivityLogAppender&) = delete;
  ActivityLogAppender& operator=(const ActivityLogAppender&) = delete;

  // Appends `text` as the last line. Returns 0 when the line was added to
  // an existing log; -1 when there was no log (it is created with the one
  // line), or when the line could not be written: then
  // "書き込みファイル作成失敗" is shown and the log keeps the lines it had.
  // A log that does not end in CR LF, holds lines ended by LF alone or a
  // byte 0x1A (which ends it for text-mode readers) is first rewritten
  // whole as those readers see it.
  int Append(std::string_view text);

  // Cuts the log back to its last 1000 lines if it holds more, and closes
  // it. A failure to cut leaves the log as it was (the next close tries
  // again); it is not shown.
  void Close();

 private:
  // Opens the log for appending unless the descriptor held is still the
  // log's (another program may have replaced it). `*created` tells that
  // the log did not exist. False after showing nothing: the caller refuses.
  bool OpenCurrent(bool* created);
  // Keeps `fd`, just opened on the log that holds `lines` lines, as the
  // descriptor to append to; false (having closed it) when it is no use.
  bool Hold(int fd, size_t lines);
  // Replaces the log whole with its last 1000 lines as text-mode readers
  // see them.
  bool Rewrite();
  int Refuse();
  void CloseDescriptor();
  // The log's lock for one step, let go at the step's end.
  struct LockRelease {
    void operator()(FolderLock* lock) const { lock->Release(); }
  };
  using LockHeld = std::unique_ptr<FolderLock, LockRelease>;
  LockHeld LockTheLog();

  std::string file_name_;
  MessagePort& port_;
  int fd_ = -1;
  ino_t inode_ = 0;
  dev_t device_ = 0;
  // Lines in the log as this appender knows it (others may add more).
  size_t lines_ = 0;
  bool appended_ = false;  // a line went in since the last Close
  std::unique_ptr<FolderLock> lock_;  // its file stays open
};

// Appends `text` as the last line of the log `file_name` and leaves it at
// no more than 1000 lines, dropping the oldest: one append of an
// ActivityLogAppender that then closes. Results as Append.
int AppendLog(const std::string& file_name, std::string_view text,
              MessagePort& port);

// The lines of a log as text-mode readers see them: CR LF and a lone LF end
// a line, a lone CR stays in its line, 0x1A ends the file, and a last line
// without an end still counts. Only the last `keep` lines are returned.
std::vector<std::string_view> LogLines(std::string_view bytes, size_t keep = kLogMaxLines);

// " %y %m/%d %H:%M:%S" of `time` in local time, or "" when it cannot be
// converted.
std::string LogTimeStamp(std::time_t time);

}  // namespace mirte
