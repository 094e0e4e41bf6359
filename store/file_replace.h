// Writing a whole file so that a crash or a full disk never leaves it half
// written: the bytes go to a new file beside the target, are flushed to the
// disk, and only then renamed over the target. There is no fallback that
// writes the target in place: a replacement that cannot complete leaves the
// old file whole.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace mirte {

enum class ReplaceResult {
  kReplaced,      // the file now holds exactly `bytes`
  kCannotCreate,  // no new file could be made beside the target; unchanged
  kWriteFailed,   // made, but writing, flushing or renaming failed; unchanged
};

struct ReplaceOptions {
  // Permissions of the file written; nullopt: 0666 less the umask.
  std::optional<mode_t> mode;
};

// Replaces `path` with `bytes`. On failure `error` (when given) receives the
// system's reason (an errno value). After a replacement, the new files that
// a copy of the program on this host killed in the middle of one left
// beside `path` are removed; those of other hosts and containers, and any
// whose process still exists, stay.
ReplaceResult ReplaceFile(const std::string& path, std::string_view bytes,
                          const ReplaceOptions& options, int* error = nullptr);

// The new file that process `pid` of this host writes beside `path` before
// renaming it over `path`, its `number`th: "path.HOST.NS.PID.NUMBER.tmp",
// HOST the host name with every byte other than letters, digits and "-"
// written as "_XX" (hex), NS the inode number of the process's PID
// namespace (0 when unknown).
std::string TemporaryPath(const std::string& path, pid_t pid, unsigned number);

// Writes all of `bytes` to `fd`, going on after interruptions and short
// writes. False (with errno set) when a write fails.
bool WriteAll(int fd, std::string_view bytes);

// Reads a whole file. Returns false when it cannot be opened or read;
// `error` (when given) then receives the errno value.
bool ReadWholeFile(const std::string& path, std::string* bytes, int* error = nullptr);

}  // namespace mirte
