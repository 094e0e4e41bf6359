// The rules a setting's value must meet, as both the dialogs and mirte-cli
// apply them.
#include "setting_rules.h"

#include <gtest/gtest.h>

#include "text_codec.h"

namespace mirte {
namespace {

TEST(SettingRules, PortsAreReadAsTheNumberFieldReadsThem) {
  struct Case {
    const char* text;
    PortProblem problem;
    uint32_t port;
  };
  const Case cases[] = {
      {"110", PortProblem::kNone, 110},        {"  995", PortProblem::kNone, 995},
      {"+25", PortProblem::kNone, 25},         {"587abc", PortProblem::kNone, 587},
      {"0", PortProblem::kNone, 0},            {"65535", PortProblem::kNone, 65535},
      {"-0", PortProblem::kNone, 0},           {"", PortProblem::kNotANumber, 0},
      {"abc", PortProblem::kNotANumber, 0},    {"- 1", PortProblem::kNotANumber, 0},
      {"65536", PortProblem::kOutOfRange, 0},  {"-1", PortProblem::kOutOfRange, 0},
      {"99999999999999999999", PortProblem::kOutOfRange, 0},
  };
  for (const Case& c : cases) {
    uint32_t port = 0;
    EXPECT_EQ(ReadPort(c.text, &port), c.problem) << c.text;
    if (c.problem == PortProblem::kNone) EXPECT_EQ(port, c.port) << c.text;
  }
}

TEST(SettingRules, TextsAsTheFileHoldsThem) {
  struct Case {
    std::string utf8;
    TextRule rule;
    TextProblem problem;
    std::string cp932;
  };
  const Case cases[] = {
      {std::string(256, 'a'), kAccountTextRule, TextProblem::kNone, std::string(256, 'a')},
      {std::string(257, 'a'), kAccountTextRule, TextProblem::kTooLong, ""},
      {"①㈱～", kKeywordRule, TextProblem::kNone, Cp932("①㈱～")},
      {"é", kSubjectRule, TextProblem::kNotInCodePage, ""},
      {"a\nb", kSubjectRule, TextProblem::kLineBreak, ""},
      {"a\nb\r\nc\r", kReplyBodyRule, TextProblem::kNone, "a\r\nb\r\nc\r"},
      {std::string(512, '\n'), kReplyBodyRule, TextProblem::kNone, ""},  // 1024 bytes
      {std::string(513, '\n'), kReplyBodyRule, TextProblem::kTooLong, ""},
      {std::string("a\0b", 3), kSubjectRule, TextProblem::kZeroByte, ""},
      {Cp932ToUtf8("\x9C\x40"), kPasswordRule, TextProblem::kPasswordNotStorable, ""},
      {std::string(10000, 's'), kSubjectRule, TextProblem::kNone, std::string(10000, 's')},
  };
  for (const Case& c : cases) {
    std::string cp932 = "untouched";
    EXPECT_EQ(SettingTextFromUtf8(c.utf8, c.rule, &cp932), c.problem) << c.utf8.substr(0, 20);
    if (c.problem != TextProblem::kNone) {
      EXPECT_EQ(cp932, "untouched");
    } else if (!c.cp932.empty()) {
      EXPECT_EQ(cp932, c.cp932);
    }
  }
}

TEST(SettingRules, IntervalsAndFlags) {
  for (int i = 0; i < kIntervalCount; ++i) EXPECT_EQ(IntervalIndexOfMinutes(kIntervalMinutes[i]), i);
  EXPECT_EQ(IntervalIndexOfMinutes(2), -1);
  EXPECT_EQ(StoredIntervalIndex(-1), 0);
  EXPECT_EQ(StoredIntervalIndex(5), 5);
  EXPECT_EQ(StoredIntervalIndex(6), 0);
  EXPECT_FALSE(FlagShownOn(0));
  EXPECT_TRUE(FlagShownOn(1));
  EXPECT_TRUE(FlagShownOn(2));
  EXPECT_FALSE(FlagShownOn(5));
  EXPECT_FALSE(FlagShownOn(-1));
}

}  // namespace
}  // namespace mirte
