/*
 * Tests PollAndReply, which polls a scripted mailbox, keeps one record per message in the
 * document's parallel arrays and in RvData.dat, and sends an automatic reply to the messages that
 * qualify. The fixture owns a RecordingUiPort, a CPenwickDoc bound to it and a
 * ScriptedMailLibrary. Cycle runs one poll against them, and tests then inspect the library's sent
 * mail and call trace, the log lines, the flags and the stored file. Many tests run several cycles
 * on the same document to show that records persist and a message is answered once. Table-driven
 * tests build a fresh document and library per case and unlink RvData.dat so each case starts
 * without records.
 */
#include "poll_and_reply.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <deque>

#include "activity_log.h"
#include "auto_reply_control.h"
#include "folder_lock.h"
#include "nmail.h"
#include "recording_ui_port.h"
#include "scripted_mail_library.h"
#include "temp_dir.h"
#include "text_codec.h"

namespace mirte {
namespace {

using testing::LogLines;
using testing::RecordingUiPort;
using testing::ScriptedMailLibrary;
using testing::ScriptedMessage;

// Builds a ScriptedMessage in aggregate order subject, tag, from, auto_headers, body; the tag is
// what later tests compare with m_aMailTag, and auto_headers is extra header text in CRLF lines.
ScriptedMessage Msg(const std::string& from, const std::string& tag,
                    const std::string& subject = "hello", const std::string& body = "text",
                    const std::string& auto_headers = "") {
  return {subject, tag, from, auto_headers, body};
}

class PollAndReplyTest : public testing::WorkDirTest {
 protected:
  // Every reply in these tests comes from this account; subject and body are stored as CP932
  // because the sent text is decoded back with Cp932ToUtf8 before comparison, and port 587 is
  // checked on the sent message.
  void SetUp() override {
    doc_.SetMailAddress("me@example.jp");
    doc_.SetPop3Server("pop.example.jp");
    doc_.SetSmtpServer("smtp.example.jp");
    doc_.SetUserName("me");
    doc_.SetPassword("secret");
    doc_.SetSmtpPort(587);
    doc_.SetReplySubject(Cp932("自動返信"));
    doc_.SetReplyBody(Cp932("ありがとうございます"));
  }

  // On success the tests expect the number of messages in the mailbox, whether or not any reply
  // went out (three answered-before messages still return 3); failures return negative codes.
  int Cycle() { return PollAndReply(doc_, library_, ui_); }

  std::vector<std::string> SentTo() const {
    std::vector<std::string> to;
    for (const auto& m : library_.sent) to.push_back(m.to);
    return to;
  }

  // Each expected log line ends with this stamp, so the expectations assume the port reports the
  // same time for every line written in one test.
  std::string Stamp() const { return LogTimeStamp(ui_.now); }

  RecordingUiPort ui_;
  // Declared after ui_ because members are built in declaration order and the document takes the
  // port at construction.
  CPenwickDoc doc_{ui_};
  ScriptedMailLibrary library_;
};

// A cycle on an emptied mailbox returns 0, clears all four record arrays and rewrites the file as
// four zero bytes; nothing is sent and no box is shown.
TEST_F(PollAndReplyTest, EmptyMailboxEmptiesTheRecords) {
  library_.mailbox = {Msg("a@example.com", "1"), Msg("b@example.com", "2")};
  EXPECT_EQ(Cycle(), 2);
  library_.mailbox.clear();
  library_.sent.clear();
  EXPECT_EQ(Cycle(), 0);
  EXPECT_TRUE(doc_.m_aFrom.empty() && doc_.m_aMailTag.empty() &&
              doc_.m_aBodyLength.empty() && doc_.m_aFlags.empty());
  EXPECT_EQ(doc_.GetRecordCount(), 0);
  EXPECT_EQ(testing::ReadFile("RvData.dat"), testing::Hex("00 00 00 00"));
  EXPECT_TRUE(ui_.Boxes().empty());
  EXPECT_TRUE(library_.sent.empty());
}

TEST_F(PollAndReplyTest, NewMessagesAreAnsweredOnceInOrder) {
  library_.mailbox = {Msg("a@example.com", "1"), Msg("b@example.com", "2"),
                      Msg("c@example.com", "3")};
  EXPECT_EQ(Cycle(), 3);
  EXPECT_EQ(SentTo(), (std::vector<std::string>{"a@example.com", "b@example.com", "c@example.com"}));
  EXPECT_EQ(library_.sent[0].from, "me@example.jp");
  EXPECT_EQ(library_.sent[0].server, "smtp.example.jp");
  EXPECT_EQ(library_.sent[0].port, 587);
  EXPECT_EQ(Cp932ToUtf8(library_.sent[0].subject), "自動返信");
  EXPECT_EQ(Cp932ToUtf8(library_.sent[0].body), "ありがとうございます");
  const std::string stamp = Cp932ToUtf8(Stamp());
  EXPECT_EQ(LogLines(), (std::vector<std::string>{
                            "送信アドレス(me@example.jpa@example.com)" + stamp,
                            "送信アドレス(me@example.jpb@example.com)" + stamp,
                            "送信アドレス(me@example.jpc@example.com)" + stamp}));
  // 0x11 is what the tests expect for a record whose reply counts as sent; unanswered records hold
  // 0x01.
  EXPECT_EQ(doc_.m_aFlags, (std::vector<uint8_t>{0x11, 0x11, 0x11}));
  EXPECT_EQ(doc_.GetRecordCount(), 3);

  // The records file holds what the store reads back.
  CPenwickDoc stored(ui_);
  // A second document reads the file back, so the in-memory records must match what was written to
  // disk.
  stored.SetSettingsMode(0);
  stored.LoadFile("RvData.dat");
  EXPECT_EQ(stored.m_aFrom, doc_.m_aFrom);
  EXPECT_EQ(stored.m_aFlags, doc_.m_aFlags);

  library_.sent.clear();
  // Same three messages again: the count is still 3 but nothing is sent, since each record is
  // already 0x11.
  EXPECT_EQ(Cycle(), 3);
  EXPECT_TRUE(library_.sent.empty());

  library_.mailbox.push_back(Msg("d@example.com", "4"));
  EXPECT_EQ(Cycle(), 4);
  EXPECT_EQ(SentTo(), std::vector<std::string>{"d@example.com"});
}

// In-Reply-To is copied from the answered message's Message-ID; an empty Message-ID value and a
// missing header both give an empty string.
TEST_F(PollAndReplyTest, RepliesReferToTheMessageTheyAnswer) {
  library_.mailbox = {Msg("a@example.com", "1", "s", "b", "Message-ID: <one@example.com>\r\n"),
                      Msg("b@example.com", "2", "s", "b", "Message-ID: \r\n"),
                      Msg("c@example.com", "3")};
  EXPECT_EQ(Cycle(), 3);
  ASSERT_EQ(library_.sent.size(), 3u);
  EXPECT_EQ(library_.sent[0].in_reply_to, "<one@example.com>");
  EXPECT_EQ(library_.sent[1].in_reply_to, "");
  EXPECT_EQ(library_.sent[2].in_reply_to, "");
}

TEST_F(PollAndReplyTest, SendConditions) {
  struct Case {
    int keyword_check, empty_body_check;
    std::string subject;
    size_t body_length;
    bool sent;
  };
  // Keyword matching is exact and case-sensitive ("kw" and "KW " fail). The empty-body check
  // accepts bodies of 0 or 1 byte but not 2 or 3. With both checks on, both must hold: "KW" with 3
  // bytes and "x" with 0 bytes are not answered. With both off, even a 5000-byte body is answered.
  const Case cases[] = {
      {1, 0, "KW", 10, true},   {1, 0, "kw", 10, false}, {1, 0, "KW ", 10, false},
      {0, 1, "x", 0, true},     {0, 1, "x", 1, true},    {0, 1, "x", 2, false},
      {0, 1, "x", 3, false},    {1, 1, "KW", 2, true},   {1, 1, "KW", 3, false},
      {1, 1, "x", 0, false},    {0, 0, "x", 5000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subject + " " + std::to_string(c.body_length) + " " +
                 std::to_string(c.keyword_check) + std::to_string(c.empty_body_check));
    CPenwickDoc doc(ui_);
    doc.SetMailAddress("me@example.jp");
    doc.SetKeyword("KW");
    doc.SetKeywordCheck(c.keyword_check);
    doc.SetEmptyBodyCheck(c.empty_body_check);
    ScriptedMailLibrary library;
    library.mailbox = {Msg("a@example.com", "1", c.subject, std::string(c.body_length, 'b'))};
    ::unlink("RvData.dat");
    // The count is 1 either way; only the send and the flag (0x11 or 0x01) depend on the
    // conditions.
    EXPECT_EQ(PollAndReply(doc, library, ui_), 1);
    EXPECT_EQ(library.sent.size(), c.sent ? 1u : 0u);
    EXPECT_EQ(doc.m_aFlags[0], c.sent ? 0x11 : 0x01);
  }
}

// A record left at 0x01 is weighed again each cycle: with the keyword check on, b stays unanswered
// over two cycles; once the check is off the third cycle answers b, while a is not answered twice.
TEST_F(PollAndReplyTest, MessageThatFailedTheConditionsIsAnsweredOnceTheyChange) {
  doc_.SetKeyword("KW");
  doc_.SetKeywordCheck(1);
  library_.mailbox = {Msg("a@example.com", "1", "KW"), Msg("b@example.com", "2", "other")};
  EXPECT_EQ(Cycle(), 2);
  EXPECT_EQ(SentTo(), std::vector<std::string>{"a@example.com"});
  EXPECT_EQ(Cycle(), 2);
  EXPECT_EQ(SentTo(), std::vector<std::string>{"a@example.com"});
  doc_.SetKeywordCheck(0);
  EXPECT_EQ(Cycle(), 2);
  EXPECT_EQ(SentTo(), (std::vector<std::string>{"a@example.com", "b@example.com"}));
}

TEST_F(PollAndReplyTest, FailedSendStopsReplyingForThisCycle) {
  library_.mailbox = {Msg("a@example.com", "1"), Msg("b@example.com", "2"),
                      Msg("c@example.com", "3")};
  // send_results are consumed one per send: a's reply succeeds, b's gets NMAIL_ERR_TEMPORARY. The
  // cycle then returns -5, End is still the last library call, c is never tried, and its flag
  // stays 0x01 beside b's.
  library_.send_results = {1, NMAIL_ERR_TEMPORARY};
  CycleOutcome outcome;
  EXPECT_EQ(PollAndReply(doc_, library_, ui_, &outcome), -5);
  EXPECT_EQ(outcome.library_code, NMAIL_ERR_TEMPORARY);
  EXPECT_EQ(library_.calls.back(), "End");
  const std::string stamp = Cp932ToUtf8(Stamp());
  EXPECT_EQ(LogLines(), (std::vector<std::string>{
                            "送信アドレス(me@example.jpa@example.com)" + stamp,
                            "送信失敗(me@example.jpb@example.com)" + stamp}));
  EXPECT_EQ(doc_.m_aFlags, (std::vector<uint8_t>{0x11, 0x01, 0x01}));
  CPenwickDoc stored(ui_);
  std::string reason;
  // The flags written before the cycle ended are on disk, and a fresh document reads them as
  // current.
  ASSERT_EQ(stored.RefreshRecords(&reason), CPenwickDoc::RecordsState::kCurrent);
  EXPECT_EQ(stored.m_aFlags, doc_.m_aFlags);
}

TEST_F(PollAndReplyTest, FailuresBeforeTheMailboxIsOpen) {
  struct Case {
    const char* name;
    int init, connect, auth;
    int expected;
    std::vector<std::string> calls;
  };
  // Init failing gives -1 with only Init and End called. A failed connect gives -2, and Close
  // still runs with the connect result -1. Auth failures pass through as -4 or -3, and
  // NMAIL_ERR_NO_APOP is reported as -3. Every path that gets past Init ends with End.
  const std::vector<Case> cases = {
      {"init", -1, 7, 0, -1, {"Init", "End"}},
      {"connect", 0, -1, 0, -2, {"Init", "Connect pop.example.jp:110", "Close -1", "End"}},
      {"time-out", 0, 7, -4, -4,
       {"Init", "Connect pop.example.jp:110", "Auth 7 me secret 1", "Close 7", "End"}},
      {"refused", 0, 7, -3, -3,
       {"Init", "Connect pop.example.jp:110", "Auth 7 me secret 1", "Close 7", "End"}},
      {"no APOP", 0, 7, NMAIL_ERR_NO_APOP, -3,
       {"Init", "Connect pop.example.jp:110", "Auth 7 me secret 1", "Close 7", "End"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedMailLibrary library;
    library.init_result = c.init;
    library.connect_result = c.connect;
    library.auth_result = c.auth;
    EXPECT_EQ(PollAndReply(doc_, library, ui_), c.expected);
    EXPECT_EQ(library.calls, c.calls);
  }
  // No cycle here reached the mailbox, so neither the records file nor the log was created. The
  // port still shows the wait state first and the ready state last.
  EXPECT_FALSE(testing::FileExists("RvData.dat"));
  EXPECT_FALSE(testing::FileExists("log.txt"));
  EXPECT_EQ(ui_.events.front(), "wait");
  EXPECT_EQ(ui_.events.back(), "ready");
}

// What the records must protect against when the mailbox changes between
// cycles or holds odd messages.
TEST_F(PollAndReplyTest, RecordsFollowTheirMessages) {
  struct Case {
    const char* name;
    std::vector<ScriptedMessage> before, after;
    std::vector<std::string> sent_after;
    std::vector<uint8_t> flags_after;
    int keyword_check;
  };
  auto a = Msg("a@example.com", "1", "KW"), b = Msg("b@example.com", "2", "KW"),
       c = Msg("c@example.com", "3", "KW"), other = Msg("o@example.com", "9", "other");
  // Records are matched to messages by tag, not by position. When a is deleted, b moves to
  // position 0 but keeps its own 0x11 record. In the "wrong person" case the 0x01 record that
  // belonged to other at position 0 does not lead to a reply to b. A message listed twice is
  // answered once, and both of its records are marked.
  const std::vector<Case> cases = {
      {"first message deleted: the second is not answered again", {a, b}, {b}, {}, {0x11}, 0},
      {"deleted and a new one arrives", {a, b}, {b, c}, {"c@example.com"}, {0x11, 0x11}, 0},
      // The unanswered record at position 0 must not send the reply for the
      // message that moved there to the other sender.
      {"never to the wrong person", {other, b}, {b}, {}, {0x11}, 1},
      {"the same message twice", {}, {a, a}, {"a@example.com"}, {0x11, 0x11}, 0},
      {"the same message twice, later cycle", {a}, {a, a}, {}, {0x11, 0x11}, 0},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    ::unlink("RvData.dat");
    CPenwickDoc doc(ui_);
    doc.SetMailAddress("me@example.jp");
    doc.SetKeyword("KW");
    doc.SetKeywordCheck(t.keyword_check);
    ScriptedMailLibrary library;
    library.mailbox = t.before;
    PollAndReply(doc, library, ui_);
    library.sent.clear();
    library.mailbox = t.after;
    // The count follows the mailbox after the change, not the number of records before it.
    EXPECT_EQ(PollAndReply(doc, library, ui_), static_cast<int>(t.after.size()));
    std::vector<std::string> sent;
    for (const auto& m : library.sent) sent.push_back(m.to);
    EXPECT_EQ(sent, t.sent_after);
    EXPECT_EQ(doc.m_aFlags, t.flags_after);
    // After the cycle the sender and tag arrays line up with the new mailbox order, position by
    // position.
    for (size_t i = 0; i < t.after.size(); ++i) {
      EXPECT_EQ(doc.m_aFrom[i], t.after[i].from) << i;
      EXPECT_EQ(doc.m_aMailTag[i], t.after[i].tag) << i;
    }
    // A third cycle sends nothing more.
    library.sent.clear();
    PollAndReply(doc, library, ui_);
    EXPECT_TRUE(library.sent.empty());
  }
}

TEST_F(PollAndReplyTest, FailedFetchForgetsNothing) {
  // The connection breaks off in the middle of a cycle: message 2 cannot be
  // read. Its record stays, and it is not answered a second time later.
  library_.mailbox = {Msg("a@example.com", "1"), Msg("b@example.com", "2"),
                      Msg("c@example.com", "3")};
  // The first cycle answers all three messages. The second then sees a fetch failure on message 2,
  // a size failure on 3, and a new message 4 whose fetch also fails.
  EXPECT_EQ(Cycle(), 3);
  library_.sent.clear();
  library_.mailbox[1].fetch_fails = true;
  library_.mailbox[2].size_fails = true;
  library_.mailbox.push_back(Msg("d@example.com", "4"));
  library_.mailbox[3].fetch_fails = true;
  EXPECT_EQ(Cycle(), 4);
  EXPECT_TRUE(library_.sent.empty());
  // Answered records survive failed reads with their sender and 0x11. The unread new message gets
  // a record with an empty sender and 0x01, so the next cycle tries it again.
  EXPECT_EQ(doc_.m_aFrom, (std::vector<std::string>{"a@example.com", "b@example.com",
                                                    "c@example.com", ""}));
  EXPECT_EQ(doc_.m_aFlags, (std::vector<uint8_t>{0x11, 0x11, 0x11, 0x01}));
  for (auto& m : library_.mailbox) m.fetch_fails = m.size_fails = false;
  EXPECT_EQ(Cycle(), 4);
  EXPECT_EQ(SentTo(), std::vector<std::string>{"d@example.com"});
}

TEST_F(PollAndReplyTest, MessagesThatAreNeverAnswered) {
  struct Case {
    const char* name;
    std::string from;
    std::string auto_headers;
  };
  const Case cases[] = {
      {"no sender", "", ""},
      {"sender without domain", "MAILER-DAEMON", ""},
      {"sender with a blank", "a b@example.com", ""},
      {"empty return path", "x@example.com", "Return-Path: <>\r\n"},
      {"auto-replied", "x@example.com", "Auto-Submitted: auto-replied\r\n"},
      {"auto-generated with a comment", "x@example.com",
       "Auto-Submitted: Auto-Generated (vacation)\r\n"},
      {"bulk", "x@example.com", "Precedence: bulk\r\n"},
      {"junk", "x@example.com", "Precedence: junk\r\n"},
      {"list precedence", "x@example.com", "Precedence: list\r\n"},
      {"list mail", "x@example.com", "List-Id: <l.example.com>\r\n"},
      {"list unsubscribe", "x@example.com", "List-Unsubscribe: <mailto:u@example.com>\r\n"},
      {"Exchange's suppression", "x@example.com", "X-Auto-Response-Suppress: DR, OOF\r\n"},
      {"Exchange's suppression of all", "x@example.com", "X-Auto-Response-Suppress: All\r\n"},
      {"bounce", "MAILER-DAEMON@example.com", ""},
      {"list server", "LISTSERV@example.com", ""},
      {"majordomo", "majordomo@example.com", ""},
      {"list owner", "owner-list@example.com", ""},
      {"list requests", "list-request@example.com", ""},
      {"our own mail", "ME@example.jp", ""},
      {"the library's verdict", "x@example.com", "Message-ID: <a@b>\r\nAutomatic: list: List-Id x\r\n"},
      {"sendmail's null envelope", "Postmaster@ezweb.ne.jp", "Return-Path: <MAILER-DAEMON>\r\n"},
      {"list post marked by its envelope", "x@example.com",
       "Return-Path: <owner-jp-users@lists.example.jp>\r\n"},
      {"fml list", "x@example.com", "X-ML-Name: jp-users\r\n"},
      {"another responder", "x@example.com", "X-Autoreply: yes\r\n"},
      {"a report", "x@example.com", "Content-Type: multipart/report; report-type=delivery-status\r\n"},
      {"no-reply sender", "no-reply@example.com", ""},
      {"mlmmj owner", "list+owner@example.com", ""},
  };
  // Starts each call from an empty records file with a new document and library, so every header
  // set is judged on a first sight of its message.
  auto replies = [&](const std::string& from, const std::string& headers) {
    ::unlink("RvData.dat");
    CPenwickDoc doc(ui_);
    doc.SetMailAddress("me@example.jp");
    ScriptedMailLibrary library;
    library.mailbox = {Msg(from, "1", "s", "b", headers)};
    EXPECT_EQ(PollAndReply(doc, library, ui_), 1);
    // A skipped message is still recorded, with 0x01; a sent one gets 0x11.
    EXPECT_EQ(doc.m_aFlags[0], library.sent.empty() ? 0x01 : 0x11) << "recorded";
    return library.sent.size();
  };
  for (const Case& c : cases) {
    EXPECT_EQ(replies(c.from, c.auto_headers), 0u) << c.name;
  }
  // Skipping a message writes nothing to the log.
  EXPECT_FALSE(testing::FileExists("log.txt")) << "these are no failures";
  // What still is answered.
  for (const std::string headers :
       {"Auto-Submitted: no\r\n", "Precedence: first-class\r\n",
        "X-Auto-Response-Suppress: DR\r\n", "Return-Path: <x@example.com>\r\n",
       "Auto-Submitted: no (by hand)\r\n"}) {
    EXPECT_EQ(replies("x@example.com", headers), 1u) << headers;
  }
}

// Both codes return -5 at the first send and leave every record at 0x01, so both messages are
// tried again later.
TEST_F(PollAndReplyTest, RefusalsThatConcernEveryReplyStopTheCycle) {
  // A refused sender address or a policy refusal is not the recipient's
  // fault: nothing is marked, and the messages wait for the next cycle.
  for (int refusal : {NMAIL_ERR_BAD_ADDRESS, NMAIL_ERR_REJECTED}) {
    ::unlink("RvData.dat");
    CPenwickDoc doc(ui_);
    doc.SetMailAddress("me@example.jp");
    ScriptedMailLibrary library;
    library.mailbox = {Msg("a@example.com", "1"), Msg("b@example.com", "2")};
    library.send_results = {refusal};
    EXPECT_EQ(PollAndReply(doc, library, ui_), -5);
    EXPECT_EQ(doc.m_aFlags, (std::vector<uint8_t>{0x01, 0x01})) << refusal;
  }
}

TEST_F(PollAndReplyTest, RefusedRecipientIsNotedOnceAndDoesNotStopTheOthers) {
  library_.mailbox = {Msg("gone@example.com", "1"), Msg("b@example.com", "2")};
  library_.send_results = {NMAIL_ERR_RECIPIENT, 1};
  EXPECT_EQ(Cycle(), 2);
  const std::string stamp = Cp932ToUtf8(Stamp());
  EXPECT_EQ(LogLines(), (std::vector<std::string>{
                            "送信失敗(me@example.jpgone@example.com)" + stamp,
                            "送信アドレス(me@example.jpb@example.com)" + stamp}));
  EXPECT_EQ(doc_.m_aFlags, (std::vector<uint8_t>{0x11, 0x11}));
  library_.calls.clear();
  // The second cycle writes no further log line, because the refused record is already marked.
  EXPECT_EQ(Cycle(), 2);
  EXPECT_EQ(LogLines().size(), 2u);
}

}  // namespace
}  // namespace mirte

namespace mirte {
namespace {

class PollAndReplyFaultsTest : public PollAndReplyTest {
 protected:
  // Reads the flags back from disk through a document on its own port, so the read adds no events
  // to ui_.
  std::vector<uint8_t> StoredFlags() {
    testing::RecordingUiPort port;
    CPenwickDoc stored(port);
    std::string reason;
    EXPECT_EQ(stored.RefreshRecords(&reason), CPenwickDoc::RecordsState::kCurrent) << reason;
    return stored.m_aFlags;
  }
};

// A refusal that may concern the one recipient alone (a policy, an unknown
// local user): once the server has taken a reply to someone else, it is
// that recipient's, noted and marked; when it takes none, the refusal is
// everybody's and nothing is marked.
TEST_F(PollAndReplyFaultsTest, PolicyRefusalOfOneRecipientDoesNotStopTheOthers) {
  struct Case {
    const char* name;
    std::deque<int> results;
    int result;
    std::vector<uint8_t> flags;
    std::vector<std::string> log;  // line starts
  };
  const int refused = NMAIL_ERR_RECIPIENT_POLICY;
  // Whether a policy refusal is kept depends on the whole cycle. If any other reply is taken,
  // before or after it, the refused record is marked 0x11 too. If all are refused, the cycle
  // returns -5 and nothing is marked, though each failure is still logged with a reason line built
  // from last_error.
  const Case cases[] = {
      {"refused, then others taken", {refused, 1, 1}, 3, {0x11, 0x11, 0x11},
       {"送信失敗(me@example.jpa@", "理由: 550", "送信アドレス(me@example.jpb@",
        "送信アドレス(me@example.jpc@"}},
      {"taken, refused, taken", {1, refused, 1}, 3, {0x11, 0x11, 0x11},
       {"送信アドレス(me@example.jpa@", "送信失敗(me@example.jpb@", "理由: 550",
        "送信アドレス(me@example.jpc@"}},
      {"every recipient refused alike", {refused, refused, refused}, -5, {0x01, 0x01, 0x01},
       {"送信失敗(me@example.jpa@", "理由: 550", "送信失敗(me@example.jpb@", "理由: 550",
        "送信失敗(me@example.jpc@", "理由: 550"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink("RvData.dat");
    ::unlink("log.txt");
    ScriptedMailLibrary library;
    library.mailbox = {Msg("a@example.com", "1"), Msg("b@example.com", "2"),
                       Msg("c@example.com", "3")};
    library.send_results = c.results;
    library.last_error = Cp932("550 5.7.1 <x>: Access denied");
    CycleOutcome outcome;
    EXPECT_EQ(PollAndReply(doc_, library, ui_, &outcome), c.result);
    EXPECT_EQ(StoredFlags(), c.flags);
    testing::ExpectLinesStartWith(LogLines(), c.log);
  }
}

// The reply went out whole and the server's answer never came: it may
// have been delivered, and a second copy is worse than none. It is marked
// and logged with the reason; the others go on.
TEST_F(PollAndReplyFaultsTest, AReplyWhoseAnswerNeverCameIsNeverSentAgain) {
  library_.mailbox = {Msg("a@example.com", "1"), Msg("b@example.com", "2")};
  // NMAIL_ERR_UNCONFIRMED counts as sent: replies_sent is 2 with unconfirmed 1, both flags are
  // 0x11, and a reason line follows a's send line.
  library_.send_results = {NMAIL_ERR_UNCONFIRMED, 1};
  library_.last_error = Cp932("SMTPサーバーの応答がありません");
  CycleOutcome outcome;
  EXPECT_EQ(PollAndReply(doc_, library_, ui_, &outcome), 2);
  EXPECT_EQ(outcome.replies_sent, 2u);
  EXPECT_EQ(outcome.unconfirmed, 1u);
  EXPECT_EQ(StoredFlags(), (std::vector<uint8_t>{0x11, 0x11}));
  testing::ExpectLinesStartWith(LogLines(), {"送信アドレス(me@example.jpa@",
                                             "理由: SMTPサーバーの応答がありません",
                                             "送信アドレス(me@example.jpb@"});
  library_.sent.clear();
  // The next cycle sends nothing, so the unconfirmed reply is never repeated.
  EXPECT_EQ(Cycle(), 2);
  EXPECT_TRUE(library_.sent.empty());
}

// Between a reply and its mark nothing waits for a person: a log that
// cannot be written shows its box when the cycle is over, with the reply
// marked on the disk and the folder free.
TEST_F(PollAndReplyFaultsTest, ALogThatCannotBeWrittenWaitsUntilTheCycleIsOver) {
  std::string reason;
  // Saving records first means the cycle does not treat this as a first run.
  ASSERT_TRUE(doc_.SaveRecords(&reason)) << "no first run: no question";
  library_.mailbox = {Msg("a@example.com", "1")};
  testing::WriteFile("log.txt", "");
  // A read-only log file makes the log write fail, which should raise a warning box.
  ASSERT_EQ(::chmod("log.txt", 0444), 0);
  std::vector<uint8_t> flags_at_box;
  bool folder_free_at_box = false;
  // Runs while the box is shown: it reads the stored flags and tries the cycle lock with no wait.
  // The test expects 0x11 already on disk and the lock obtainable, so the cycle must save and
  // release before showing the box.
  ui_.inside_box = [&] {
    flags_at_box = StoredFlags();
    bool busy = false;
    int error = 0;
    folder_free_at_box =
        FolderLock::Acquire(FolderLockKind::kCycle, std::chrono::milliseconds(0), &busy, &error) !=
        nullptr;
  };
  EXPECT_EQ(Cycle(), 1);
  EXPECT_EQ(ui_.Boxes(), std::vector<std::string>{"box warning 書き込みファイル作成失敗"});
  EXPECT_EQ(flags_at_box, std::vector<uint8_t>{0x11});
  EXPECT_TRUE(folder_free_at_box);
}

// A message count that no mailbox could hold is the server's fault, not a
// refused log-in.
TEST_F(PollAndReplyFaultsTest, AnAbsurdAnswerAtLogInIsNoRefusedLogIn) {
  library_.auth_result = NMAIL_ERR_PROTOCOL;
  library_.last_cause = NMAIL_CAUSE_PROTOCOL;
  // NMAIL_ERR_PROTOCOL at log-in is mapped by last_cause. NMAIL_CAUSE_PROTOCOL gives
  // kCycleServerFault, whose failure text is checked here, while NMAIL_CAUSE_CLOSED gives
  // kCycleConnectFailed.
  EXPECT_EQ(Cycle(), kCycleServerFault);
  EXPECT_EQ(Cp932ToUtf8(FailureText(kCycleServerFault)), "その他のエラー");
  library_.last_cause = NMAIL_CAUSE_CLOSED;  // it broke off during the log-in
  EXPECT_EQ(Cycle(), kCycleConnectFailed);
}

}  // namespace
}  // namespace mirte
