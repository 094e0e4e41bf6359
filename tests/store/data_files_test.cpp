/*
 * Tests CPenwickDoc's two binary files. The settings file is a fixed order of length-prefixed
 * texts and 32-bit integers. The records file is a 32-bit count followed, for each record, by two
 * texts, a 32-bit body length and a flag byte. SaveFile and LoadFile handle the settings unless
 * SetSettingsMode(0) switches them to the records layout, and OnNewDocument switches them back.
 * RefreshRecords and SaveRecords always work on the records file, comparing it with memory, and
 * report through a state and a reason string rather than the message port.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include <functional>

#include "penwick_doc.h"
#include "temp_dir.h"
#include "text_codec.h"

namespace mirte {
namespace {

using testing::FileExists;
using testing::Hex;
using testing::ReadFile;
using testing::RecordingMessagePort;
using testing::WriteFile;

class DataFilesTest : public testing::WorkDirTest {
 protected:
  RecordingMessagePort port_;
  // The document is built on the fixture's port, so every message it shows lands in port_.
  CPenwickDoc doc_{port_};

  std::vector<std::string> Messages() const { return port_.Texts(); }
};

// The defaults are 36 bytes. The first 20 zero bytes are five empty texts (5), the interval (4),
// two empty texts (2), two check flags (8) and an empty keyword (1). Four 32-bit fields follow,
// which the reload shows as POP3 port 110, SMTP port 25, APOP 1 and auto-start 0.
const std::string kDefaultSettings =
    std::string(20, '\0') + Hex("6E 00 00 00 19 00 00 00 01 00 00 00 00 00 00 00");

TEST_F(DataFilesTest, DefaultSettingsFileIsThe36BytesAndReadsBack) {
  EXPECT_EQ(doc_.SaveFile("MyData.dat"), 1);
  EXPECT_EQ(ReadFile("MyData.dat"), kDefaultSettings);

  CPenwickDoc other(port_);
  // These values differ from the file's, so the reload proves it overwrote them.
  other.SetPop3Port(1);
  other.SetApop(0);
  EXPECT_EQ(other.LoadFile("MyData.dat"), 1);
  EXPECT_EQ(other.GetPop3Port(), 110);
  EXPECT_EQ(other.GetSmtpPort(), 25);
  EXPECT_EQ(other.GetApop(), 1);
  EXPECT_EQ(other.GetAutoStart(), 0);
  EXPECT_TRUE(port_.messages.empty());
}

TEST_F(DataFilesTest, SettingsFileIsPrivateToItsOwner) {
  doc_.SaveFile("MyData.dat");
  struct stat st;
  ASSERT_EQ(::stat("MyData.dat", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DataFilesTest, RecordsFilesOfThePartsExamples) {
  doc_.SetSettingsMode(0);
  EXPECT_EQ(doc_.SaveFile("RvData.dat"), 1);
  // In records mode an empty document writes only the 4-byte zero count.
  EXPECT_EQ(ReadFile("RvData.dat"), Hex("00 00 00 00"));

  doc_.SetRecordArraySize(1);
  doc_.m_aFrom[0] = "abc";
  doc_.m_aMailTag[0] = "x";
  doc_.m_aBodyLength[0] = 10;
  doc_.m_aFlags[0] = 0x11;
  doc_.SetRecordCount(1);
  // One record comes to 4 + (1+3) + (1+1) + 4 + 1 = 15 bytes: the count, "abc" and "x" each with a
  // one-byte length prefix, the body length and the flag.
  EXPECT_EQ(doc_.SaveFile("RvData.dat"), 1);
  EXPECT_EQ(ReadFile("RvData.dat"),
            Hex("01 00 00 00 03 61 62 63 01 78 0A 00 00 00 11"));

  CPenwickDoc other(port_);
  other.SetSettingsMode(0);
  EXPECT_EQ(other.LoadFile("RvData.dat"), 1);
  EXPECT_EQ(other.GetRecordCount(), 1);
  EXPECT_EQ(other.m_aFrom, std::vector<std::string>{"abc"});
  EXPECT_EQ(other.m_aMailTag, std::vector<std::string>{"x"});
  EXPECT_EQ(other.m_aBodyLength, std::vector<uint32_t>{10});
  EXPECT_EQ(other.m_aFlags, std::vector<uint8_t>{0x11});
  EXPECT_TRUE(port_.messages.empty());
}

TEST_F(DataFilesTest, LengthPrefixesAtTheirBoundariesReadBackUnchanged) {
  struct Case {
    size_t length;
    std::string prefix;
  };
  // The prefixes are 1, 3, 3 and 7 bytes long, so each pair of lengths sits on either side of a
  // point where the prefix widens.
  for (const Case& c : {Case{254, Hex("FE")}, Case{255, Hex("FF FF 00")},
                        Case{65533, Hex("FF FD FF")},
                        Case{65534, Hex("FF FF FF FE FF 00 00")}}) {
    SCOPED_TRACE(c.length);
    std::string subject(c.length, 's');
    doc_.SetReplySubject(subject);
    ASSERT_EQ(doc_.SaveFile("MyData.dat"), 1);
    std::string file = ReadFile("MyData.dat");
    // Five empty texts and the interval come before the subject.
    EXPECT_EQ(file.substr(9, c.prefix.size()), c.prefix);
    CPenwickDoc other(port_);
    other.LoadFile("MyData.dat");
    EXPECT_EQ(other.GetReplySubject(), subject);
    // The POP3 port, which comes after the subject, still reads 110, showing that a long prefix
    // does not shift the fields that follow.
    EXPECT_EQ(other.GetPop3Port(), 110);
  }
  EXPECT_TRUE(port_.messages.empty());
}

TEST_F(DataFilesTest, SettingsAsTheWindowsProgramWroteThem) {
  // Address, servers, user, the password "パス" scrambled (83 70 83 58 plus
  // key bytes 64 35 25 74), interval 2, subject "自動返信", body "本文\r\n",
  // keyword on, empty body off, keyword "至急", ports 995 and 587, APOP off,
  // auto-start on.
  std::string file = Hex("0F") + "taro@example.jp" + Hex("0B") + "pop.example" +
                     Hex("0C") + "smtp.example" + Hex("04") + "taro" +
                     Hex("04 E7 A5 A8 CC") + Hex("02 00 00 00") +
                     Hex("08 8E A9 93 AE 95 D4 90 4D") +
                     Hex("06 96 7B 95 B6 0D 0A") + Hex("01 00 00 00") +
                     Hex("00 00 00 00") + Hex("04 8E 8A 8B 7D") +
                     Hex("E3 03 00 00 4B 02 00 00 00 00 00 00 01 00 00 00");
  WriteFile("MyData.dat", file);

  EXPECT_EQ(doc_.LoadFile("MyData.dat"), 1);
  // GoogleTest evaluates the streamed text only when the expectation fails, so [0] is read only
  // when a message exists.
  EXPECT_TRUE(port_.messages.empty()) << Messages()[0];
  EXPECT_EQ(doc_.GetMailAddress(), "taro@example.jp");
  EXPECT_EQ(doc_.GetPop3Server(), "pop.example");
  EXPECT_EQ(doc_.GetSmtpServer(), "smtp.example");
  EXPECT_EQ(doc_.GetUserName(), "taro");
  EXPECT_EQ(Cp932ToUtf8(doc_.GetPassword()), "パス");
  EXPECT_EQ(doc_.GetInterval(), 2);
  EXPECT_EQ(Cp932ToUtf8(doc_.GetReplySubject()), "自動返信");
  EXPECT_EQ(Cp932ToUtf8(doc_.GetReplyBody()), "本文\r\n");
  EXPECT_EQ(doc_.GetKeywordCheck(), 1);
  EXPECT_EQ(doc_.GetEmptyBodyCheck(), 0);
  EXPECT_EQ(Cp932ToUtf8(doc_.GetKeyword()), "至急");
  EXPECT_EQ(doc_.GetPop3Port(), 995);
  EXPECT_EQ(doc_.GetSmtpPort(), 587);
  EXPECT_EQ(doc_.GetApop(), 0);
  EXPECT_EQ(doc_.GetAutoStart(), 1);

  // Written again, the file is the same bytes.
  doc_.SaveFile("Again.dat");
  EXPECT_EQ(ReadFile("Again.dat"), file);
}

TEST_F(DataFilesTest, MissingFileLeavesTheDocumentAndSaysSo) {
  doc_.SetPop3Server("kept");
  // A missing file returns 0 with a warning and touches no field.
  EXPECT_EQ(doc_.LoadFile("MyData.dat"), 0);
  EXPECT_EQ(Messages(), std::vector<std::string>{"ファイル読取りオープン失敗"});
  EXPECT_EQ(port_.messages[0].second, MessageIcon::kWarning);
  EXPECT_EQ(doc_.GetPop3Server(), "kept");
}

TEST_F(DataFilesTest, ZeroByteFileChangesNothingAndReportsTheError) {
  WriteFile("MyData.dat", "");
  doc_.SetMailAddress("kept");
  // An empty file does open, so LoadFile returns 1, but it reports the read error and changes
  // nothing.
  EXPECT_EQ(doc_.LoadFile("MyData.dat"), 1);
  EXPECT_EQ(Messages(), std::vector<std::string>{"保存エラー？"});
  EXPECT_EQ(doc_.GetMailAddress(), "kept");
}

TEST_F(DataFilesTest, FileEndingInsideField8KeepsFields8To15) {
  CPenwickDoc writer(port_);
  writer.SetMailAddress("a@b");
  writer.SetPassword("pw");
  writer.SetInterval(4);
  writer.SetReplySubject("subject");
  writer.SetReplyBody("a body that is cut");
  writer.SetKeyword("new keyword");
  writer.SetSmtpPort(2525);
  writer.SaveFile("MyData.dat");
  std::string file = ReadFile("MyData.dat");
  size_t body_at = file.find("a body");
  // Cuts the file three bytes into the body's text, so the body's prefix is read but its bytes run
  // out.
  WriteFile("MyData.dat", file.substr(0, body_at + 3));

  doc_.SetReplyBody("old body");
  doc_.SetKeyword("old keyword");
  doc_.SetSmtpPort(25);
  // Fields one to seven, address through subject, come from the file; the body and everything
  // after it keep their old values, and the error is reported.
  EXPECT_EQ(doc_.LoadFile("MyData.dat"), 1);
  EXPECT_EQ(Messages(), std::vector<std::string>{"保存エラー？"});
  EXPECT_EQ(doc_.GetMailAddress(), "a@b");
  EXPECT_EQ(doc_.GetPassword(), "pw");
  EXPECT_EQ(doc_.GetInterval(), 4);
  EXPECT_EQ(doc_.GetReplySubject(), "subject");
  EXPECT_EQ(doc_.GetReplyBody(), "old body");
  EXPECT_EQ(doc_.GetKeyword(), "old keyword");
  EXPECT_EQ(doc_.GetSmtpPort(), 25);
}

TEST_F(DataFilesTest, StoredTextsInOtherFormsReadAsThePartSays) {
  struct Case {
    const char* name;
    std::string stored_address;
    std::string expected;  // UTF-8
    bool error;
  };
  // Covers a zero byte or zero unit ending a text early, UTF-16 texts converted with '?' for what
  // has no converted form, each wider length prefix, and two lengths that are refused or reach
  // past the file, which keep "old" and stop reading.
  const Case cases[] = {
      {"zero byte inside", Hex("05 61 62 00 63 64"), "ab", false},
      {"UTF-16", Hex("FF FE FF 03 42 30 44 30 3D D8"), "あい?", false},
      {"UTF-16 with a zero unit", Hex("FF FE FF 02 41 00 00 00"), "A", false},
      {"UTF-16 long prefix", Hex("FF FE FF FF 01 00 41 00"), "A", false},
      {"16-bit prefix", Hex("FF 02 00 68 69"), "hi", false},
      {"32-bit prefix", Hex("FF FF FF 01 00 00 00 7A"), "z", false},
      {"64-bit prefix", Hex("FF FF FF FF FF FF FF 01 00 00 00 00 00 00 00 79"),
       "y", false},
      {"refused 64-bit length",
       Hex("FF FF FF FF FF FF FF 00 00 00 80 00 00 00 00"), "old", true},
      {"length past the end", Hex("FF FF FF 00 00 00 10"), "old", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    port_.messages.clear();
    WriteFile("MyData.dat", c.stored_address + std::string(4, '\0'));
    CPenwickDoc doc(port_);
    doc.SetMailAddress("old");
    doc.SetPop3Server("server");
    EXPECT_EQ(doc.LoadFile("MyData.dat"), 1);
    EXPECT_EQ(Cp932ToUtf8(doc.GetMailAddress()), c.expected);
    // After a good address the four zero bytes are four empty texts, and
    // the file ends at the interval.
    EXPECT_EQ(doc.GetPop3Server(), c.error ? "server" : "");
    // Every case reports the error, because even after a good address the interval is missing.
    EXPECT_EQ(Messages(), std::vector<std::string>{"保存エラー？"});
  }
}

TEST_F(DataFilesTest, RecordsCountThatDisagreesWithTheRecords) {
  const std::string record = Hex("03 61 62 63 01 78 0A 00 00 00 11");
  const std::string half_record = Hex("03 64 65 66 01");
  struct Case {
    const char* name;
    std::string file;
    size_t records;
  };
  // "count larger" holds two whole records under a count of 5, the negative count is followed by
  // one whole record, and the third case holds one whole record plus part of another. Only whole
  // records are kept.
  const Case cases[] = {
      {"count larger", Hex("05 00 00 00") + record + record, 2},
      {"negative count", Hex("FF FF FF FF") + record, 1},
      {"cut inside a record", Hex("02 00 00 00") + record + half_record, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    port_.messages.clear();
    WriteFile("RvData.dat", c.file);
    CPenwickDoc doc(port_);
    doc.SetSettingsMode(0);
    // Seven slots beforehand show that the load resizes all four arrays to the records actually
    // read, leaving no stale entries.
    doc.SetRecordArraySize(7);
    EXPECT_EQ(doc.LoadFile("RvData.dat"), 1);
    EXPECT_EQ(Messages(), std::vector<std::string>{"保存エラー？"});
    EXPECT_EQ(doc.m_aFrom.size(), c.records);
    EXPECT_EQ(doc.m_aMailTag.size(), c.records);
    EXPECT_EQ(doc.m_aBodyLength.size(), c.records);
    EXPECT_EQ(doc.m_aFlags.size(), c.records);
    EXPECT_EQ(doc.GetRecordCount(), static_cast<int32_t>(c.records));
    EXPECT_EQ(doc.m_aFrom[0], "abc");
  }
}

TEST_F(DataFilesTest, SaveOverReadOnlyLongerFileSucceedsWithoutOldTail) {
  WriteFile("MyData.dat", std::string(100, 'x'));
  ASSERT_EQ(::chmod("MyData.dat", 0444), 0);
  // The file is read-only and longer, yet the save succeeds and leaves exactly the 36 default
  // bytes, none of the old 100.
  EXPECT_EQ(doc_.SaveFile("MyData.dat"), 1);
  EXPECT_TRUE(port_.messages.empty());
  EXPECT_EQ(ReadFile("MyData.dat"), kDefaultSettings);
}

TEST_F(DataFilesTest, SaveWhereNoFileCanBeMadeSaysSo) {
  // The save returns 0 and reports the failure, and the directory is not created.
  EXPECT_EQ(doc_.SaveFile("no-such-dir/MyData.dat"), 0);
  EXPECT_EQ(Messages(), std::vector<std::string>{"ファイル書込みオープン失敗"});
  EXPECT_FALSE(FileExists("no-such-dir"));
}

TEST_F(DataFilesTest, SaveLeavesNoTemporaryFileBehind) {
  doc_.SaveFile("MyData.dat");
  doc_.SaveFile("MyData.dat");
  size_t files = 0;
  // After two saves to the same name, the work directory must hold only that one file.
  for (auto& e : std::filesystem::directory_iterator(".")) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 1u);
}

TEST_F(DataFilesTest, NewDocumentReadsSettingsAndKeepsRecords) {
  // No settings file yet, the first start: no message, the defaults,
  // success.
  EXPECT_TRUE(doc_.OnNewDocument());
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(Cp932ToUtf8(doc_.GetTitle()), "ミルテ");
  EXPECT_EQ(doc_.GetPop3Port(), 110);
  // The interval, the keyword check and the empty-body check all start at 0.
  EXPECT_EQ(doc_.GetInterval(), 0);
  EXPECT_EQ(doc_.GetKeywordCheck(), 0);
  EXPECT_EQ(doc_.GetEmptyBodyCheck(), 0);
  EXPECT_TRUE(doc_.m_aFrom.empty());

  CPenwickDoc writer(port_);
  writer.SetInterval(9);  // out of range, kept as it is
  writer.SaveFile("MyData.dat");
  port_.messages.clear();

  doc_.SetSettingsMode(0);
  doc_.SetRecordArraySize(2);
  doc_.m_aFrom[1] = "kept@example.jp";
  // A second OnNewDocument reads the saved settings with the interval of 9 untouched, and leaves
  // the records arrays alone, so slot 1 keeps its address.
  EXPECT_TRUE(doc_.OnNewDocument());
  EXPECT_TRUE(port_.messages.empty());
  EXPECT_EQ(doc_.GetInterval(), 9);
  EXPECT_EQ(doc_.m_aFrom[1], "kept@example.jp");
  // The mode is back to settings: a save writes "MyData.dat"'s 36+ bytes.
  doc_.SaveFile("check.dat");
  // 36 bytes is the settings layout with empty texts, so check.dat proves the mode went back to
  // settings after SetSettingsMode(0).
  EXPECT_EQ(ReadFile("check.dat").size(), 36u);
}

TEST_F(DataFilesTest, SettingsFileThatExistsButCannotBeReadIsReported) {
  // A folder in the file's place opens but cannot be read, whoever runs
  // the test.
  ASSERT_EQ(::mkdir("MyData.dat", 0700), 0);
  doc_.SetPop3Server("kept");
  // OnNewDocument still returns true; an unreadable file costs only a warning, and the old
  // settings stay.
  EXPECT_TRUE(doc_.OnNewDocument());
  EXPECT_EQ(Messages(), std::vector<std::string>{"ファイル読取りオープン失敗"});
  EXPECT_EQ(doc_.GetPop3Server(), "kept");
}

TEST_F(DataFilesTest, RecordsAreReadFromTheFileEveryTime) {
  // Initialisation reads the settings only.
  doc_.SaveFile("MyData.dat");
  WriteFile("RvData.dat", Hex("01 00 00 00 03 61 62 63 01 78 0A 00 00 00 11"));
  CPenwickDoc doc(port_);
  // OnNewDocument reads only the settings file, so the records arrays stay empty even though
  // RvData.dat exists.
  EXPECT_TRUE(doc.OnNewDocument());
  EXPECT_TRUE(doc.m_aFrom.empty());

  std::string reason;
  EXPECT_EQ(doc.RefreshRecords(&reason), CPenwickDoc::RecordsState::kCurrent);
  EXPECT_EQ(doc.m_aFrom, std::vector<std::string>{"abc"});
  EXPECT_EQ(doc.m_aFlags, std::vector<uint8_t>{0x11});
  EXPECT_EQ(doc.GetRecordCount(), 1);

  // The same file again: what memory holds (a file opened as the document
  // may have put anything there) never stands for the file.
  doc.m_aFrom[0] = "in memory";
  doc.m_aFlags[0] = 0x01;
  // Reading again overwrites the edits made in memory with what the file holds.
  EXPECT_EQ(doc.RefreshRecords(&reason), CPenwickDoc::RecordsState::kCurrent);
  EXPECT_EQ(doc.m_aFrom[0], "abc");
  EXPECT_EQ(doc.m_aFlags[0], 0x11);

  // Another copy of the program saved the records: they are read again.
  CPenwickDoc other(port_);
  other.SetRecordArraySize(2);
  other.m_aFrom = {"x@example.com", "y@example.com"};
  other.SetRecordCount(2);
  // The other document writes two records through SaveRecords, which leaves it a RecordsFile map
  // of where each record's bytes lie.
  ASSERT_TRUE(other.SaveRecords(&reason)) << reason;
  const RecordsFileMap& map = other.RecordsFile();
  EXPECT_EQ(doc.RefreshRecords(&reason), CPenwickDoc::RecordsState::kCurrent);
  EXPECT_EQ(doc.m_aFrom, other.m_aFrom);
  // Where the flag bytes lie in what was saved: the count, then per record
  // two texts and a length before its flag.
  ASSERT_TRUE(map.valid());
  EXPECT_EQ(map.FlagOffset(0), 4u + 14 + 1 + 4);
  EXPECT_EQ(map.FlagOffset(1), 4u + 14 + 1 + 4 + 1 + 14 + 1 + 4);
  EXPECT_EQ(ReadFile("RvData.dat")[map.FlagOffset(1)], '\0');

  // Saving what the file holds already writes nothing.
  struct stat saved, again;
  ASSERT_EQ(::stat("RvData.dat", &saved), 0);
  ASSERT_TRUE(other.SaveRecords(&reason)) << reason;
  ASSERT_EQ(::stat("RvData.dat", &again), 0);
  // The inode is the same, so with the file already equal to memory, nothing was written.
  EXPECT_EQ(again.st_ino, saved.st_ino);
  // A change is written, and so is the same file written by another copy.
  other.m_aFlags[1] = 0x11;
  ASSERT_TRUE(other.SaveRecords(&reason)) << reason;
  ASSERT_EQ(::stat("RvData.dat", &again), 0);
  // A new inode shows that the changed save put a new file in place rather than writing into the
  // old one.
  EXPECT_NE(again.st_ino, saved.st_ino);
  EXPECT_EQ(ReadFile("RvData.dat")[map.FlagOffset(1)], '\x11');
  CPenwickDoc third(port_);
  ASSERT_EQ(third.RefreshRecords(&reason), CPenwickDoc::RecordsState::kCurrent);
  third.m_aFlags[1] = 0;
  ASSERT_TRUE(third.SaveRecords(&reason)) << reason;
  // The third document wrote 0 to the flag while the other one still holds 0x11. Its save compares
  // with the file, not with what it last wrote, so it writes 0x11 again.
  ASSERT_TRUE(other.SaveRecords(&reason)) << reason;
  EXPECT_EQ(ReadFile("RvData.dat")[map.FlagOffset(1)], '\x11');

  // The file was moved away: a first run, with no records.
  ASSERT_EQ(::rename("RvData.dat", "RvData.old"), 0);
  // A missing file gives kNoFile and empties the arrays, without any message.
  EXPECT_EQ(doc.RefreshRecords(&reason), CPenwickDoc::RecordsState::kNoFile);
  EXPECT_TRUE(doc.m_aFrom.empty() && doc.m_aFlags.empty());
  EXPECT_TRUE(port_.messages.empty());
}

TEST_F(DataFilesTest, RecordsFileThatCannotBeReadInFullIsNeverTakenForNoRecords) {
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  // Each case leaves a file that exists but cannot be read whole; a zero-byte file is among them,
  // so emptiness alone never stands for no records.
  const Case cases[] = {
      {"count larger than the records",
       [] { WriteFile("RvData.dat", Hex("03 00 00 00 03 61 62 63 01 78 0A 00 00 00 11 03 64")); }},
      {"negative count", [] { WriteFile("RvData.dat", Hex("FF FF FF FF 03 61 62 63")); }},
      {"zero bytes, as a write in place cut short leaves it", [] { WriteFile("RvData.dat", ""); }},
      {"cut inside a record", [] { WriteFile("RvData.dat", Hex("01 00 00 00 03 61 62")); }},
      {"a folder of that name", [] { ASSERT_EQ(::mkdir("RvData.dat", 0700), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink("RvData.dat");
    ::rmdir("RvData.dat");
    // Builds this case's file only after the previous case's file or folder has been removed.
    c.make();
    CPenwickDoc doc(port_);
    doc.SetRecordArraySize(1);
    doc.m_aFrom[0] = "kept@example.com";
    std::string reason;
    // kUnreadable names the file in the reason and keeps what memory held.
    EXPECT_EQ(doc.RefreshRecords(&reason), CPenwickDoc::RecordsState::kUnreadable);
    EXPECT_NE(reason.find("RvData.dat"), std::string::npos) << reason;
    EXPECT_EQ(doc.m_aFrom, std::vector<std::string>{"kept@example.com"});
  }
  EXPECT_TRUE(port_.messages.empty()) << "the cycle reports it, once";
}

TEST_F(DataFilesTest, PasswordsRoundTripThroughTheFile) {
  // Covers an empty password, a short one, 255 and 256 bytes, and a CP932 text.
  for (const std::string& password :
       {std::string(), std::string("s3cret"), std::string(255, 'p'),
        std::string(256, 'q'), Utf8ToCp932("パス①")}) {
    SCOPED_TRACE(password.size());
    doc_.SetPassword(password);
    doc_.SaveFile("MyData.dat");
    std::string file = ReadFile("MyData.dat");
    // Passwords of 256 bytes or more are stored as plain bytes, while shorter non-empty ones are
    // scrambled so their bytes never appear; every form loads back unchanged.
    if (password.size() >= 256) {
      EXPECT_NE(file.find(password), std::string::npos) << "plain text";
    } else if (!password.empty()) {
      EXPECT_EQ(file.find(password), std::string::npos) << "scrambled";
    }
    CPenwickDoc other(port_);
    other.LoadFile("MyData.dat");
    EXPECT_EQ(other.GetPassword(), password);
  }
}

}  // namespace
}  // namespace mirte
