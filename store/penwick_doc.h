// The program's one document: the settings of the single mailbox and the
// single reply, and the per-message reply records by which the cycle knows
// the messages it has already seen and answered. All texts are CP932 bytes.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "archive.h"
#include "message_port.h"
#include "records_file_map.h"

namespace mirte {

inline constexpr char kSettingsFileName[] = "MyData.dat";
inline constexpr char kRecordsFileName[] = "RvData.dat";

// Flag bits of a reply record.
inline constexpr uint8_t kFlagRecorded = 0x01;
inline constexpr uint8_t kFlagReplied = 0x10;

class CPenwickDoc {
 public:
  // `port` shows the messages of saving and loading; it must outlive the
  // document.
  explicit CPenwickDoc(MessagePort& port);
  virtual ~CPenwickDoc() = default;

  // Initialisation of a new document: title "ミルテ", settings mode, and the
  // settings read from "MyData.dat". A file that does not exist yet (the
  // first start) leaves the defaults without a message; one that exists and
  // cannot be opened leaves them after LoadFile's message. The records are
  // not touched: every cycle brings them up to date with "RvData.dat" first
  // (RefreshRecords).
  virtual bool OnNewDocument();

  // Writes the document to `ar` or reads it from `ar`, as the archive's
  // direction says: the settings when `m_bSettingsMode` is not 0, else the
  // records. Throws ArchiveError when reading runs out of bytes or meets a
  // refused length; the fields read before then keep their new values.
  virtual void Serialize(Archive& ar);

  // Writes the document in its current mode to `file_name`, replacing it
  // whole. 1: written; 0: the file could not be opened ("ファイル書込み
  // オープン失敗" shown); -1: writing failed ("保存エラー？" shown).
  int SaveFile(const std::string& file_name);

  // Reads the document in its current mode from `file_name`. 1: opened and
  // read, also when reading failed part-way ("保存エラー？" shown); 0: the
  // file could not be opened ("ファイル読取りオープン失敗" shown).
  int LoadFile(const std::string& file_name);

  // What RefreshRecords found.
  enum class RecordsState {
    kCurrent,     // the records in memory are now those of the file
    kNoFile,      // there is no "RvData.dat": a first run; records emptied
    kUnreadable,  // the file exists and cannot be read in full; untouched
  };
  // Reads the records from "RvData.dat" in the current folder, whatever
  // memory holds: another copy of the program may have answered since, and
  // a file opened as the document may have put anything there. Shows no
  // message; for kUnreadable `reason` (CP932) names the file and the cause.
  RecordsState RefreshRecords(std::string* reason);

  // Saves the records to "RvData.dat", replacing it whole, unless it
  // holds them already as this document last read or saved it (a poll that
  // found nothing new writes nothing). Shows no message: false with
  // `reason` (CP932) naming the file and the cause.
  bool SaveRecords(std::string* reason);

  // "RvData.dat" as this document last read or saved it, with where each
  // record's flag byte lies: valid after RefreshRecords or SaveRecords
  // succeeded, until anything else writes the file.
  const RecordsFileMap& RecordsFile() const { return m_recordsFile; }

  // Reads the settings from "MyData.dat" again when it changed since this
  // document last read or wrote it (another program, or the other of the
  // desktop and the command-line program, saved new settings), so that
  // nothing acts on settings that are no longer the user's and no save
  // undoes a change made elsewhere. A document whose settings came from
  // elsewhere takes only later changes. Shows no message; true when the
  // settings were read again. A file that cannot be read in full leaves
  // the settings as they are.
  bool RefreshSettings();

  // The framework's open and save of a document file (no messages: the
  // caller reports). An empty file reads as nothing.
  enum class FileResult { kDone, kCannotOpen, kBadContent };
  FileResult ReadDocument(const std::string& path);
  FileResult WriteDocument(const std::string& path);

  // The framework's title of the document (CP932).
  const std::string& GetTitle() const { return m_strTitle; }
  void SetTitle(const std::string& title) { m_strTitle = title; }

  std::string GetReplySubject() const { return m_strReplySubject; }
  void SetReplySubject(const std::string& v) { m_strReplySubject = v; }
  std::string GetReplyBody() const { return m_strReplyBody; }
  void SetReplyBody(const std::string& v) { m_strReplyBody = v; }
  std::string GetMailAddress() const { return m_strMailAddress; }
  void SetMailAddress(const std::string& v) { m_strMailAddress = v; }
  std::string GetPop3Server() const { return m_strPop3Server; }
  void SetPop3Server(const std::string& v) { m_strPop3Server = v; }
  std::string GetSmtpServer() const { return m_strSmtpServer; }
  void SetSmtpServer(const std::string& v) { m_strSmtpServer = v; }
  std::string GetUserName() const { return m_strUserName; }
  void SetUserName(const std::string& v) { m_strUserName = v; }
  std::string GetPassword() const { return m_strPassword; }
  void SetPassword(const std::string& v) { m_strPassword = v; }
  std::string GetKeyword() const { return m_strKeyword; }
  void SetKeyword(const std::string& v) { m_strKeyword = v; }
  int32_t GetKeywordCheck() const { return m_bKeywordCheck; }
  void SetKeywordCheck(int32_t v) { m_bKeywordCheck = v; }
  int32_t GetEmptyBodyCheck() const { return m_bEmptyBodyCheck; }
  void SetEmptyBodyCheck(int32_t v) { m_bEmptyBodyCheck = v; }
  int32_t GetPop3Port() const { return m_nPop3Port; }
  void SetPop3Port(int32_t v) { m_nPop3Port = v; }
  int32_t GetSmtpPort() const { return m_nSmtpPort; }
  void SetSmtpPort(int32_t v) { m_nSmtpPort = v; }
  int32_t GetApop() const { return m_bApop; }
  void SetApop(int32_t v) { m_bApop = v; }
  int32_t GetAutoStart() const { return m_bAutoStart; }
  void SetAutoStart(int32_t v) { m_bAutoStart = v; }
  int32_t GetInterval() const { return m_nInterval; }
  void SetInterval(int32_t v) { m_nInterval = v; }
  int32_t GetRecordCount() const { return m_nRecordCount; }
  void SetRecordCount(int32_t v) { m_nRecordCount = v; }
  void SetSettingsMode(int32_t v) { m_bSettingsMode = v; }

  // Resizes the four record arrays together; new records are empty.
  void SetRecordArraySize(size_t n);

  // The per-message records, index i for message number i + 1. The four
  // arrays always have the same length.
  std::vector<std::string> m_aFrom;
  std::vector<std::string> m_aMailTag;
  std::vector<uint32_t> m_aBodyLength;
  std::vector<uint8_t> m_aFlags;

 private:
  void SerializeSettings(Archive& ar);
  void SerializeRecords(Archive& ar);
  void ShowMessage(const char* utf8_text);

  // Notes "MyData.dat" as it now is on the disk (after this document read
  // or wrote it).
  void NoteSettingsFile();

  MessagePort& m_port;
  std::string m_strTitle;
  RecordsFileMap m_recordsFile;
  // "MyData.dat" as this document last read or wrote it, or first looked
  // at it (all zero: there was none).
  struct stat m_settingsStamp {};
  bool m_bSettingsNoted = false;

  std::string m_strReplySubject;
  std::string m_strReplyBody;
  std::string m_strMailAddress;
  std::string m_strPop3Server;
  std::string m_strSmtpServer;
  std::string m_strUserName;
  std::string m_strPassword;
  std::string m_strKeyword;
  int32_t m_bKeywordCheck = 0;
  int32_t m_bEmptyBodyCheck = 0;
  int32_t m_nPop3Port = 110;
  int32_t m_nSmtpPort = 25;
  int32_t m_bApop = 1;
  int32_t m_bAutoStart = 0;
  int32_t m_nInterval = 0;
  int32_t m_nRecordCount = 0;
  int32_t m_bSettingsMode = 1;
};

}  // namespace mirte
