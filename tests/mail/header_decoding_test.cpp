// Header and text decoding, from RFC 2047's own examples (§8) and the
// forms Japanese mail programs and phones send.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "body_text.h"
#include "charset.h"
#include "message.h"
#include "rfc2047.h"
#include "text_codec.h"

namespace mirte::mail {
namespace {

TEST(DecodeHeaderText, Rfc2047Examples) {
  struct Case {
    const char* raw;
    const char* expected;
  };
  const Case cases[] = {
      {"=?US-ASCII?Q?Keith_Moore?=", "Keith Moore"},
      {"(=?ISO-8859-1?Q?a?=)", "(a)"},
      {"(=?ISO-8859-1?Q?a?= b)", "(a b)"},
      {"(=?ISO-8859-1?Q?a?= =?ISO-8859-1?Q?b?=)", "(ab)"},
      {"(=?ISO-8859-1?Q?a?=  =?ISO-8859-1?Q?b?=)", "(ab)"},
      {"(=?ISO-8859-1?Q?a?=\r\n    =?ISO-8859-1?Q?b?=)", "(ab)"},
      {"(=?ISO-8859-1?Q?a_b?=)", "(a b)"},
      {"(=?ISO-8859-1?Q?a?= =?ISO-8859-2?Q?_b?=)", "(a b)"},
      {"=?ISO-8859-1?Q?a?= plain =?ISO-8859-1?Q?b?=", "a plain b"},
      {"not =?encoded", "not =?encoded"},
      {"=?x-unknown?Q?abc?=", "abc"},
      {"=?utf-8?X?abc?=", "=?utf-8?X?abc?="},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeHeaderText(c.raw), c.expected) << c.raw;
  }
}

// Encoded-words cut short, run together or broken in other ways decode as
// they did before the search for their ends became linear.
TEST(DecodeHeaderText, MalformedWordsDecodeAsBefore) {
  struct Case {
    const char* raw;
    const char* expected;
  };
  const Case cases[] = {
      {"=?a?B?x", "=?a?B?x"},
      {"=?a?B?x=?a?B?x=?a?B?x", "=?a?B?x=?a?B?x=?a?B?x"},
      {"=?a?B?x =?a?B?x ?=", "=?a?B?x =?a?B?x ?="},
      {"=?utf-8?B?5pel?==?utf-8?B?5pys?=", "\x93""\xFA""\x96""{"},
      {"=?utf-8?Q?a?= =?x", "a =?x"},
      {"a=?=?utf-8?Q?b?=", "a=?b"},
      {"=?utf-8?Q?a b?=", "=?utf-8?Q?a b?="},
      {"=?utf-8?Q?a?b?=", "a?b"},
      {"=?=?utf-8?Q?c?=", "=?c"},
      {"=??B?x?=", "=??B?x?="},
      {"=?utf-8??x?=", "=?utf-8??x?="},
      {"=?utf-8?Q?\x09""x?= =?utf-8?Q?y?=", "=?utf-8?Q? x?= y"},
      {"?= =?utf-8?B?5pel?= ?=", "?= \x93""\xFA"" ?="},
      {"=?utf-8?B?5pel?=?=", "\x93""\xFA""?="},
      {"x =?ISO-2022-JP?B?GyRCJCIbKEI=?==?ISO-2022-JP?B?GyRCJCQbKEI=?= y", "x \x82""\xA0""\x82""\xA2"" y"},
      {"=?UTF-8*ja?Q?=E6=97=A5?=", "\x93""\xFA"""},
      {"==?utf-8?Q?a?=", "=a"},
      {"=?utf-8?Q?=?=", "="},
      {"=?utf-8?q?a_b=3F?= c", "a b? c"},
      {"=?us-ascii?Q?a?=\x0D""\x0A"" =?us-ascii?Q?b?=", "ab"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeHeaderText(c.raw), c.expected) << c.raw;
  }
}

TEST(DecodeHeaderText, JapaneseFormsToCp932) {
  struct Case {
    const char* name;
    std::string raw;
    std::string expected_utf8;
  };
  const Case cases[] = {
      {"UTF-8 character split across Q words", "=?UTF-8?Q?=E6=97?= =?UTF-8?Q?=A5?=", "日"},
      {"ISO-2022-JP split inside the escape state",
       "=?ISO-2022-JP?B?GyRCRnw=?= =?ISO-2022-JP?B?S1wbKEI=?=", "日本"},
      {"windows-31j with NEC row 13", "=?windows-31j?B?h0CHig==?=", "①㈱"},
      {"undeclared UTF-8", "件名 テスト", "件名 テスト"},
      {"undeclared CP932", "\x8C\x8F\x96\xBC", "件名"},
      {"EUC-JP", "=?EUC-JP?B?xvzL3A==?=", "日本"},
      {"control characters become spaces", "=?UTF-8?Q?a=0D=0Ab=00c?=", "a  bc"},
      {"raw ISO-2022-JP, as old mailers and phones send it",
       "\x1b$B2q5D$N7o$K$D$$$F\x1b(B", "会議の件について"},
      {"raw ISO-2022-JP folded, each line with its escapes",
       "\x1b$B!Z;j5^![\x1b(B\r\n \x1b$B2q5D\x1b(B", "【至急】 会議"},
      {"raw ISO-2022-JP beside an encoded-word",
       "Re: \x1b$B2q5D\x1b(B =?UTF-8?B?44Gu5Lu2?=", "Re: 会議 の件"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp932ToUtf8(DecodeHeaderText(c.raw)), c.expected_utf8) << c.name;
  }
}

// Converters are kept between texts; what one text leaves in a converter (a
// byte-order mark read, a shift state) must not change how the next text
// of the same charset decodes, in a header or a body.
TEST(DecodeHeaderText, ATextDecodesTheSameWhateverWasDecodedBefore) {
  using namespace std::string_literals;
  struct Case {
    const char* charset;
    std::string text;
    std::vector<std::string> before;  // texts of the same charset decoded first
  };
  const std::vector<std::string> byte_order_marks = {"\xFE\xFF\x30\x42"s, "\xFF\xFE\x42\x30"s,
                                                     "\0\0\xFE\xFF\0\0\x30\x42"s,
                                                     "\xFF\xFE\0\0\x42\x30\0\0"s};
  const Case cases[] = {
      {"utf-16", "\x30\x42\x30\x44", byte_order_marks},
      {"UTF-16", "\xFF\xFE\x42\x30\x44\x30", byte_order_marks},
      {"utf-16", "\xFE\xFF\x30\x42\x30\x44", byte_order_marks},
      {"utf16", "\x30\x42\x30\x44", byte_order_marks},
      {"utf-16//", "\x30\x42\x30\x44", byte_order_marks},
      {"unicode", "\x30\x42\x30\x44", byte_order_marks},
      {"utf-32", "\0\0\x30\x42\0\0\x30\x44"s, byte_order_marks},
      {"utf-32", "\xFF\xFE\0\0\x42\x30\0\0"s, byte_order_marks},
      {"utf-16be", "\x30\x42", byte_order_marks},
      {"utf-7", "a+MEIwRA-b", {"+MEI", "+MEIwRA"}},
      {"iso-2022-kr", "abc", {"\x1b$)C\x0e\x30\x21", "\x1b$)C\x0e"}},
      {"iso-2022-cn", "abc", {"\x1b$)A\x0e\x30\x21"}},
      {"iso-2022-jp", "$\"abc", {"\x1b$B$\"", "\x1b(I"}},
      {"euc-jp", "\xC6\xFC", {"\xC6"}},
  };
  auto word = [](const Case& c, const std::string& bytes) {
    return "=?" + std::string(c.charset) + "?B?" + EncodeBase64(bytes) + "?=";
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.charset) + " " + ::testing::PrintToString(c.text));
    // A thread of its own has converters that never saw a text.
    std::string alone;
    std::thread([&] { alone = DecodeHeaderText(word(c, c.text)); }).join();
    for (const std::string& earlier : c.before) {
      DecodeHeaderText(word(c, earlier));
      EXPECT_EQ(DecodeHeaderText(word(c, c.text)), alone) << "after " << ::testing::PrintToString(earlier);
    }
    ContentScan scan;
    scan.Feed(c.text);
    scan.Finish();
    Cp932Decoder body(c.charset, scan);
    std::string in_pieces;
    for (char byte : c.text) body.Feed(std::string_view(&byte, 1), &in_pieces);
    body.Finish(&in_pieces);
    EXPECT_EQ(in_pieces, alone) << "as a body, byte by byte";
  }
}

// Text whose bytes all happen to be ASCII is ASCII only in charsets where
// ASCII stands for itself, however the charset's name is spelt.
TEST(DecodeHeaderText, SpellingsOfOneCharsetDecodeAlike) {
  using namespace std::string_literals;
  struct Case {
    const char* charset;
    std::vector<const char*> spellings;
    std::string text;
  };
  const Case cases[] = {
      {"utf-16", {"utf16", "UTF-16//", "Utf-16"}, "\x30\x42\x30\x44"},
      {"utf-32", {"utf32", "UTF32"}, "\0\0\x30\x42"s},
      {"unicode", {"csunicode"}, "\xFE\xFF\x30\x42"},
      {"utf-7", {"utf7"}, "a+MEIwRA-"},
      {"ibm037", {"ebcdic-us"}, "\x40\x4B\x5A"},
  };
  auto word = [](const char* charset, const std::string& bytes) {
    return "=?" + std::string(charset) + "?B?" + EncodeBase64(bytes) + "?=";
  };
  auto body = [](const char* charset, const std::string& bytes) {
    ContentScan scan;
    scan.Feed(bytes);
    scan.Finish();
    Cp932Decoder decoder(charset, scan);
    std::string out;
    decoder.Feed(bytes, &out);
    decoder.Finish(&out);
    return out;
  };
  for (const Case& c : cases) {
    const std::string expected = DecodeHeaderText(word(c.charset, c.text));
    EXPECT_NE(expected, c.text) << c.charset;
    for (const char* spelling : c.spellings) {
      EXPECT_EQ(DecodeHeaderText(word(spelling, c.text)), expected) << spelling;
      EXPECT_EQ(body(spelling, c.text), expected) << spelling << " in a body";
    }
  }
}

TEST(Iso2022Jp, LenientDecodingKeepsCp932Extensions) {
  struct Case {
    const char* name;
    std::string jis;
    std::string cp932_hex;  // expected bytes
  };
  const Case cases[] = {
      {"NEC row 13", "\x1b$B-!-j\x1b(B", "\x87\x40\x87\x8A"},
      {"IBM extension row 89", "\x1b$By!\x1b(B", "\xED\x40"},
      {"half-width katakana by ESC ( I", "\x1b(I1\x1b(B", "\xB1"},
      {"half-width katakana by SO/SI", "a\x0e" "1\x0f" "b", "a\xB1" "b"},
      {"old JIS escape", "\x1b$@$\"\x1b(J!", "\x82\xA0!"},
      {"JIS X 0212 is not in CP932", "\x1b$(D\"/\x1b(B", "?"},
      {"CP932 bytes wrongly labelled", "\x87\x40", "\x87\x40"},
      {"line ends inside kanji mode", "\x1b$B$\"\r\n$\"\x1b(B", "\x82\xA0\r\n\x82\xA0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Iso2022JpToCp932(c.jis), c.cp932_hex) << c.name;
  }
}

TEST(TrimTrailingBlanks, RemovesBlanksButNotTrailBytes) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"\r\n", ""},
      {"text \t\r\n\r\n", "text"},
      {"text\x81\x40\r\n\x81\x40", "text"},
      // 88 81 is one two-byte character,
      // and a following "@" is text, not half of a full-width space.
      {"\x88\x81@", "\x88\x81@"},
      {"\x88\x81\x40 ", "\x88\x81\x40"},
  };
  for (const Case& c : cases) {
    std::string s = c.in;
    TrimTrailingBlanks(&s);
    EXPECT_EQ(s, c.out);
  }
}

// The trimming as it was first written (quadratic on long runs of
// full-width spaces): the reference for the linear one.
void ReferenceTrim(std::string* text) {
  std::string& s = *text;
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  for (;;) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' ||
                          s.back() == '\n')) {
      s.pop_back();
    }
    size_t n = s.size();
    if (n < 2 || byte(n - 2) != 0x81 || byte(n - 1) != 0x40) return;
    size_t i = n - 2;
    while (i > 0 && byte(i - 1) >= 0x40) --i;
    while (i < n - 2) i += IsCp932LeadByte(byte(i)) ? 2 : 1;
    if (i != n - 2) return;
    s.resize(n - 2);
  }
}

// Line ends made CR LF and zero bytes dropped, as the body text was first
// made (the whole text at once).
std::string ReferenceBody(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\0') continue;
    if (c == '\r') {
      out.append("\r\n");
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out.append("\r\n");
    } else {
      out.push_back(c);
    }
  }
  ReferenceTrim(&out);
  return out;
}

// Short texts of the bytes that matter to trimming and line ends.
std::vector<std::string> RandomTexts(int count, size_t max_length = 13) {
  static const char kBytes[] = {'\x81', '\x40', ' ', '\t', '\r', '\n', '\0', 'a', '\x88',
                                '\x9F', '\xE0', '\xFC', '@', '\x7F', '\xA0'};
  std::mt19937 random(20240611);
  std::vector<std::string> texts;
  for (int i = 0; i < count; ++i) {
    std::string s(random() % (max_length + 1), ' ');
    for (char& c : s) c = kBytes[random() % sizeof kBytes];
    texts.push_back(s);
  }
  return texts;
}

TEST(TrimTrailingBlanks, LinearTrimmingAgreesWithTheFirstOne) {
  for (const std::string& text : RandomTexts(50000)) {
    std::string expected = text, actual = text;
    ReferenceTrim(&expected);
    TrimTrailingBlanks(&actual);
    ASSERT_EQ(actual, expected) << ::testing::PrintToString(text);
  }
}

TEST(BodyTextBuilder, PieceByPieceGivesTheWholeTextsLengthAndStart) {
  for (const std::string& text : RandomTexts(20000)) {
    const std::string expected = ReferenceBody(text);
    for (size_t piece : {1, 2, 3, 5}) {
      char keep[6];
      BodyTextBuilder builder(keep, sizeof keep);
      for (size_t at = 0; at < text.size(); at += piece) {
        builder.Add(std::string_view(text).substr(at, piece));
      }
      ASSERT_EQ(builder.length(), expected.size()) << ::testing::PrintToString(text);
      size_t shown = std::min(builder.kept(), builder.length());
      ASSERT_EQ(std::string(keep, shown), expected.substr(0, shown));
    }
  }
}

// Longer texts, mostly plain: the spans that go on whole, eight bytes at a
// time, and the CR LF pairs inside them.
TEST(BodyTextBuilder, LongPiecesGiveWhatTheReferenceGives) {
  std::mt19937 random(20261212);
  std::vector<std::string> texts = RandomTexts(3000, 40);
  for (std::string& text : texts) {
    std::string plain(random() % 60, 'x');
    for (char& c : plain) c = "abc \r\n"[random() % 7];
    text = plain + text + plain;
  }
  for (const std::string& text : texts) {
    const std::string expected = ReferenceBody(text);
    for (size_t piece : {7, 16, 1000}) {
      char keep[64];
      BodyTextBuilder builder(keep, sizeof keep);
      for (size_t at = 0; at < text.size(); at += piece) {
        builder.Add(std::string_view(text).substr(at, piece));
      }
      ASSERT_EQ(builder.length(), expected.size()) << ::testing::PrintToString(text);
      size_t shown = std::min(builder.kept(), builder.length());
      ASSERT_EQ(std::string(keep, shown), expected.substr(0, shown));
    }
  }
}

TEST(Cp932Decoder, PieceByPieceGivesWhatTheWholeTextGives) {
  struct Case {
    const char* charset;
    std::string text;
  };
  const std::string utf8 = "日本語テキスト ①㈱ \xF0\x9F\x98\x80 é";
  const Case cases[] = {
      {"ISO-2022-JP", "\x1b$B$3$s$K$A$O\x1b(B abc \x1b$B-!-j\x1b(B\r\n\x1b(I1\x1b(B\x0e" "1\x0f"
                      "x\x1b$(D\"/\x1b(B\x87\x40\x1b$"},
      {"iso-2022-jp", "plain ascii only"},
      {"Shift_JIS", Cp932("こんにちは①") + "\x81"},
      {"utf-8", utf8 + "\xE3\x81"},
      {"UTF-8", "\xC0\x80\xE3\x81\x41\xF0\x9F\x98 end"},
      {"", utf8},
      {"", Cp932("件名です")},
      {"us-ascii", "\x1b$B$3\x1b(B"},
      {"us-ascii", "ascii only"},
      {"euc-jp", "\xC6\xFC\xCB\xDC\xB8\xEC \xAD\xA1 \xFF\xFE"},
      {"ISO-8859-1", "caf\xE9 \xB0 \xA7"},
      {"windows-1252", "\x80 \x93quoted\x94"},
      {"utf-16", std::string("\xFF\xFE" "a\0b\0\x42\x30\x3D\xD8\x00\xDE\x42", 13)},
      {"utf-16le", std::string("a\0\x00\xD8 \0", 6)},
      {"x-unknown", utf8},
      {"x-unknown", "\x82\xA0\xFF"},
      {"iso-2022-kr", "\x1b$)C\x0e!!\x0f ok"},
  };
  for (const Case& c : cases) {
    const std::string expected = CharsetToCp932(c.text, c.charset);
    for (size_t piece : {1, 2, 3, 4, 5, 7, 64}) {
      ContentScan scan;
      for (size_t at = 0; at < c.text.size(); at += piece) {
        scan.Feed(std::string_view(c.text).substr(at, piece));
      }
      scan.Finish();
      Cp932Decoder decoder(c.charset, scan);
      std::string out;
      for (size_t at = 0; at < c.text.size(); at += piece) {
        decoder.Feed(std::string_view(c.text).substr(at, piece), &out);
      }
      decoder.Finish(&out);
      EXPECT_EQ(out, expected) << c.charset << " in pieces of " << piece << ": "
                               << ::testing::PrintToString(c.text);
    }
  }
}

}  // namespace
}  // namespace mirte::mail
