// What a value must be for the settings file to hold it, and how each is
// read from what a person types: the one set of rules that the settings
// dialogs and mirte-cli's config and setup commands both apply, so that a
// setting made either way is stored the same, byte for byte. Texts are
// CP932 bytes, as the file stores them; the messages are each caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mirte {

// Limits in CP932 bytes (a full-width character counts two). The reply's
// subject has none.
inline constexpr size_t kAccountTextLimit = 256;  // address, servers, user, password
inline constexpr size_t kKeywordLimit = 256;
inline constexpr size_t kReplyBodyLimit = 1024;   // a line break counts two (CR LF)

// The highest port a port field accepts; the lowest is 0.
inline constexpr uint32_t kMaxPort = 65535;

// Whether `cp932` fits a field of `limit` bytes; a `limit` of 0 has none.
bool FitsLimit(std::string_view cp932, size_t limit);

// Line breaks as the reply body keeps them: every LF, alone or after a CR,
// becomes CR LF; a lone CR stays. (In CP932 the bytes CR and LF never
// stand inside a two-byte character, so this works on the bytes.)
std::string WithCrLfLineBreaks(std::string_view text);

// What is wrong with a text for a field, in the order the checks run.
enum class TextProblem {
  kNone,
  kNotInCodePage,         // a character that CP932 lacks
  kZeroByte,              // the file's texts end at a zero byte
  kLineBreak,             // a line break in a one-line field
  kPasswordNotStorable,   // would come back from the file cut short
  kTooLong,               // beyond the field's limit
};

// How a text setting is checked.
struct TextRule {
  size_t limit;     // 0: none
  bool multi_line;  // line breaks allowed (stored as CR LF)
  bool password;    // CanStorePasswordIntact must hold
};

inline constexpr TextRule kAccountTextRule{kAccountTextLimit, false, false};
inline constexpr TextRule kPasswordRule{kAccountTextLimit, false, true};
inline constexpr TextRule kKeywordRule{kKeywordLimit, false, false};
inline constexpr TextRule kSubjectRule{0, false, false};
inline constexpr TextRule kReplyBodyRule{kReplyBodyLimit, true, false};

// Converts typed UTF-8 text to what the file stores (CP932; CR LF line
// breaks in a multi-line field) into `cp932` and checks it against `rule`.
TextProblem SettingTextFromUtf8(std::string_view utf8, const TextRule& rule, std::string* cp932);

// Reads a number field as the toolkit reads an unsigned number: leading
// blanks skipped, an optional sign, the digits that follow; whatever comes
// after them is ignored. False when there are no digits. A minus sign
// wraps the value modulo 2^32; a value beyond 32 bits reads as 2^32.
bool ReadUnsigned(std::string_view text, uint64_t* value);

enum class PortProblem { kNone, kNotANumber, kOutOfRange };

// Reads a port field (ReadUnsigned, then the range 0 to kMaxPort) into
// `port`, which is left alone unless the answer is kNone.
PortProblem ReadPort(std::string_view text, uint32_t* port);

// The polling intervals in minutes, by their index in the settings.
inline constexpr int kIntervalMinutes[] = {1, 3, 5, 10, 60, 90};
inline constexpr int kIntervalCount = 6;

// The index of an interval of `minutes`, or -1 when it is none of them.
int IntervalIndexOfMinutes(int minutes);

// The index stored for the interval list's selected row: a row outside the
// list (none selected, which happens only when the stored index was out of
// range) stores the first interval, so the stored index always names one.
int32_t StoredIntervalIndex(int selected_row);

// Whether an on/off value shows as on. Only 0 and 1 are ever stored; 2
// shows on as well, any other value off.
bool FlagShownOn(int32_t flag);

}  // namespace mirte
