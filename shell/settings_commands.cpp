// The view's four settings commands.
#include "account_dlg.h"
#include "auto_set_dlg.h"
#include "login_start.h"
#include "message_box.h"
#include "option_set_dlg.h"
#include "penwick_view.h"
#include "profile_options.h"
#include "qt_text.h"
#include "snd_condition_dlg.h"
#include "string_table.h"

namespace mirte {

namespace {
// The settings file may have been changed by the command-line program (or
// another copy) since it was read: a dialog shows, and a save keeps, what
// it holds now. Each dialog re-reads before it opens and once more before
// its fields go in, so that only the fields it shows are its own.
void ReadChangedSettings(CPenwickDoc& doc) { doc.RefreshSettings(); }

// After OK: the whole settings file is written again, and paints may start
// automatic reply again.
void SaveSettings(CPenwickDoc& doc, CPenwickView& view) {
  doc.SetSettingsMode(1);
  doc.SaveFile(kSettingsFileName);
  view.SettingsChanged();
}
}  // namespace

void CPenwickView::OnAccountSettings() {
  DocumentDialogScope hold(this);
  ReadChangedSettings(m_doc);
  CAccountDlg dlg(window());
  dlg.m_strMailAddress = m_doc.GetMailAddress();
  dlg.m_strPop3Server = m_doc.GetPop3Server();
  dlg.m_strSmtpServer = m_doc.GetSmtpServer();
  dlg.m_strUserName = m_doc.GetUserName();
  dlg.m_strPassword = m_doc.GetPassword();
  if (dlg.DoModal() != DialogBase::IDOK) return;
  ReadChangedSettings(m_doc);
  m_doc.SetMailAddress(dlg.m_strMailAddress);
  m_doc.SetPop3Server(dlg.m_strPop3Server);
  m_doc.SetSmtpServer(dlg.m_strSmtpServer);
  m_doc.SetUserName(dlg.m_strUserName);
  m_doc.SetPassword(dlg.m_strPassword);
  SaveSettings(m_doc, *this);
}

void CPenwickView::OnAutoReplySettings() {
  DocumentDialogScope hold(this);
  ReadChangedSettings(m_doc);
  CAutoSetDlg dlg(window());
  dlg.m_strReplySubject = m_doc.GetReplySubject();
  dlg.m_strReplyBody = m_doc.GetReplyBody();
  dlg.m_nInterval = m_doc.GetInterval();
  if (dlg.DoModal() != DialogBase::IDOK) return;
  ReadChangedSettings(m_doc);
  m_doc.SetReplySubject(dlg.m_strReplySubject);
  m_doc.SetReplyBody(dlg.m_strReplyBody);
  m_doc.SetInterval(dlg.m_nInterval);
  SaveSettings(m_doc, *this);
}

void CPenwickView::OnSendConditionSettings() {
  DocumentDialogScope hold(this);
  ReadChangedSettings(m_doc);
  CSndConDitionDlg dlg(window());
  dlg.m_bKeywordCheck = m_doc.GetKeywordCheck();
  dlg.m_bEmptyBodyCheck = m_doc.GetEmptyBodyCheck();
  dlg.m_strKeyword = m_doc.GetKeyword();
  if (dlg.DoModal() != DialogBase::IDOK) return;
  ReadChangedSettings(m_doc);
  m_doc.SetKeywordCheck(dlg.m_bKeywordCheck);
  m_doc.SetEmptyBodyCheck(dlg.m_bEmptyBodyCheck);
  m_doc.SetKeyword(dlg.m_strKeyword);
  SaveSettings(m_doc, *this);
}

void CPenwickView::OnOptionSettings() {
  DocumentDialogScope hold(this);
  ReadChangedSettings(m_doc);
  COptionSetDlg dlg(window());
  // The ports pass bit for bit between the signed and unsigned forms.
  dlg.m_nPop3Port = static_cast<uint32_t>(m_doc.GetPop3Port());
  dlg.m_nSmtpPort = static_cast<uint32_t>(m_doc.GetSmtpPort());
  dlg.m_bApop = m_doc.GetApop();
  dlg.m_bAutoStart = m_doc.GetAutoStart();
  const bool starts_at_login = StartsAtLogin();
  dlg.m_bStartAtLogin = starts_at_login;
  dlg.m_bKeepRunning = LoadKeepRunningOption();
  if (dlg.DoModal() != DialogBase::IDOK) return;
  ReadChangedSettings(m_doc);
  m_doc.SetPop3Port(static_cast<int32_t>(dlg.m_nPop3Port));
  m_doc.SetSmtpPort(static_cast<int32_t>(dlg.m_nSmtpPort));
  m_doc.SetApop(dlg.m_bApop);
  m_doc.SetAutoStart(dlg.m_bAutoStart);
  SaveSettings(m_doc, *this);
  SaveKeepRunningOption(dlg.m_bKeepRunning != 0);
  m_control.SetKeepRunningAfterPassingFailures(dlg.m_bKeepRunning != 0);
  // An entry left as it is keeps what the person may have changed in it.
  if ((dlg.m_bStartAtLogin != 0) != starts_at_login &&
      !SetStartAtLogin(dlg.m_bStartAtLogin != 0, ThisProgramsCommand())) {
    ShowMessageBox(window(),
                   LoadString(IDS_START_AT_LOGIN_FAILED) + "\n" + ToCp932(LoginStartEntryPath()),
                   MessageIcon::kWarning);
  }
}

}  // namespace mirte
