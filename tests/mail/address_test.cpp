// Addresses read from strangers' headers: the Japanese carriers' forms are
// taken, everything unsafe stays refused, and SMTP gets the quoted form.
#include <gtest/gtest.h>

#include "address.h"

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
}

}  // namespace
}  // namespace mirte::mail
