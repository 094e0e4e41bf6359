#include "activity_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "file_replace.h"
#include "folder_lock.h"
#include "text_codec.h"

namespace mirte {

namespace {

constexpr std::chrono::seconds kLockWait{10};

// Whether lines appended after `bytes` read as they would after a rewrite:
// the log is empty or ends in CR LF, every LF has its CR, and no 0x1A ends
// it early. `lines` receives the number of lines.
bool AppendableAsItStands(std::string_view bytes, size_t* lines) {
  if (!bytes.empty() && (bytes.size() < 2 || bytes.substr(bytes.size() - 2) != "\r\n")) {
    return false;
  }
  if (std::memchr(bytes.data(), '\x1A', bytes.size()) != nullptr) return false;
  size_t count = 0;
  for (size_t lf = bytes.find('\n'); lf != std::string_view::npos; lf = bytes.find('\n', lf + 1)) {
    if (lf == 0 || bytes[lf - 1] != '\r') return false;
    ++count;
  }
  *lines = count;
  return true;
}

// Writes all of `bytes` with one write() where the system allows; a write
// cut short (a full disk) is undone, so that the log never ends in half a
// line. `size` is the log's size before.
bool WriteWhole(int fd, std::string_view bytes, off_t size) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  if (done == bytes.size()) return true;
  if (done > 0) {
    int why = errno;
    while (::ftruncate(fd, size) != 0 && errno == EINTR) {
    }
    errno = why;
  }
  return false;
}

}  // namespace

std::vector<std::string_view> LogLines(std::string_view bytes, size_t keep) {
  size_t eof = bytes.find('\x1A');
  if (eof != std::string_view::npos) bytes = bytes.substr(0, eof);
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t lf = bytes.find('\n', start);
    size_t end = lf == std::string_view::npos ? bytes.size() : lf;
    size_t text_end = end;
    if (lf != std::string_view::npos && text_end > start && bytes[text_end - 1] == '\r') {
      --text_end;
    }
    lines.push_back(bytes.substr(start, text_end - start));
    start = end + 1;
  }
  if (lines.size() > keep) lines.erase(lines.begin(), lines.end() - static_cast<ptrdiff_t>(keep));
  return lines;
}

ActivityLogAppender::ActivityLogAppender(std::string file_name, MessagePort& port)
    : file_name_(std::move(file_name)), port_(port) {}

ActivityLogAppender::~ActivityLogAppender() { Close(); }

int ActivityLogAppender::Refuse() {
  port_.ShowMessage(Cp932("書き込みファイル作成失敗"), MessageIcon::kWarning);
  return -1;
}

void ActivityLogAppender::CloseDescriptor() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool ActivityLogAppender::OpenCurrent(bool* created) {
  *created = false;
  struct stat st;
  if (::stat(file_name_.c_str(), &st) != 0) {
    if (errno != ENOENT) return false;
    CloseDescriptor();
    // Private to the user whatever the umask, as every file of the folder.
    int fd = ::open(file_name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) ::fchmod(fd, 0600);
    if (!Hold(fd, 0)) return false;
    *created = true;
    return true;
  }
  if (fd_ >= 0 && st.st_ino == inode_ && st.st_dev == device_) return true;
  CloseDescriptor();
  // A log that cannot be read, or that its owner has made read-only, is
  // left alone: replacing it would lose its lines.
  std::string bytes;
  if (!S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0 ||
      !ReadWholeFile(file_name_, &bytes)) {
    return false;
  }
  size_t lines = 0;
  if (!AppendableAsItStands(bytes, &lines)) {
    // Appending would join a line or hide it from text-mode readers.
    if (!Rewrite()) return false;
    return OpenCurrent(created);
  }
  return Hold(::open(file_name_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC), lines);
}

bool ActivityLogAppender::Hold(int fd, size_t lines) {
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    if (fd >= 0) ::close(fd);
    return false;
  }
  fd_ = fd;
  inode_ = st.st_ino;
  device_ = st.st_dev;
  lines_ = lines;
  return true;
}

bool ActivityLogAppender::Rewrite() {
  std::string old_bytes;
  ReplaceOptions options;
  struct stat st;
  if (::stat(file_name_.c_str(), &st) == 0) {
    if ((st.st_mode & S_IWUSR) == 0 || !ReadWholeFile(file_name_, &old_bytes)) return false;
    options.mode = st.st_mode & 07777;
  }
  std::vector<std::string_view> lines = LogLines(old_bytes);
  std::string out;
  out.reserve(old_bytes.size() + 2 * lines.size());
  for (std::string_view line : lines) {
    out.append(line);
    out.append("\r\n");
  }
  CloseDescriptor();
  if (ReplaceFile(file_name_, out, options) != ReplaceResult::kReplaced) return false;
  lines_ = lines.size();
  return true;
}

// Another copy of the program in this folder may append or cut at the same
// moment: without the lock one of the two lines could be lost. A lock that
// cannot be had (a folder without write access, a holder that hangs) does
// not keep the line from being tried. The lock file stays open between
// lines.
ActivityLogAppender::LockHeld ActivityLogAppender::LockTheLog() {
  bool busy = false;
  int error = 0;
  if (lock_ == nullptr) {
    lock_ = FolderLock::Acquire(FolderLockKind::kLog, kLockWait, &busy, &error);
    return LockHeld(lock_ != nullptr ? lock_.get() : nullptr);
  }
  return LockHeld(lock_->Retake(kLockWait, &busy, &error) ? lock_.get() : nullptr);
}

int ActivityLogAppender::Append(std::string_view text) {
  LockHeld lock = LockTheLog();
  bool created = false;
  if (!OpenCurrent(&created)) return Refuse();
  std::string line;
  line.reserve(text.size() + 2);
  line.append(text);
  line.append("\r\n");
  struct stat st;
  if (::fstat(fd_, &st) != 0 || !WriteWhole(fd_, line, st.st_size)) {
    CloseDescriptor();
    if (created) ::unlink(file_name_.c_str());  // empty again: as if never made
    return Refuse();
  }
  ++lines_;
  appended_ = true;
  // Cut back now and then, so that the log does not grow without end in a
  // long cycle; a failure is tried again at the next cut.
  if (lines_ > kLogMaxLines + kLogTrimMargin) Rewrite();
  return created ? -1 : 0;
}

void ActivityLogAppender::Close() {
  CloseDescriptor();
  if (!appended_) return;
  appended_ = false;
  LockHeld lock = LockTheLog();
  std::string bytes;
  size_t lines = 0;
  if (ReadWholeFile(file_name_, &bytes) &&
      (!AppendableAsItStands(bytes, &lines) || lines > kLogMaxLines)) {
    Rewrite();
  }
}

int AppendLog(const std::string& file_name, std::string_view text, MessagePort& port) {
  ActivityLogAppender log(file_name, port);
  int result = log.Append(text);
  log.Close();
  return result;
}

std::string LogTimeStamp(std::time_t time) {
  std::tm local{};
  if (::localtime_r(&time, &local) == nullptr) return std::string();
  char buffer[128];
  size_t n = std::strftime(buffer, sizeof buffer, " %y %m/%d %H:%M:%S", &local);
  return std::string(buffer, n);
}

}  // namespace mirte
