// A message of one part is read without GMime's object tree, unless it is
// larger than the spool keeps in memory; every other message goes through
// GMime's whole parser. For every message all roads must give the same
// texts, verdict and body: a table of messages chosen for where the roads
// could part (transfer encodings, charsets, blank rests, the kept prefix's
// edges, headers and From, Subject, Message-ID and Content-Type fields out
// of the ordinary), the whole corpus of real mail, and messages on both
// sides of the size at which the road changes.
#include <strings.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "content_type.h"
#include "message.h"
#include "raw_message.h"
#include "spool.h"
#include "text_codec.h"

namespace mirte::mail {
namespace {

// Encodes three input bytes at a time into four digits, putting '=' in place of the digits that a
// short last group lacks; for example "ab" gives v = 0x616200, which makes "YWI=". An empty input
// gives an empty string with no line break.
std::string Base64(std::string_view bytes, size_t line = 76) {
  static const char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out, run;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
    run += kDigits[(v >> 18) & 63];
    run += kDigits[(v >> 12) & 63];
    run += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
    run += i + 2 < bytes.size() ? kDigits[v & 63] : '=';
    // The run grows by four digits at a time, so with the default of 76 each full line holds
    // exactly 19 groups. A `line` that is not a multiple of four is rounded up to the next one.
    if (run.size() >= line) {
      out += run + "\r\n";
      run.clear();
    }
  }
  // The last partial line also ends in CR LF. Joining several results therefore puts padded groups
  // in the middle of a stream, as the "padded chunks" case does.
  if (!run.empty()) out += run + "\r\n";
  return out;
}

// Reserves the full length first, so the loop never reallocates. Zero `times` or an empty `text`
// gives an empty string.
std::string Repeat(std::string_view text, size_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (size_t i = 0; i < times; ++i) out.append(text);
  return out;
}

// A line of 76 bytes with its CR LF.
const std::string kLine =
    "The quick brown fox jumps over the lazy dog, again and again. 012345678\r\n";

// Five ordinary header fields come first, then `fields`, whose lines must each end in CR LF. The
// "\r\n" that follows is the empty line ending the header, so an empty `fields` still gives a
// well-formed message.
std::string Message(const std::string& fields, const std::string& body) {
  return "From: Sender <sender@example.com>\r\nTo: me@example.jp\r\nSubject: test\r\n"
         "Message-ID: <1@example.com>\r\nDate: Mon, 7 Dec 2026 10:00:00 +0900\r\n" +
         fields + "\r\n" + body;
}

// `name` is what SCOPED_TRACE prints when a check fails. `raw` is the complete message, header and
// body, exactly as it is parsed.
struct Case {
  std::string name;
  std::string raw;
};

// Header fields out of the ordinary, among those the roads read
// themselves: From, Subject, Message-ID and Content-Type.
std::vector<Case> OddFields() {
  // Each entry is only a field, with its own CR LF and any folded lines. WithField places it among
  // ordinary fields, so one table serves both the agreement test and the size-change test.
  return {
      {"From: an unclosed comment after the address", "From: taro@example.jp, (x\r\n"},
      {"From: an unclosed comment after a name", "From: Taro <taro@example.jp>, (x\r\n"},
      {"From: an unclosed comment alone", "From: taro@example.jp (x\r\n"},
      {"From: an unclosed quote", "From: \"Taro <taro@example.jp>\r\n"},
      {"From: an unclosed angle bracket", "From: Taro <taro@example.jp\r\n"},
      {"From: a stray angle bracket", "From: taro@example.jp>\r\n"},
      {"From: text after the address", "From: Taro <taro@example.jp> x\r\n"},
      {"From: two bracketed addresses", "From: <taro@example.jp> <jiro@example.jp>\r\n"},
      {"From: a group", "From: Group: taro@example.jp;\r\n"},
      {"From: an unclosed group", "From: Group: taro@example.jp\r\n"},
      {"From: a source route", "From: <@relay.example.net:taro@example.jp>\r\n"},
      {"From: a comment inside the address", "From: taro(x)@example.jp\r\n"},
      {"From: a blank inside the domain", "From: taro@exa mple.jp\r\n"},
      {"From: a domain literal", "From: taro@[192.0.2.1]\r\n"},
      {"From: a comma alone", "From: ,\r\n"},
      {"From: empty", "From:\r\n"},
      {"From: a comment folded and unclosed", "From: taro@example.jp (Taro\r\n Yamada\r\n"},
      {"From: an encoded-word for the address", "From: =?utf-8?q?taro=40example.jp?=\r\n"},
      {"From: two fields, the first broken",
       "From: taro@example.jp, (x\r\nFrom: jiro@example.jp\r\n"},
      {"From: a raw UTF-8 name", "From: \xe5\xa4\xaa\xe9\x83\x8e <taro@example.jp>\r\n"},
      {"From: a quoted backslash at the end", "From: \"a\\\" <taro@example.jp>\r\n"},
      {"From: a carrier's dots, unclosed comment", "From: taro..y.@docomo.ne.jp (x\r\n"},
      {"Subject: an unclosed encoded-word", "Subject: =?utf-8?B?5pel\r\n"},
      {"Subject: UTF-16 with a byte-order mark", "Subject: =?utf-16?B?/v8wQg==?=\r\n"},
      {"Subject: folded into nothing", "Subject:\r\n \r\n"},
      {"Subject: two", "Subject: one\r\nSubject: two\r\n"},
      {"Message-ID: folded", "Message-ID:\r\n <1@example.jp>\r\n"},
      {"Message-ID: two", "Message-ID: <1@example.jp>\r\nMessage-ID: <2@example.jp>\r\n"},
      {"Message-ID: raw 8-bit", "Message-ID: <\xe5\xa4\xaa@example.jp>\r\n"},
      {"Message-ID: unclosed", "Message-ID: <1@example.jp\r\n"},
      {"Content-Type: a report without boundary",
       "Content-Type: multipart/report; report-type=delivery-status\r\n"},
      {"Content-Type: a report part alone", "Content-Type: message/delivery-status\r\n"},
      {"Content-Type: an unclosed quote", "Content-Type: text/plain; charset=\"utf-8\r\n"},
      {"Content-Type: an unclosed comment", "Content-Type: text/plain (x; charset=utf-8\r\n"},
      {"Content-Type: two", "Content-Type: text/plain\r\nContent-Type: multipart/report\r\n"},
      {"Content-Type: UTF-16 text", "Content-Type: text/plain; charset=utf-16\r\n"},
  };
}

// A message with `field` among ordinary ones, which give way to it.
std::string WithField(const std::string& field, const std::string& body) {
  // The ordinary fields are added one by one. Each is dropped only when `field` has the same name,
  // so an odd From, Subject or Message-ID is the only one of its kind in the header.
  std::string header;
  for (const char* ordinary :
       {"From: Sender <sender@example.com>\r\n", "Subject: test\r\n", "Message-ID: <1@example.com>\r\n"}) {
    // Points just past the colon. For "From:" this is 5, so the comparison below includes the
    // colon, and "Subject" cannot match a longer name that merely starts with it.
    const size_t name = std::string_view(ordinary).find(':') + 1;
    // The name comparison ignores case. A Content-Type field matches none of the three, so it is
    // added with all of them kept.
    if (strncasecmp(field.c_str(), ordinary, name) != 0) header += ordinary;
  }
  // `field` already ends in CR LF, so the "\r\n" added here is the empty line between header and
  // body.
  return header + "To: me@example.jp\r\n" + field + "\r\n" + body;
}

std::vector<Case> Cases() {
  // Besides kana, the text holds characters such as ① and ㈱, which CP932 has beyond plain
  // Shift_JIS. The Shift_JIS-labelled cases below depend on that difference.
  const std::string utf8_text = "こんにちは、①㈱～の件です。\r\n";
  const std::string jis_text = "\x1b$B$3$s$K$A$O\x1b(B\r\n";  // こんにちは
  // Converts the same text, so the CP932 cases carry the same characters as the UTF-8 ones, in
  // other bytes.
  const std::string sjis_text = Utf8ToCp932(utf8_text);
  // Mixes the full-width blank U+3000, after conversion to CP932, with ASCII blanks. A rest of
  // blank text is thus recognised only if each road treats the encoded full-width blank as blank.
  const std::string full_width_blanks = Utf8ToCp932("\u3000\u3000 \t\r\n\u3000\r\n");
  // Entries that hold zero bytes give their length to std::string (6, 38 and 365). A plain literal
  // would end at the first zero byte and drop the rest of the message.
  std::vector<Case> cases = {
      {"plain ascii", Message("Content-Type: text/plain; charset=us-ascii\r\n", kLine)},
      {"no content type", Message("", "hello\r\n")},
      {"no body", Message("", "")},
      {"one blank byte", Message("", " ")},
      {"two bytes", Message("", "ab")},
      {"blank rest after text", Message("", "text\r\n" + Repeat(" \t\r\n", 3000))},
      {"full-width blank rest", Message("Content-Type: text/plain; charset=Shift_JIS\r\n",
                                        sjis_text + full_width_blanks)},
      {"only blanks", Message("", Repeat(" \r\n", 5000))},
      {"lone CR and LF in the body", Message("", "a\rb\nc\r\n\r\rd\n\n")},
      {"zero bytes in the body", Message("", std::string("a\0b\r\n\0", 6))},
      {"ascii with 8-bit bytes", Message("Content-Type: text/plain; charset=us-ascii\r\n",
                                         utf8_text)},
      {"undeclared CP932", Message("", sjis_text)},
      {"undeclared raw ISO-2022-JP", Message("", jis_text)},
      {"ISO-2022-JP", Message("Content-Type: text/plain; charset=ISO-2022-JP\r\n", jis_text)},
      {"UTF-8", Message("Content-Type: text/plain; charset=\"utf-8\"\r\n", utf8_text)},
      {"UTF-8 cut short", Message("Content-Type: text/plain; charset=utf-8\r\n",
                                  utf8_text + "\xe3\x81")},
      {"EUC-JP", Message("Content-Type: text/plain; charset=EUC-JP\r\n",
                         "\xa4\xb3\xa4\xf3\xa4\xcb\xa4\xc1\xa4\xcf\r\n")},
      {"Latin-1", Message("Content-Type: text/plain; charset=iso-8859-1\r\n", "caf\xe9\r\n")},
      {"unknown charset", Message("Content-Type: text/plain; charset=x-unknown\r\n", utf8_text)},
      {"charset with a language", Message("Content-Type: text/plain; charset*=utf-8''x\r\n",
                                          utf8_text)},
      {"charset with a byte beyond ASCII",
       Message("Content-Type: text/plain; charset=\"us-ascii\xf2\"\r\n", utf8_text)},
      {"base64", Message("Content-Transfer-Encoding: base64\r\n"
                         "Content-Type: text/plain; charset=utf-8\r\n",
                         Base64(utf8_text + kLine))},
      {"base64 in padded chunks",
       Message("Content-Transfer-Encoding: base64\r\n",
               Base64("ab") + Base64("cde") + Base64("f"))},
      {"base64 with garbage", Message("Content-Transfer-Encoding: base64\r\n",
                                      "YWJj!!\r\n ZGVm\r\n====\r\nZw\r\n")},
      {"base64, upper case and blanks", Message("Content-Transfer-Encoding:  BASE64 \r\n",
                                                Base64(kLine))},
      {"quoted-printable", Message("Content-Transfer-Encoding: quoted-printable\r\n"
                                   "Content-Type: text/plain; charset=utf-8\r\n",
                                   "caf=C3=A9 =E2=91=A0=\r\nsoft break=3D\r\n=\r\nend=2\r\n")},
      {"quoted-printable ISO-2022-JP",
       Message("Content-Transfer-Encoding: quoted-printable\r\n"
               "Content-Type: text/plain; charset=iso-2022-jp\r\n",
               "=1B$B$3$s=1B(B\r\n")},
      {"8bit", Message("Content-Transfer-Encoding: 8bit\r\n"
                       "Content-Type: text/plain; charset=utf-8\r\n", utf8_text)},
      {"unknown transfer encoding", Message("Content-Transfer-Encoding: x-weird\r\n", "abc\r\n")},
      {"uuencode", Message("Content-Transfer-Encoding: x-uuencode\r\n",
                           "begin 644 a.txt\r\n#86)C\r\n`\r\nend\r\n")},
      {"html only", Message("Content-Type: text/html; charset=utf-8\r\n", "<p>hi</p>\r\n")},
      {"octet stream", Message("Content-Type: application/octet-stream\r\n"
                               "Content-Transfer-Encoding: base64\r\n", Base64("\x01\x02zz"))},
      {"rfc822 headers alone", Message("Content-Type: text/rfc822-headers\r\n",
                                       "From: x@example.com\r\n")},
      {"garbage content type", Message("Content-Type: ;;;==\r\n", "abc\r\n")},
      {"content type without subtype", Message("Content-Type: text\r\n", "abc\r\n")},
      {"folded content type", Message("Content-Type: text/plain;\r\n\tcharset=\"utf-8\"\r\n",
                                      utf8_text)},
      {"lower-case field names", Message("content-type: text/plain; charset=utf-8\r\n"
                                         "content-transfer-encoding: base64\r\n",
                                         Base64(utf8_text))},
      {"multipart", Message("Content-Type: multipart/alternative; boundary=b\r\n",
                            "--b\r\nContent-Type: text/plain\r\n\r\nplain\r\n--b\r\n"
                            "Content-Type: text/html\r\n\r\n<p>html</p>\r\n--b--\r\n")},
      {"attachment before the text",
       Message("Content-Type: multipart/mixed; boundary=\"b\"\r\n",
               "preamble\r\n--b\r\nContent-Type: application/pdf\r\n"
               "Content-Disposition: attachment; filename=a.pdf\r\n"
               "Content-Transfer-Encoding: base64\r\n\r\n" + Base64(std::string(5000, '\x07')) +
               "--b\r\nContent-Type: image/png\r\n\r\n-- not a boundary\r\n--b-- no\r\n"
               "--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + utf8_text +
               "--b--\r\nepilogue\r\n")},
      {"only a text attachment",
       Message("Content-Type: multipart/mixed; boundary=b\r\n",
               "--b\r\nContent-Type: application/octet-stream\r\n\r\nxx\r\n"
               "--b\r\nContent-Type: text/plain\r\nContent-Disposition: attachment\r\n\r\n"
               "attached text\r\n--b--\r\n")},
      {"report with the returned message",
       Message("Content-Type: multipart/report; report-type=delivery-status; boundary=r\r\n",
               "--r\r\nContent-Type: text/plain\r\n\r\nundeliverable\r\n"
               "--r\r\nContent-Type: message/delivery-status\r\n\r\nAction: failed\r\n"
               "--r\r\nContent-Type: message/rfc822\r\n\r\nFrom: me@example.jp\r\n"
               "Content-Type: multipart/mixed; boundary=i\r\n\r\n--i\r\n"
               "Content-Type: application/zip\r\n\r\nPK\r\n--i--\r\n--r--\r\n")},
      {"nested alternative after a picture",
       Message("Content-Type: multipart/related; boundary=o\r\n",
               "--o\r\nContent-Type: image/gif\r\n\r\nGIF89a\r\n"
               "--o\r\nContent-Type: multipart/alternative; boundary=a\r\n\r\n"
               "--a\r\nContent-Type: text/html\r\n\r\n<p>x</p>\r\n"
               "--a\r\nContent-Type: text/plain\r\n\r\nplain text\r\n--a--\r\n--o--\r\n")},
      {"multipart without boundary", Message("Content-Type: multipart/mixed\r\n", "abc\r\n")},
      {"attached message", Message("Content-Type: message/rfc822\r\n",
                                   "From: inner@example.org\r\nSubject: inner\r\n\r\nbody\r\n")},
      {"delivery status", Message("Content-Type: message/delivery-status\r\n",
                                  "Reporting-MTA: dns; x\r\n")},
      {"bare line feeds", "From: a@example.com\nSubject: bare\nContent-Type: text/plain\n\n"
                          "line\nline\n"},
      {"folded subject", Message("Subject: =?ISO-2022-JP?B?GyRCJCobKEI=?=\r\n"
                                 " =?ISO-2022-JP?B?GyRCTGQbKEI=?=\r\n", "b\r\n")},
      {"raw 8-bit subject", "From: a@example.com\r\nSubject: " + sjis_text + "\r\n" + kLine},
      {"subject without blank", "From: a@example.com\r\nSubject:x\r\nDate:  d \r\n\r\nb\r\n"},
      {"empty subject", "From: a@example.com\r\nSubject:\r\n\r\nb\r\n"},
      {"blank continuation line", "From: a@example.com\r\nSubject: x\r\n  \r\n\r\nb\r\n"},
      {"two subjects", "From: a@example.com\r\nSubject: one\r\nSubject: two\r\n\r\nb\r\n"},
      {"list and auto marks", Message("List-Id: <l.example.com>\r\nAuto-Submitted: auto-replied\r\n"
                                      "Precedence: bulk\r\n", "b\r\n")},
      {"no from", "Subject: nobody\r\n\r\nb\r\n"},
      {"from group", "From: undisclosed-recipients:;\r\n\r\nb\r\n"},
      {"from garbage", "From: <<<@@@>>>\r\n\r\nb\r\n"},
      {"from with an encoded name",
       "From: =?UTF-8?B?5bGx55Sw?= <yamada@example.jp>\r\n\r\nb\r\n"},
      {"from a carrier", "From: \"taro..x.\"@docomo.ne.jp\r\n\r\nb\r\n"},
      {"from a carrier, bare", "From: taro..x.@ezweb.ne.jp\r\n\r\nb\r\n"},
      {"from with raw ISO-2022-JP name",
       "From: \x1b$B;3ED\x1b(B <yamada@example.jp>\r\n\r\nb\r\n"},
      {"two from", "From: a@example.com, b@example.com\r\n\r\nb\r\n"},
      {"MAILER-DAEMON", "From: MAILER-DAEMON\r\nSubject: Undelivered Mail\r\n\r\nb\r\n"},
      {"mbox From line", "From a@example.com Mon Dec  7 10:00:00 2026\r\nFrom: a@example.com\r\n"
                         "\r\nb\r\n"},
      {"junk line in header", "From: a@example.com\r\njunk\r\nSubject: s\r\n\r\nb\r\n"},
      {"blank before colon", "From : a@example.com\r\nSubject : s\r\n\r\nb\r\n"},
      {"8-bit field name", "From: a@example.com\r\nS\xe9: x\r\n\r\nb\r\n"},
      {"first line folded", " x\r\nFrom: a@example.com\r\n\r\nb\r\n"},
      {"lone CR in header", "From: a@example.com\r\nSubject: a\rb\r\n\r\nb\r\n"},
      {"zero byte in header", std::string("From: a@example.com\r\nSubject: a\0b\r\n\r\nb\r\n", 38)},
      {"no empty line", "From: a@example.com\r\nSubject: no body at all"},
      {"header only, ended", "From: a@example.com\r\nSubject: s\r\n"},
      {"Courier's notice for a message with a zero byte in a field",
       std::string("From: Mail Delivery Subsystem <postmaster>\r\n"
                   "Subject: Cannot display Unicode content\r\n"
                   "Content-Type: multipart/mixed; boundary=c\r\n\r\n"
                   "--c\r\nContent-Type: text/plain\r\n\r\nnotice\r\n"
                   "--c\r\nContent-Type: message/global\r\n\r\n"
                   "From: taro@example.jp\r\nTo: hanako\0\0\r\n"
                   "Content-Type: multipart/mixed; boundary=i\r\n\r\n"
                   "--i\r\nContent-Type: application/x-thing\r\n\r\nnobody reads this\r\n"
                   "--i--\r\n--c--\r\n",
                   365)},
      {"not a message", "just some text\r\n"},
      {"empty", ""},
  };
  // Every odd field is also tried inside a complete message with a short body, so these fields
  // pass through the full three-road comparison too.
  for (const Case& odd : OddFields()) cases.push_back({odd.name, WithField(odd.raw, "body\r\n")});
  // The edges of the body text kept with the message, and of the pieces the
  // content is read in.
  for (size_t size : {size_t(8191), size_t(8192), size_t(8193), kBodyKept - 1, kBodyKept,
                      kBodyKept + 1, size_t(64u << 10) * 3 + 7}) {
    // Every body is plain 'x' bytes with bare line feeds. The first line feed is at index 70, and
    // after that one comes every 76 bytes, leaving lines of 75 bytes before each line feed.
    std::string body(size, 'x');
    for (size_t i = 70; i < size; i += 76) body[i] = '\n';
    cases.push_back({"ascii body of " + std::to_string(size), Message("", body)});
    // Encodes the same bytes, so the decoded length equals `size` while the encoded text is about
    // a third longer.
    cases.push_back({"base64 body of " + std::to_string(size),
                     Message("Content-Transfer-Encoding: base64\r\n", Base64(body))});
    // Repeats the CP932 text until it is at least `size` bytes, then cuts it to exactly `size`.
    std::string sjis;
    while (sjis.size() < size) sjis += sjis_text;
    sjis.resize(size);  // may end inside a character
    cases.push_back({"CP932 body of " + std::to_string(size),
                     Message("Content-Type: text/plain; charset=Shift_JIS\r\n", sjis)});
    // Uses size / utf8_text.size() + 1 copies, always strictly more than `size` bytes and never
    // cut. Only the length near `size` is tested here, not a cut character.
    cases.push_back({"UTF-8 body near " + std::to_string(size),
                     Message("Content-Type: text/plain; charset=utf-8\r\n",
                             Repeat(utf8_text, size / utf8_text.size() + 1))});
    // One visible byte, then `size` blanks and CR LF, for `size` + 3 bytes in all. Nearly the
    // whole body is a blank rest that starts right at the beginning.
    cases.push_back({"text then blanks, " + std::to_string(size),
                     Message("", "x" + std::string(size, ' ') + "\r\n")});
  }
  return cases;
}

// The whole body text as a caller of the library receives it.
std::string WholeBody(const FetchedMessage& m) {
  // The buffer is one byte longer than body_length and filled with 0xff, so bytes that CopyBody
  // leaves unwritten are not zeros. Only the `n` bytes it reports are compared.
  std::string area(m.body_length + 1, '\xff');
  size_t n = CopyBody(m, area.data(), area.size());
  return area.substr(0, n);
}

// `raw` read as ParseMessage reads a message too large for memory: from
// the spool's temporary file.
bool ParseFromFile(const std::string& raw, FetchedMessage* out) {
  // With 0 given to the Spool, the check below requires a nonempty message to leave spool.memory()
  // null. ParseMessage then reads the message from the spool's file rather than from memory.
  Spool spool(0);
  RawMessageWriter writer(&spool, SIZE_MAX, RawMessageWriter::Contents::kRead);
  writer.Write(raw);
  writer.Finish();
  // An empty message writes nothing, so it is left out of the check on memory.
  if (!raw.empty()) {
    EXPECT_EQ(spool.memory(), nullptr);
  }
  // The spool overload of ParseMessage is the one that reads the stored message. The string
  // overload in ExpectSame is the in-memory road.
  return ParseMessage(spool, out);
}

// Compares only what is read from the header. Bodies are compared separately in ExpectSame. The
// size-change test uses only this part, because its bodies differ on purpose.
void ExpectSameReading(const FetchedMessage& a, const FetchedMessage& b) {
  EXPECT_EQ(a.subject, b.subject);
  EXPECT_EQ(a.message_id, b.message_id);
  EXPECT_EQ(a.date, b.date);
  EXPECT_EQ(a.from, b.from);
  EXPECT_EQ(a.automatic, b.automatic);
}

// ParseMessageWholly is the reference. Both the in-memory road and the file road must match it.
void ExpectSame(const std::string& raw) {
  FetchedMessage alone, whole, from_file;
  bool read_alone = ParseMessage(raw, &alone);
  bool read_whole = ParseMessageWholly(raw, &whole);
  bool read_from_file = ParseFromFile(raw, &from_file);
  // The verdicts are asserted before anything else. When they differ, ASSERT_EQ returns from this
  // helper and the fields are not compared.
  ASSERT_EQ(read_alone, read_whole);
  ASSERT_EQ(read_from_file, read_whole);
  // The body is checked three ways: its reported length, the `body` field kept with the message,
  // and the full text that CopyBody gives a caller.
  for (const FetchedMessage* m : {&alone, &from_file}) {
    ExpectSameReading(*m, whole);
    EXPECT_EQ(m->body_length, whole.body_length);
    EXPECT_EQ(m->body, whole.body);
    EXPECT_EQ(WholeBody(*m), WholeBody(whole));
  }
}

// SCOPED_TRACE names the failing case, since many cases share one raw layout and differ only in
// size.
TEST(MessagePaths, TableOfMessagesReadAloneAndWhollyAgree) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    ExpectSame(c.raw);
  }
}

// MIRTE_CORPUS_DIR must be defined when the test is built. Files are opened in binary mode so CR
// LF and 8-bit bytes reach the parsers unchanged.
TEST(MessagePaths, EveryCorpusMessageReadAloneAndWhollyAgrees) {
  namespace fs = std::filesystem;
  size_t count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(MIRTE_CORPUS_DIR)) {
    // Only files ending in ".eml" are read; every other file in the tree is skipped.
    if (entry.path().extension() != ".eml") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    SCOPED_TRACE(entry.path().string());
    ExpectSame(bytes.str());
    ++count;
  }
  // More than 500 messages must have been checked. An empty or misplaced corpus directory
  // therefore fails the test instead of passing it without a single check.
  EXPECT_GT(count, 500u);
}

// A message of one part is read without GMime's object tree only while the
// spool holds it in memory: the reading must not change at that size.
TEST(MessagePaths, TheReadingDoesNotChangeWhereTheRoadDoes) {
  // For each odd field, a small message gives the reference reading. Two larger messages with the
  // same header must then read the same way at Spool::kDefaultMemoryLimit bytes and one byte above
  // it.
  for (const Case& c : OddFields()) {
    SCOPED_TRACE(c.name);
    FetchedMessage small;
    ASSERT_TRUE(ParseMessage(WithField(c.raw, "hello\r\n"), &small));
    for (size_t size : {Spool::kDefaultMemoryLimit, Spool::kDefaultMemoryLimit + 1}) {
      std::string raw = WithField(c.raw, "");
      // Pads the body so the whole message is exactly `size` bytes. A 100-byte header part and a
      // size of L get L − 102 'y' bytes, then CR LF. The header must be shorter than the limit, or
      // the subtraction wraps around.
      raw += std::string(size - raw.size() - 2, 'y') + "\r\n";
      FetchedMessage large;
      // Each large message must still parse before its reading is compared with the small one's.
      ASSERT_TRUE(ParseMessage(raw, &large));
      ExpectSameReading(large, small);
    }
  }
}

// A From field that the strict parser cannot read whole names no sender,
// whichever road reads it: a reply could go to an address that the rest of
// the field was to change. The carriers' forms stay readable.
TEST(MessagePaths, OnlyAFromFieldReadWholeNamesASender) {
  // An empty `sender` means that no sender may be named. The last two rows are the carriers' forms
  // with dots, and in both the sender is given with any quotes removed.
  const struct {
    const char* field;
    const char* sender;
  } cases[] = {
      {"From: taro@example.jp, (x", ""},
      {"From: \"taro@example.jp", ""},
      {"From: Taro <taro@example.jp>", "taro@example.jp"},
      {"From: taro@example.jp (Taro)", "taro@example.jp"},
      {"From: \"taro..y.\"@docomo.ne.jp", "taro..y.@docomo.ne.jp"},
      {"From: taro..y.@docomo.ne.jp", "taro..y.@docomo.ne.jp"},
  };
  for (const auto& c : cases) {
    // Each field is tried in a one-part body and in a multipart body, so both roads are covered. A
    // body that starts with '-' selects the multipart form.
    for (const char* body : {"one part\r\n", "--b\r\n\r\ntwo parts\r\n--b--\r\n"}) {
      std::string raw = std::string(c.field) + "\r\nSubject: s\r\n";
      // Only the multipart body gets a Content-Type, with a boundary that matches the "--b" lines
      // in that body.
      if (body[0] == '-') raw += "Content-Type: multipart/mixed; boundary=b\r\n";
      FetchedMessage m;
      ASSERT_TRUE(ParseMessage(raw + "\r\n" + body, &m));
      // On failure, the raw message is printed beside the differing sender.
      EXPECT_EQ(m.from, c.sender) << raw;
    }
  }
}

// Every Content-Type field of `raw`, unfolded as it stands.
std::vector<std::string> ContentTypeFields(const std::string& raw) {
  // Lines are split at LF only. Every line in the input is scanned, header and body alike, so
  // Content-Type lines of nested parts are collected as well.
  std::vector<std::string> values;
  std::istringstream lines(raw);
  std::string line;
  bool in_field = false;
  while (std::getline(lines, line)) {
    // A line that starts with a space or tab continues the field collected last. It is joined with
    // CR LF so the value keeps its folding.
    if (in_field && !line.empty() && (line[0] == ' ' || line[0] == '\t')) {
      values.back() += "\r\n" + line;
      continue;
    }
    // A line must be longer than the 13 bytes of "Content-Type:", so a field with nothing after
    // the colon is not collected. Any other line ends the current field.
    in_field = line.size() > 13 && strncasecmp(line.c_str(), "Content-Type:", 13) == 0;
    // The value starts right after the colon, keeping its leading blank, as the table in the test
    // below does.
    if (in_field) values.push_back(line.substr(13));
  }
  return values;
}

// Only values that ReadCommonContentType accepts are counted and checked against GMime. A rejected
// value is left to GMime and compared with nothing.
void ExpectSameType(const std::string& value, size_t* read_here) {
  ContentType common;
  if (!ReadCommonContentType(value, &common)) return;
  ++*read_here;
  ContentType gmime = ReadContentTypeWithGMime(value);
  EXPECT_EQ(common.media, gmime.media) << value;
  EXPECT_EQ(common.subtype, gmime.subtype) << value;
  EXPECT_EQ(common.charset, gmime.charset) << value;
  EXPECT_EQ(common.boundary, gmime.boundary) << value;
}

TEST(MessagePaths, ContentTypesReadHereAreReadAsGMimeReadsThem) {
  // The first twelve entries are meant to be read here. The rest, after the comment, are forms
  // meant to be left to GMime.
  const std::vector<std::string> table = {
      " text/plain",
      "text/plain; charset=us-ascii",
      " TEXT/Plain; CHARSET=\"ISO-2022-JP\"\r\n",
      " text/plain;\r\n\tcharset=\"utf-8\";\r\n format=flowed",
      " multipart/mixed; boundary=\"----=_Part_1_2.3\"",
      " multipart/alternative;\r\n boundary=b1; charset=x",
      " multipart/report; report-type=delivery-status; boundary=\"a b:c\"",
      " text/plain; charset=utf-8;",
      " text/plain ; charset = utf-8 ",
      " application/octet-stream; name=\"file name.bin\"",
      " message/rfc822",
      " text/plain; charset=\"\"",
      // Forms left to GMime.
      " text/plain; charset*=utf-8''x",
      " text/plain; charset=\"a\\\"b\"",
      " text/plain (comment); charset=utf-8",
      " text/plain; charset=utf-8; charset=iso-8859-1",
      " text/plain;; charset=utf-8",
      " text",
      " text/plain; charset",
      " ;;;==",
      "",
  };
  size_t read_here = 0;
  for (const std::string& value : table) ExpectSameType(value, &read_here);
  // Requires exactly twelve acceptances. The count alone does not show which entries were
  // accepted.
  EXPECT_EQ(read_here, 12u);

  namespace fs = std::filesystem;
  size_t fields = 0;
  // The table's count is reused for the corpus, so it is reset before the corpus is read.
  read_here = 0;
  for (const auto& entry : fs::recursive_directory_iterator(MIRTE_CORPUS_DIR)) {
    if (entry.path().extension() != ".eml") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    for (const std::string& value : ContentTypeFields(bytes.str())) {
      ++fields;
      ExpectSameType(value, &read_here);
    }
  }
  // The integer division needs more than nine tenths: with 1000 fields, at least 901 must be read
  // here.
  EXPECT_GT(read_here, fields * 9 / 10) << "the common form is the usual one";
}

}  // namespace
}  // namespace mirte::mail
