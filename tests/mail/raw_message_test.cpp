// A message on its way to the parser: ordinary mail passes unchanged, and
// whatever a stranger makes too large for the parser is cut where the
// program does not look.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "message.h"
#include "raw_message.h"
#include "spool.h"
#include "text_codec.h"

namespace mirte::mail {
namespace {

// Writes `raw` in pieces of `piece` bytes (0: at once) and returns what the
// parser would see.
std::string Written(const std::string& raw, size_t piece = 0, bool* cut = nullptr) {
  Spool spool;
  RawMessageWriter writer(&spool, SIZE_MAX);
  if (piece == 0) piece = raw.size() + 1;
  for (size_t at = 0; at < raw.size(); at += piece) writer.Write(std::string_view(raw).substr(at, piece));
  writer.Finish();
  if (cut) *cut = writer.cut();
  EXPECT_NE(spool.memory(), nullptr) << "kept in memory for the test";
  return spool.memory() ? *spool.memory() : std::string();
}

const std::vector<std::string>& OrdinaryMessages() {
  static const std::vector<std::string> messages = {
      "From: a@example.com\r\nSubject: hi\r\n\r\nbody\r\n",
      "From: a@example.com\nSubject: bare line feeds\n\nbody\n-- \nsignature\n",
      "Subject: =?ISO-2022-JP?B?GyRCPCtGMEpWPy4bKEI=?=\r\n =?ISO-2022-JP?B?GyRCJUYlOSVILSEbKEI=?=\r\n"
      "From: x@example.jp\r\nContent-Type: text/plain; charset=ISO-2022-JP\r\n\r\n"
      "\x1b$BK\\J8\x1b(B\r\n",
      "From: c@example.org\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\npreamble\r\n"
      "--b1\r\nContent-Type: multipart/alternative; boundary=b2\r\n\r\n"
      "--b2\r\nContent-Type: text/plain\r\n\r\ntext\r\n--b2\r\nContent-Type: text/html\r\n\r\n"
      "<p>html</p>\r\n--b2--\r\n"
      "--b1\r\nContent-Type: message/rfc822\r\n\r\nFrom: inner@example.org\r\nSubject: inner\r\n\r\n"
      "inner body\r\n--b1\r\nContent-Type: application/octet-stream\r\n"
      "Content-Disposition: attachment; filename=\"a.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
      "AAECAw==\r\n--b1--\r\nepilogue\r\n",
      "From: d@example.org\r\nContent-Type: multipart/digest; boundary=d\r\n\r\n--d\r\n\r\n"
      "From: one@example.org\r\nSubject: one\r\n\r\nfirst\r\n--d\r\n\r\nFrom: two@example.org\r\n\r\n"
      "second\r\n--d--\r\n",
      "no header at all, just text\r\n",
      "From: e@example.org\r\nSubject: no final line end",
  };
  return messages;
}

TEST(RawMessageWriter, OrdinaryMailPassesUnchangedWhateverThePieces) {
  for (const std::string& raw : OrdinaryMessages()) {
    for (size_t piece : {0, 1, 2, 7, 64}) {
      bool cut = true;
      EXPECT_EQ(Written(raw, piece, &cut), raw) << piece << "\n" << raw;
      EXPECT_FALSE(cut);
    }
  }
}

TEST(RawMessageWriter, HeadersTooLargeForTheParserAreCutWhereTheProgramDoesNotLook) {
  const std::string words = [] {
    std::string s;
    for (int i = 0; i < 150000; ++i) s += "=?a?B?x";  // about 1 MB
    return s;
  }();
  const std::string junk(1u << 20, 'j');
  struct Case {
    const char* name;
    std::string raw;
    std::string subject;  // expected after parsing
    size_t body_length;
  };
  const Case cases[] = {
      {"a Subject of a megabyte",
       "From: a@example.com\r\nSubject: keep " + words + "\r\n\r\nbody text\r\n",
       "keep " + words.substr(0, 16384 - 14), 9},
      {"a field repeated ten thousand times",
       "From: a@example.com\r\nSubject: first\r\n" + [] {
         std::string s;
         for (int i = 0; i < 10000; ++i) s += "Subject: again\r\nTo: x@example.com, y@example.com\r\n";
         return s;
       }() + "\r\nbody\r\n",
       "first", 4},
      {"a part header of megabytes",
       "From: a@example.com\r\nSubject: parts\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
       "--b\r\nContent-Type: text/plain; charset=us-ascii\r\nContent-Description: " + words +
           "\r\nX-Junk: " + junk + "\r\n" + "X-More: " + junk + "\r\n\r\nthe text\r\n--b--\r\n",
       "parts", 8},
      {"an attached message whose header is megabytes",
       "From: a@example.com\r\nSubject: attached\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
       "--b\r\nContent-Type: message/rfc822\r\n\r\nSubject: " + words + "\r\nX-Junk: " + junk +
           "\r\n\r\ninner\r\n--b\r\nContent-Type: text/plain\r\n\r\nouter text\r\n--b--\r\n",
       "attached", 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool cut = false;
    std::string written = Written(c.raw, 4096, &cut);
    EXPECT_TRUE(cut);
    EXPECT_LT(written.size(), 200u << 10);
    FetchedMessage m;
    ASSERT_TRUE(ParseMessage(written, &m));
    EXPECT_EQ(m.subject, c.subject);
    EXPECT_EQ(m.from, "a@example.com");
    EXPECT_EQ(m.body_length, c.body_length);
  }
}

TEST(RawMessageWriter, ContentsNobodyReadsAreNotKept) {
  const std::string attachment(30000, 'A');
  const std::string raw =
      "From: a@example.com\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
      "--b\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
      "\r\n" + attachment + "\r\n--b\r\nContent-Type: text/plain\r\n\r\nthe text\r\n"
      "--b\r\nContent-Type: message/rfc822\r\n\r\nSubject: inner\r\n\r\ninner body\r\n--b--\r\n";
  for (size_t piece : {0, 7, 4096}) {
    Spool spool;
    RawMessageWriter writer(&spool, SIZE_MAX, RawMessageWriter::Contents::kRead);
    if (piece == 0) piece = raw.size();
    for (size_t at = 0; at < raw.size(); at += piece) writer.Write(std::string_view(raw).substr(at, piece));
    writer.Finish();
    ASSERT_NE(spool.memory(), nullptr);
    const std::string& kept = *spool.memory();
    EXPECT_EQ(kept.find("AAAA"), std::string::npos) << piece;
    for (const char* part : {"Content-Type: application/octet-stream", "the text", "inner body", "--b--"}) {
      EXPECT_NE(kept.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(Written(raw, piece == raw.size() ? 0 : piece), raw) << "all kept unless asked";
  }
}

TEST(RawMessageWriter, PartsBeyondTheLimitBecomeTextOfTheLastOne) {
  std::string raw = "From: a@example.com\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
                    "--b\r\nContent-Type: text/plain\r\n\r\nfirst part\r\n";
  for (int i = 0; i < 2000; ++i) raw += "--b\r\nContent-Type: application/x-part\r\n\r\nx\r\n";
  raw += "--b--\r\n";
  std::string written = Written(raw);
  size_t boundaries = 0, indented = 0;
  for (size_t at = written.find("\n--b\r\n"); at != std::string::npos;
       at = written.find("\n--b\r\n", at + 1)) {
    ++boundaries;
  }
  for (size_t at = written.find("\n --b\r\n"); at != std::string::npos;
       at = written.find("\n --b\r\n", at + 1)) {
    ++indented;
  }
  EXPECT_EQ(boundaries, static_cast<size_t>(RawMessageWriter::kMaxParts - 1));
  EXPECT_EQ(boundaries + indented, 2001u);
  FetchedMessage m;
  ASSERT_TRUE(ParseMessage(raw, &m));
  EXPECT_EQ(m.body, "first part");
}

// Of a header larger than the parser is given, every field is still read
// for the marks of machine mail; parts beyond the parser's limit, which may
// hold a report, make the message machine mail. The bytes kept stay
// bounded whatever the header's size.
TEST(RawMessageWriter, MarksFarDownTheHeaderOrDeepInThePartsAreSeen) {
  auto repeat = [](const std::string& line, size_t times) {
    std::string s;
    s.reserve(line.size() * times);
    for (size_t i = 0; i < times; ++i) s += line;
    return s;
  };
  const std::string kilobyte_fields = repeat("X-Filler: " + std::string(1012, 'f') + "\r\n", 1100);
  const std::string received = repeat(
      "Received: from relay.example.net (relay.example.net [192.0.2.1]) by mx.example.jp\r\n"
      "\t(Postfix) with ESMTPS id 4Xy7Zq1AbCz9sWd for <taro@example.jp>; Mon, 7 Dec 2026\r\n",
      6500);
  auto parts = [&](size_t count, const std::string& last) {
    return "Content-Type: multipart/mixed; boundary=b\r\n\r\n" +
           repeat("--b\r\nContent-Type: text/plain\r\n\r\npart\r\n", count) + last + "--b--\r\n";
  };
  std::string nested = "Content-Type: multipart/mixed; boundary=n0\r\n\r\n";
  for (int i = 1; i <= 40; ++i) {
    nested += "--n" + std::to_string(i - 1) + "\r\nContent-Type: multipart/mixed; boundary=n" +
              std::to_string(i) + "\r\n\r\n";
  }
  nested += "--n40\r\nContent-Type: message/delivery-status\r\n\r\nAction: failed\r\n";
  for (int i = 40; i >= 0; --i) nested += "--n" + std::to_string(i) + "--\r\n";
  const std::string report = "--b\r\nContent-Type: message/delivery-status\r\n\r\nAction: failed\r\n";
  struct Case {
    const char* name;
    std::string raw;
    std::string automatic;
  };
  const Case cases[] = {
      {"1,100 fields of 1 KB before Auto-Submitted",
       "From: taro@example.jp\r\nSubject: s\r\n" + kilobyte_fields +
           "Auto-Submitted: auto-replied\r\n\r\nbody\r\n",
       "auto-reply: Auto-Submitted auto-replied"},
      {"6,500 Received fields before List-Id",
       "From: taro@example.jp\r\nSubject: s\r\n" + received + "List-Id: <jp.lists.example.jp>\r\n\r\nb\r\n",
       "list: List-Id <jp.lists.example.jp>"},
      {"1,100 fields of 1 KB before a null envelope sender",
       "From: taro@example.jp\r\nSubject: s\r\n" + kilobyte_fields + "Return-Path: <>\r\n\r\nb\r\n",
       "bounce: Return-Path <>"},
      {"postmaster's envelope after 1,100 fields, a bounce's subject",
       "From: mailer@example.jp\r\nSubject: Undeliverable: hello\r\n" + kilobyte_fields +
           "X-Spam: no\r\nReturn-Path: <postmaster@example.jp>\r\n\r\nb\r\n",
       "bounce: Subject Undeliverable: hello"},
      {"100,000 list fields",
       "From: taro@example.jp\r\nSubject: s\r\n" + kilobyte_fields +
           repeat("List-Id: <jp.lists.example.jp>\r\n", 100000) + "\r\nb\r\n",
       "list: List-Id <jp.lists.example.jp>"},
      {"a person's long header, From and Subject last",
       received + "From: taro@example.jp\r\nSubject: late\r\n\r\nb\r\n", ""},
      {"a delivery report after the 499th part",
       "From: postmaster@example.jp\r\nSubject: hello\r\n" + parts(499, report), "parts: more than 499"},
      {"600 parts of a person's message",
       "From: taro@example.jp\r\nSubject: hello\r\n" + parts(600, ""), "parts: more than 499"},
      {"a delivery report's type after 20 KB of its part's header",
       "From: postmaster@example.jp\r\nSubject: hello\r\n" +
           parts(1, "--b\r\n" + repeat("X-Junk: " + std::string(1000, 'j') + "\r\n", 20) +
                        "Content-Type: message/delivery-status\r\n\r\nAction: failed\r\n"),
       "report: a report part"},
      {"a delivery report 40 multiparts deep",
       "From: postmaster@example.jp\r\nSubject: hello\r\n" + nested, "report: a report part"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Spool spool(SIZE_MAX);
    RawMessageWriter writer(&spool, SIZE_MAX, RawMessageWriter::Contents::kRead);
    writer.Write(c.raw);
    writer.Finish();
    EXPECT_LT(spool.size(), RawMessageWriter::kBlockMax + (256u << 10));
    FetchedMessage fetched, wholly;
    ASSERT_TRUE(ParseMessage(c.raw, &fetched));
    ASSERT_TRUE(ParseMessageWholly(c.raw, &wholly));
    EXPECT_EQ(fetched.automatic, c.automatic);
    EXPECT_EQ(wholly.automatic, c.automatic);
    EXPECT_EQ(fetched.from, wholly.from);
    if (c.automatic.empty()) {
      EXPECT_EQ(fetched.from, "taro@example.jp");
      EXPECT_EQ(fetched.subject, "late");
    }
  }
}

}  // namespace
}  // namespace mirte::mail
