/*
 * Reads and writes the document's settings and reply records as archives, through ReplaceFile and
 * ReadWholeFile. m_bSettingsMode picks which half Serialize handles, so callers set it before
 * SaveFile or LoadFile. RefreshRecords and RefreshSettings parse into a scratch document and copy
 * its fields over only after the parse succeeded. A stat stamp of the settings file and the
 * records file map remember what this document last read or wrote, so unchanged files are neither
 * read nor written again.
 */
#include "penwick_doc.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "file_replace.h"
#include "password_scrambler.h"
#include "system_error_text.h"
#include "text_codec.h"

namespace mirte {

CPenwickDoc::CPenwickDoc(MessagePort& port) : m_port(port) {}

bool CPenwickDoc::OnNewDocument() {
  m_strTitle = Cp932("ミルテ");
  m_bSettingsMode = 1;
  // Before the first settings are confirmed there is no settings file, and
  // that is no error. A file that exists and cannot be read is one.
  struct stat st;
  // Only ENOENT from stat counts as no file; a stat that succeeds or fails for another reason goes
  // to LoadFile, which shows its message when the file cannot be opened.
  if (::stat(kSettingsFileName, &st) == 0 || errno != ENOENT) {
    LoadFile(kSettingsFileName);
  } else {
    NoteSettingsFile();  // none yet: one made later is read
  }
  return true;
}

namespace {

// A replacement made by renaming a new file over the old one normally shows a different inode, so
// it counts as changed even at the same size and time.
bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

CPenwickDoc::RecordsState CPenwickDoc::RefreshRecords(std::string* reason) {
  struct stat now;
  if (::stat(kRecordsFileName, &now) != 0) {
    if (errno != ENOENT) {
      *reason = CannotReadText(kRecordsFileName, errno);
      return RecordsState::kUnreadable;
    }
    SetRecordArraySize(0);
    m_nRecordCount = 0;
    return RecordsState::kNoFile;
  }
  std::string bytes;
  int error = 0;
  // A directory or other non-regular entry is reported with EISDIR's text rather than read.
  if (!S_ISREG(now.st_mode)) {
    *reason = CannotReadText(kRecordsFileName, EISDIR);
    return RecordsState::kUnreadable;
  }
  if (!ReadWholeFile(kRecordsFileName, &bytes, &error)) {
    *reason = CannotReadText(kRecordsFileName, error);
    return RecordsState::kUnreadable;
  }
  // Cleared before parsing, so that on any failure below the map claims nothing and the next
  // SaveRecords writes the file.
  m_recordsFile.Clear();
  // Read into a scratch document, so that a damaged file leaves the
  // records in memory as they were.
  CPenwickDoc read(m_port);
  // Mode 0 makes the scratch document's Serialize read records, not settings.
  read.m_bSettingsMode = 0;
  Archive ar(bytes);
  try {
    read.Serialize(ar);
  } catch (const std::exception&) {
    *reason = Cp932("「") + kRecordsFileName +
              Cp932("」が壊れています（途中で終わっているか、長さが正しくありません）");
    return RecordsState::kUnreadable;
  }
  if (read.m_nRecordCount != static_cast<int32_t>(read.m_aFrom.size())) {
    *reason = Cp932("「") + kRecordsFileName + Cp932("」が壊れています（記録の数が合いません）");
    return RecordsState::kUnreadable;
  }
  // Only the four record arrays and the count are taken; the scratch document's settings are left
  // behind.
  m_aFrom = std::move(read.m_aFrom);
  m_aMailTag = std::move(read.m_aMailTag);
  m_aBodyLength = std::move(read.m_aBodyLength);
  m_aFlags = std::move(read.m_aFlags);
  m_nRecordCount = read.m_nRecordCount;
  // What was read is what the file holds, unless it was replaced while it
  // was read.
  struct stat after;
  // If the file changed between the two stats the bytes are not noted, so the map stays empty and
  // the next save writes, yet the records read are still reported current.
  if (::stat(kRecordsFileName, &after) == 0 && SameFile(now, after) &&
      m_recordsFile.Note(kRecordsFileName, m_aFrom, m_aMailTag, &error)) {
    m_recordsFile.NoteBytes(std::move(bytes));
  }
  return RecordsState::kCurrent;
}

bool CPenwickDoc::SaveRecords(std::string* reason) {
  // The records are serialized in mode 0 whatever mode the document is in, and the mode is put
  // back straight after.
  int32_t mode = m_bSettingsMode;
  m_bSettingsMode = 0;
  Archive ar;
  Serialize(ar);
  m_bSettingsMode = mode;
  if (m_recordsFile.Holds(kRecordsFileName, ar.bytes())) return true;
  // Cleared before replacing, so a failed replacement leaves no record of bytes the file may no
  // longer hold.
  m_recordsFile.Clear();
  ReplaceOptions options;
  options.mode = 0600;
  int error = 0;
  if (ReplaceFile(kRecordsFileName, ar.bytes(), options, &error) != ReplaceResult::kReplaced) {
    *reason = CannotSaveText(kRecordsFileName, error);
    return false;
  }
  // A failure here comes after the file was written; it is reported with the read text and the
  // errno that Note gave.
  if (!m_recordsFile.Note(kRecordsFileName, m_aFrom, m_aMailTag, &error)) {
    *reason = CannotReadText(kRecordsFileName, error);
    return false;
  }
  m_recordsFile.NoteBytes(ar.bytes());
  return true;
}

void CPenwickDoc::NoteSettingsFile() {
  // With no file the stamp is zeroed, so RefreshSettings sees a file made later as changed.
  if (::stat(kSettingsFileName, &m_settingsStamp) != 0) m_settingsStamp = {};
  m_bSettingsNoted = true;
}

bool CPenwickDoc::RefreshSettings() {
  struct stat now;
  if (::stat(kSettingsFileName, &now) != 0 || !S_ISREG(now.st_mode)) return false;
  // The first look only adopts the file's stamp; the settings are read only on a later change.
  if (!m_bSettingsNoted) {
    // Settings that came from elsewhere stand until the file changes.
    m_settingsStamp = now;
    m_bSettingsNoted = true;
    return false;
  }
  // The stamp moves on only after a successful parse below, so an unreadable or damaged file is
  // tried again at the next call.
  if (SameFile(now, m_settingsStamp)) return false;
  std::string bytes;
  if (!ReadWholeFile(kSettingsFileName, &bytes)) return false;
  CPenwickDoc read(m_port);
  read.m_bSettingsMode = 1;
  Archive ar(bytes);
  try {
    read.Serialize(ar);
  } catch (const std::exception&) {
    return false;
  }
  // All fifteen settings fields are copied; the title, mode and records stay as they are.
  m_strMailAddress = read.m_strMailAddress;
  m_strPop3Server = read.m_strPop3Server;
  m_strSmtpServer = read.m_strSmtpServer;
  m_strUserName = read.m_strUserName;
  m_strPassword = read.m_strPassword;
  m_nInterval = read.m_nInterval;
  m_strReplySubject = read.m_strReplySubject;
  m_strReplyBody = read.m_strReplyBody;
  m_bKeywordCheck = read.m_bKeywordCheck;
  m_bEmptyBodyCheck = read.m_bEmptyBodyCheck;
  m_strKeyword = read.m_strKeyword;
  m_nPop3Port = read.m_nPop3Port;
  m_nSmtpPort = read.m_nSmtpPort;
  m_bApop = read.m_bApop;
  m_bAutoStart = read.m_bAutoStart;
  m_settingsStamp = now;
  return true;
}

CPenwickDoc::FileResult CPenwickDoc::ReadDocument(const std::string& path) {
  std::string bytes;
  if (!ReadWholeFile(path, &bytes)) return FileResult::kCannotOpen;
  // An empty file leaves the document untouched and counts as read.
  if (bytes.empty()) return FileResult::kDone;
  Archive ar(bytes);
  try {
    Serialize(ar);
  } catch (const std::exception&) {
    return FileResult::kBadContent;
  }
  return FileResult::kDone;
}

CPenwickDoc::FileResult CPenwickDoc::WriteDocument(const std::string& path) {
  Archive ar;
  Serialize(ar);
  ReplaceOptions options;
  options.mode = 0600;
  switch (ReplaceFile(path, ar.bytes(), options)) {
    case ReplaceResult::kReplaced:
      return FileResult::kDone;
    case ReplaceResult::kCannotCreate:
      return FileResult::kCannotOpen;
    case ReplaceResult::kWriteFailed:
      break;
  }
  // A failed write, flush or rename is reported as kBadContent.
  return FileResult::kBadContent;
}

void CPenwickDoc::SetRecordArraySize(size_t n) {
  m_aFrom.resize(n);
  m_aMailTag.resize(n);
  m_aBodyLength.resize(n, 0);
  m_aFlags.resize(n, 0);
}

void CPenwickDoc::Serialize(Archive& ar) {
  if (m_bSettingsMode != 0) {
    SerializeSettings(ar);
  } else {
    SerializeRecords(ar);
  }
}

// The order of the fields below is the file's layout; the reading half must follow the writing
// half field for field.
void CPenwickDoc::SerializeSettings(Archive& ar) {
  PasswordScrambler scrambler;
  char buffer[256] = {};
  if (ar.IsStoring()) {
    ar.WriteText(m_strMailAddress);
    ar.WriteText(m_strPop3Server);
    ar.WriteText(m_strSmtpServer);
    ar.WriteText(m_strUserName);
    // When scrambling does not finish the password is written as it stands; reading keeps text
    // that does not unscramble, so such a file still loads.
    if (scrambler.Scramble(m_strPassword.c_str(), buffer) ==
        PasswordScrambler::kDone) {
      ar.WriteText(buffer);
    } else {
      ar.WriteText(m_strPassword);
    }
    ar.WriteInt32(m_nInterval);
    ar.WriteText(m_strReplySubject);
    ar.WriteText(m_strReplyBody);
    ar.WriteInt32(m_bKeywordCheck);
    ar.WriteInt32(m_bEmptyBodyCheck);
    ar.WriteText(m_strKeyword);
    ar.WriteInt32(m_nPop3Port);
    ar.WriteInt32(m_nSmtpPort);
    ar.WriteInt32(m_bApop);
    ar.WriteInt32(m_bAutoStart);
    return;
  }
  m_strMailAddress = ar.ReadText();
  m_strPop3Server = ar.ReadText();
  m_strSmtpServer = ar.ReadText();
  m_strUserName = ar.ReadText();
  m_strPassword = ar.ReadText();
  if (scrambler.Unscramble(m_strPassword.c_str(), buffer) ==
      PasswordScrambler::kDone) {
    m_strPassword = buffer;
  }
  m_nInterval = ar.ReadInt32();
  m_strReplySubject = ar.ReadText();
  m_strReplyBody = ar.ReadText();
  m_bKeywordCheck = ar.ReadInt32();
  m_bEmptyBodyCheck = ar.ReadInt32();
  m_strKeyword = ar.ReadText();
  m_nPop3Port = ar.ReadInt32();
  m_nSmtpPort = ar.ReadInt32();
  m_bApop = ar.ReadInt32();
  m_bAutoStart = ar.ReadInt32();
}

// Layout: a 32-bit count, then for each record the sender, the tag, a 32-bit body length and one
// flag byte.
void CPenwickDoc::SerializeRecords(Archive& ar) {
  if (ar.IsStoring()) {
    ar.WriteInt32(m_nRecordCount);
    for (size_t i = 0; i < m_aFrom.size(); ++i) {
      ar.WriteText(m_aFrom[i]);
      ar.WriteText(m_aMailTag[i]);
      ar.WriteUInt32(m_aBodyLength[i]);
      ar.WriteByte(m_aFlags[i]);
    }
    return;
  }
  m_nRecordCount = ar.ReadInt32();
  SetRecordArraySize(0);
  try {
    // A negative count cast to uint32_t becomes a huge one, and the loop then ends only when the
    // archive runs out and throws.
    for (uint32_t i = 0; i < static_cast<uint32_t>(m_nRecordCount); ++i) {
      // A record is appended only when all four of its fields were read, so
      // that the arrays stay of equal length when the file is cut short.
      std::string from = ar.ReadText();
      std::string tag = ar.ReadText();
      uint32_t length = ar.ReadUInt32();
      uint8_t flags = ar.ReadByte();
      m_aFrom.push_back(std::move(from));
      m_aMailTag.push_back(std::move(tag));
      m_aBodyLength.push_back(length);
      m_aFlags.push_back(flags);
    }
  } catch (...) {
    // After a cut-short read the count matches the records actually appended before the error goes
    // on to the caller.
    m_nRecordCount = static_cast<int32_t>(m_aFrom.size());
    throw;
  }
}

void CPenwickDoc::ShowMessage(const char* utf8_text) {
  m_port.ShowMessage(Cp932(utf8_text), MessageIcon::kWarning);
}

int CPenwickDoc::SaveFile(const std::string& file_name) {
  Archive ar;
  try {
    Serialize(ar);
  } catch (const std::exception&) {
    ShowMessage("保存エラー？");
    return -1;
  }
  // The settings file holds the (only lightly scrambled) password: it is
  // kept readable by its owner alone, and so are the records.
  ReplaceOptions options;
  options.mode = 0600;
  switch (ReplaceFile(file_name, ar.bytes(), options)) {
    case ReplaceResult::kReplaced:
      // The stamp is refreshed only when settings were saved to the settings file itself, so a
      // settings save does not look like a change made elsewhere.
      if (m_bSettingsMode != 0 && file_name == kSettingsFileName) NoteSettingsFile();
      return 1;
    case ReplaceResult::kCannotCreate:
      ShowMessage("ファイル書込みオープン失敗");
      return 0;
    case ReplaceResult::kWriteFailed:
      break;
  }
  ShowMessage("保存エラー？");
  return -1;
}

int CPenwickDoc::LoadFile(const std::string& file_name) {
  std::string bytes;
  if (!ReadWholeFile(file_name, &bytes)) {
    ShowMessage("ファイル読取りオープン失敗");
    return 0;
  }
  Archive ar(bytes);
  try {
    Serialize(ar);
  } catch (const std::exception&) {
    ShowMessage("保存エラー？");
  }
  // The file is noted even when parsing failed, so RefreshSettings does not read the same damaged
  // file again until it changes.
  if (m_bSettingsMode != 0 && file_name == kSettingsFileName) NoteSettingsFile();
  return 1;
}

}  // namespace mirte
