// What a cycle fetches of each message, and what it makes of the records,
// when the server lists unique-ids: the calls the library gets show it.
// (The real server's own counts are checked in poll_cost_test.cpp.)
#include <gtest/gtest.h>

#include <algorithm>

#include "poll_and_reply.h"
#include "recording_ui_port.h"
#include "scripted_mail_library.h"
#include "temp_dir.h"

namespace mirte {
namespace {

using testing::ScriptedMessage;

struct StoredRecord {
  std::string from;
  std::string tag;
  uint32_t length;
  uint8_t flags;
  bool operator==(const StoredRecord&) const = default;
};

std::ostream& operator<<(std::ostream& os, const StoredRecord& r) {
  return os << "{" << r.from << ", " << r.tag << ", " << r.length << ", " << int(r.flags) << "}";
}

ScriptedMessage Msg(const std::string& from, const std::string& uid, const std::string& body = "text",
                    const std::string& message_id = "") {
  return {"hello", uid, from, "Message-ID: " + message_id + "\r\n", body};
}

struct Case {
  const char* name;
  std::vector<StoredRecord> before;
  std::vector<ScriptedMessage> mailbox;
  bool unique_ids;
  std::vector<std::string> fetches;  // "GetMail n", "GetMailHeader n", in order
  std::vector<std::string> answered;
  std::vector<StoredRecord> after;
  const char* keyword = nullptr;  // the keyword condition on, with this keyword
};

class RecognitionTest : public testing::WorkDirTest {};

TEST_F(RecognitionTest, FetchesWhatTheRecordsDoNotKnow) {
  const std::string a = "a@example.com", b = "b@example.com", c = "c@example.com";
  auto with = [](ScriptedMessage m, auto change) {
    change(m);
    return m;
  };
  const Case cases[] = {
      {"answered before: nothing fetched, the record carried",
       {{a, "u1", 4, 0x11}}, {Msg(a, "u1")}, true, {}, {}, {{a, "u1", 4, 0x11}}},
      {"recorded, not answered: decided from its header",
       {{a, "u1", 4, 0x01}}, {Msg(a, "u1")}, true, {"GetMailHeader 1"}, {a},
       {{a, "u1", 4, 0x11}}},
      {"new: fetched whole",
       {{a, "u1", 4, 0x11}}, {Msg(a, "u1"), Msg(b, "u2", "body")}, true, {"GetMail 2"}, {b},
       {{a, "u1", 4, 0x11}, {b, "u2", 4, 0x11}}},
      {"no unique-ids: every message fetched whole",
       {{a, "u1", 4, 0x11}}, {Msg(a, "u1"), Msg(b, "u2", "body")}, false,
       {"GetMail 1", "GetMail 2"}, {b}, {{a, "u1", 4, 0x11}, {b, "u2", 4, 0x11}}},
      {"messages deleted in between: the records move with theirs",
       {{a, "u1", 4, 0x11}, {b, "u2", 9, 0x01}, {c, "u3", 4, 0x11}},
       {Msg(b, "u2", "ninebytes"), Msg(c, "u3")}, true, {"GetMailHeader 1"}, {b},
       {{b, "u2", 9, 0x11}, {c, "u3", 4, 0x11}}},
      {"a header fetch that fails: the message keeps its own record",
       {{a, "u1", 7, 0x01}, {b, "u2", 4, 0x01}},
       {with(Msg(a, "u1"), [](auto& m) { m.header_fails = true; }), Msg(b, "u2")}, true,
       {"GetMailHeader 1", "GetMailHeader 2"}, {b}, {{a, "u1", 7, 0x01}, {b, "u2", 4, 0x11}}},
      {"a header that cannot tell all, to be answered: confirmed whole",
       {{a, "u1", 4, 0x01}}, {with(Msg(a, "u1"), [](auto& m) { m.parts_unseen = true; })}, true,
       {"GetMailHeader 1", "GetMail 1"}, {a}, {{a, "u1", 4, 0x11}}},
      {"a header that cannot tell all, not to be answered: no more fetched",
       {{a, "u1", 4, 0x01}}, {with(Msg(a, "u1"), [](auto& m) { m.parts_unseen = true; })}, true,
       {"GetMailHeader 1"}, {}, {{a, "u1", 4, 0x01}}, "other subject"},
      {"a sender that is not the one recorded: read whole, recorded anew",
       {{a, "u1", 4, 0x01}}, {Msg(b, "u1", "body")}, true, {"GetMailHeader 1", "GetMail 1"}, {b},
       {{b, "u1", 4, 0x11}}},
      {"recorded by its identity alone: fetched whole",
       {{"", "u1", 0, 0x01}}, {Msg(a, "u1", "body")}, true, {"GetMail 1"}, {a},
       {{a, "u1", 4, 0x11}}},
      {"a new copy of a message answered before: its Message-ID read from the header",
       {{a, "u1", 4, 0x11}}, {Msg(a, "u1", "text", "<x@example.com>"),
                              Msg(a, "u2", "text", "<x@example.com>")},
       true, {"GetMail 2", "GetMailHeader 1"}, {}, {{a, "u1", 4, 0x11}, {a, "u2", 4, 0x11}}},
      {"the keyword matches now: answered from the header alone",
       {{a, "u1", 4, 0x01}, {b, "u2", 4, 0x01}},
       {Msg(a, "u1"), with(Msg(b, "u2"), [](auto& m) { m.subject = "order"; })}, true,
       {"GetMailHeader 1", "GetMailHeader 2"}, {b}, {{a, "u1", 4, 0x01}, {b, "u2", 4, 0x11}},
       "order"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink("RvData.dat");
    testing::RecordingUiPort ui;
    CPenwickDoc doc(ui);
    doc.SetMailAddress("me@example.jp");
    doc.SetPop3Server("pop.example.jp");
    doc.SetSmtpServer("smtp.example.jp");
    if (c.keyword != nullptr) {
      doc.SetKeywordCheck(1);
      doc.SetKeyword(c.keyword);
    }
    doc.SetRecordArraySize(0);
    for (const StoredRecord& r : c.before) {
      doc.m_aFrom.push_back(r.from);
      doc.m_aMailTag.push_back(r.tag);
      doc.m_aBodyLength.push_back(r.length);
      doc.m_aFlags.push_back(r.flags);
    }
    doc.SetRecordCount(static_cast<int32_t>(c.before.size()));
    std::string reason;
    ASSERT_TRUE(doc.SaveRecords(&reason)) << reason;
    // What memory holds is not what the cycle goes by.
    doc.SetRecordArraySize(0);

    testing::ScriptedMailLibrary library;
    library.mailbox = c.mailbox;
    library.unique_ids = c.unique_ids;
    EXPECT_EQ(PollAndReply(doc, library, ui), static_cast<int>(c.mailbox.size()));
    std::vector<std::string> fetches;
    std::copy_if(library.calls.begin(), library.calls.end(), std::back_inserter(fetches),
                 [](const std::string& call) { return call.rfind("GetMail", 0) == 0; });
    EXPECT_EQ(fetches, c.fetches);
    std::vector<std::string> answered;
    for (const auto& m : library.sent) answered.push_back(m.to);
    EXPECT_EQ(answered, c.answered);

    CPenwickDoc stored(ui);
    ASSERT_EQ(stored.RefreshRecords(&reason), CPenwickDoc::RecordsState::kCurrent) << reason;
    std::vector<StoredRecord> after;
    for (size_t i = 0; i < stored.m_aFrom.size(); ++i) {
      after.push_back({stored.m_aFrom[i], stored.m_aMailTag[i], stored.m_aBodyLength[i],
                       stored.m_aFlags[i]});
    }
    EXPECT_EQ(after, c.after);
    EXPECT_TRUE(ui.Boxes().empty());
  }
}

}  // namespace
}  // namespace mirte
