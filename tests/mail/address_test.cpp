// Addresses read from strangers' headers: the Japanese carriers' forms are
// taken, everything unsafe stays refused, and SMTP gets the quoted form.
#include <gtest/gtest.h>

#include "address.h"
#include "text_codec.h"

namespace mirte::mail {
namespace {

TEST(CarrierAddress, TakesTheCarriersDotsAndNothingUnsafe) {
  struct Case {
    const char* in;
    const char* bare;  // "" when refused
  };
  const Case cases[] = {
      {"taro..yamada.@docomo.ne.jp", "taro..yamada.@docomo.ne.jp"},
      {".hana@docomo.ne.jp", ".hana@docomo.ne.jp"},
      {"suzuki.@ezweb.ne.jp", "suzuki.@ezweb.ne.jp"},
      {"\"taro..yamada.\"@docomo.ne.jp", "taro..yamada.@docomo.ne.jp"},
      {"jiro-sato_01+x@softbank.ne.jp", "jiro-sato_01+x@softbank.ne.jp"},
      {"\"taro yamada\"@docomo.ne.jp", ""},       // a blank
      {"taro\r\nRCPT TO:<x@y>@docomo.ne.jp", ""},  // a line break
      {"ta\x01ro@docomo.ne.jp", ""},               // a control
      {"a@example.jp, b@example.jp", ""},          // several addresses
      {"a@b@example.jp", ""},
      {"taro@docomo..ne.jp", ""},                  // the domain stays strict
      {"taro@-docomo.ne.jp", ""},
      {"@docomo.ne.jp", ""},
      {"taro@", ""},
      {"\xE5\xA4\xAA\xE9\x83\x8E@docomo.ne.jp", ""},  // not ASCII
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CarrierAddress(c.in), c.bare) << c.in;
    if (*c.bare) {
      EXPECT_TRUE(IsSafeAddress(c.bare)) << c.bare;
    }
  }
}

TEST(LenientAddress, FindsTheAddressWhereTheStrictParserGaveUp) {
  struct Case {
    const char* value;
    const char* bare;
  };
  const Case cases[] = {
      {"taro..yamada.@docomo.ne.jp", "taro..yamada.@docomo.ne.jp"},
      {"=?ISO-2022-JP?B?GyRCTmtMWhsoQg==?= <suzuki.@ezweb.ne.jp>", "suzuki.@ezweb.ne.jp"},
      {"\"Taro <Yamada>\" <taro..y@docomo.ne.jp>", "taro..y@docomo.ne.jp"},
      {"ichiro..kato@au.com (Ichiro)", "ichiro..kato@au.com"},
      {"(comment <x@y.jp>) <ichiro..kato@au.com>", "ichiro..kato@au.com"},
      {"Big Bug bb@bug.com", ""},
      {"<a@example.jp>, <b@example.jp>", "a@example.jp"},
      {"undisclosed-recipients:;", ""},
      {"<taro yamada@docomo.ne.jp>", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(LenientAddress(c.value), c.bare) << c.value;
}

TEST(SmtpPath, QuotesOnlyLocalPartsThatAreNoDotString) {
  EXPECT_EQ(SmtpPath("hanako@example.jp"), "hanako@example.jp");
  EXPECT_EQ(SmtpPath("first.last+tag@example.jp"), "first.last+tag@example.jp");
  EXPECT_EQ(SmtpPath("taro..yamada.@docomo.ne.jp"), "\"taro..yamada.\"@docomo.ne.jp");
  EXPECT_EQ(SmtpPath(".hana@docomo.ne.jp"), "\".hana\"@docomo.ne.jp");
  EXPECT_EQ(SmtpPath("suzuki.@ezweb.ne.jp"), "\"suzuki.\"@ezweb.ne.jp");
  // RFC 6531: UTF-8 is atext.
  EXPECT_EQ(SmtpPath("山田.太郎@例え.jp"), "山田.太郎@例え.jp");
  EXPECT_EQ(SmtpPath("山田..太郎@例え.jp"), "\"山田..太郎\"@例え.jp");
}

TEST(IsSafeAddress, TakesInternationalisedAddressesWithNothingThatCouldHide) {
  struct Case {
    std::string cp932;
    bool safe;
  };
  const std::string local_64 = std::string(22, 'x') + Cp932("山田山田山田山田山田山田山田");
  const Case cases[] = {
      {Cp932("山田@example.jp"), true},
      {Cp932("やまだ.たろう@例え.jp"), true},
      {Cp932("info@日本語.jp"), true},
      {Cp932("ﾔﾏﾀﾞ@example.jp"), true},         // half-width katakana
      {Cp932("表@example.jp"), true},            // 0x5C, a backslash, as its second byte
      {Cp932("ァ@example.jp"), true},            // 0x40, an "@", as its second byte
      {Cp932("①@example.jp"), true},            // NEC's row 13
      {local_64 + "@example.jp", true},          // 64 bytes of UTF-8 before the "@"
      {"x" + local_64 + "@example.jp", false},   // 65
      {Cp932("山田＠example.jp"), false},        // a full-width "@" is no separator
      {Cp932("山田　太郎@example.jp"), false},   // an ideographic space
      {Cp932("山田@example.jp,b@example.jp"), false},
      {Cp932("山田<x@example.jp>@example.jp"), false},
      {Cp932("山田@example.jp") + "\r\nBcc: x@example.jp", false},
      {"\x82@example.jp", false},      // a lead byte that swallows the "@"
      {"x@example.jp\x82", false},     // a lead byte without its second byte
      {"\xF0\x40@example.jp", false},  // the user-defined area
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsSafeAddress(c.cp932), c.safe) << Cp932ToUtf8(c.cp932);
  }
}

TEST(WireAddress, UnicodeOnlyWhereNoAsciiFormExists) {
  struct Case {
    const char* utf8;
    const char* wire;
    bool needs_smtputf8;
  };
  const Case cases[] = {
      {"hanako@example.jp", "hanako@example.jp", false},
      {"info@日本語.jp", "info@xn--wgv71a119e.jp", false},
      {"info@ＥＸＡＭＰＬＥ。日本", "info@example.xn--wgv71a", false},  // IDNA's own mapping
      {"山田@example.jp", "山田@example.jp", true},
      {"山田@例え.jp", "山田@例え.jp", true},
  };
  for (const Case& c : cases) {
    bool needs = !c.needs_smtputf8;
    EXPECT_EQ(WireAddress(Cp932(c.utf8), &needs), c.wire) << c.utf8;
    EXPECT_EQ(needs, c.needs_smtputf8) << c.utf8;
  }
}

}  // namespace
}  // namespace mirte::mail
