#include "setting_rules.h"

#include <algorithm>

#include "password_scrambler.h"
#include "text_codec.h"

namespace mirte {

bool FitsLimit(std::string_view cp932, size_t limit) { return limit == 0 || cp932.size() <= limit; }

std::string WithCrLfLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out.push_back('\r');
    out.push_back(text[i]);
  }
  return out;
}

TextProblem SettingTextFromUtf8(std::string_view utf8, const TextRule& rule, std::string* cp932) {
  bool lossless = true;
  std::string text = Utf8ToCp932(utf8, &lossless);
  if (!lossless) return TextProblem::kNotInCodePage;
  if (text.find('\0') != std::string::npos) return TextProblem::kZeroByte;
  if (rule.multi_line) {
    text = WithCrLfLineBreaks(text);
  } else if (text.find_first_of("\r\n") != std::string::npos) {
    return TextProblem::kLineBreak;
  }
  if (rule.password && !CanStorePasswordIntact(text)) return TextProblem::kPasswordNotStorable;
  if (!FitsLimit(text, rule.limit)) return TextProblem::kTooLong;
  *cp932 = std::move(text);
  return TextProblem::kNone;
}

bool ReadUnsigned(std::string_view text, uint64_t* value) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' ||
                             text[i] == '\n' || text[i] == '\v' || text[i] == '\f')) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size() || text[i] < '0' || text[i] > '9') return false;
  uint64_t v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = std::min<uint64_t>(v * 10 + static_cast<uint64_t>(text[i] - '0'), uint64_t{1} << 32);
  }
  if (negative && v != 0 && v < (uint64_t{1} << 32)) v = (uint64_t{1} << 32) - v;
  *value = v;
  return true;
}

PortProblem ReadPort(std::string_view text, uint32_t* port) {
  uint64_t value = 0;
  if (!ReadUnsigned(text, &value)) return PortProblem::kNotANumber;
  if (value > kMaxPort) return PortProblem::kOutOfRange;
  *port = static_cast<uint32_t>(value);
  return PortProblem::kNone;
}

int IntervalIndexOfMinutes(int minutes) {
  for (int i = 0; i < kIntervalCount; ++i) {
    if (kIntervalMinutes[i] == minutes) return i;
  }
  return -1;
}

int32_t StoredIntervalIndex(int selected_row) {
  return selected_row >= 0 && selected_row < kIntervalCount ? selected_row : 0;
}

bool FlagShownOn(int32_t flag) { return flag == 1 || flag == 2; }

}  // namespace mirte
