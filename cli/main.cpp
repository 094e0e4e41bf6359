// mirte-cli: the auto-responder without a desktop, over the same engine and
// the same files (MyData.dat, RvData.dat, log.txt) in the same working folder
// as the desktop program.
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "auto_reply_control.h"
#include "back_off.h"
#include "cli_ui_port.h"
#include "cycle_failure.h"
#include "exit_status.h"
#include "nmail_library.h"
#include "options.h"
#include "penwick_doc.h"
#include "show_log.h"
#include "text_codec.h"
#include "working_folder.h"

namespace {

constexpr char kUsage[] =
    "使い方: mirte-cli [--dir DIR] COMMAND [--answer-existing]\n"
    "\n"
    "ミルテの自動返信を、デスクトップなしで作業フォルダの設定 (MyData.dat)\n"
    "で実行します。返信記録 (RvData.dat) と履歴 (log.txt) はデスクトップ版と\n"
    "共通です。設定はデスクトップ版で行います。作業フォルダは\n"
    "$XDG_DATA_HOME/mirte (既定では ~/.local/share/mirte) です。\n"
    "\n"
    "  check    受信問い合わせを一回だけ行います。\n"
    "  run      自動返信を実行します。SIGINT、SIGTERM、SIGHUP を受けると、送信中の\n"
    "           返信を終えて記録を保存してから停止します。一時的な失敗 (接続できない、\n"
    "           時間切れなど) では止まらず、間隔を延ばしながら次の問い合わせで\n"
    "           再び試みます。\n"
    "  log      履歴 (log.txt) を UTF-8 で表示します。\n"
    "  --dir DIR\n"
    "           作業フォルダの代わりに DIR を使います。\n"
    "  --answer-existing\n"
    "           初回 (RvData.dat がまだないとき) に、受信箱にすでにあるメールにも\n"
    "           返信します。指定しないと、それらは返信せずに記録されます。\n"
    "  --version\n"
    "           バージョンを表示します。\n"
    "  --help   この説明を表示します。\n"
    "\n"
    "終了コード: 0 成功 (または停止の合図で停止)、1 一時的な失敗、2 使い方の誤り、\n"
    "3 設定がない・読めない、4 ログインを拒否された、5 返信記録を読めない・保存\n"
    "できない、または作業フォルダを使えない、6 SMTP サーバーが送信を拒否した。\n"
    "詳しくは man mirte-cli。\n";

// Enters the folder of the program's files; false (after a message) when it
// cannot be used.
bool EnterFolder(const mirte::CliOptions& options) {
  std::string folder = options.dir.empty() ? mirte::DefaultWorkingFolder() : options.dir;
  if (folder.empty()) {
    std::fputs("ミルテ: 作業フォルダが決まりません (XDG_DATA_HOME も HOME もありません)。\n",
               stderr);
    return false;
  }
  if (int error = mirte::EnterWorkingFolder(folder, options.dir.empty())) {
    std::fprintf(stderr, "ミルテ: 作業フォルダ「%s」を使えません: %s\n", folder.c_str(),
                 std::strerror(error));
    return false;
  }
  return true;
}

void SayRecordedWithoutReply(const mirte::CycleOutcome& outcome) {
  if (outcome.recorded_without_reply == 0) return;
  std::fprintf(stderr,
               "ミルテ: 受信箱にすでにあった %zu 件のメールは、返信せずに記録しました。"
               "これらにも返信するには、初回に --answer-existing を付けて実行します。\n",
               outcome.recorded_without_reply);
}

// The settings must be there and complete before anything is tried.
bool LoadSettings(mirte::CPenwickDoc& doc, mirte::CliUiPort& ui) {
  struct stat st;
  if (::stat(mirte::kSettingsFileName, &st) != 0) {
    std::fprintf(stderr,
                 "ミルテ: 設定ファイル「%s」がありません。デスクトップ版の「設定」で"
                 "アカウントを設定してください。\n",
                 mirte::kSettingsFileName);
    return false;
  }
  ui.TakeMessageCount();
  doc.OnNewDocument();
  if (ui.TakeMessageCount() > 0) return false;  // the load said what was wrong
  if (doc.GetPop3Server().empty() || doc.GetSmtpServer().empty() ||
      doc.GetMailAddress().empty()) {
    std::fprintf(stderr,
                 "ミルテ: 設定が不完全です (メールアドレス、POP3 サーバー、SMTP サーバー)。\n");
    return false;
  }
  return true;
}

int Check(mirte::CAutoReplyControl& control, mirte::CliUiPort& ui) {
  control.OnCheckNow();
  const mirte::CycleOutcome& outcome = control.m_lastOutcome;
  SayRecordedWithoutReply(outcome);
  if (ui.StopRequested()) {
    control.OnStop();
    return mirte::kExitOk;
  }
  if (outcome.result == mirte::kCycleBusy) {
    std::fprintf(stderr, "ミルテ: %s\n", mirte::Cp932ToUtf8(outcome.reason).c_str());
    return mirte::kExitCanPass;
  }
  return mirte::ExitStatusOf(mirte::ClassifyFailure(outcome));
}

int Run(mirte::CAutoReplyControl& control, mirte::CliUiPort& ui, uint32_t period_ms) {
  control.SetKeepRunningAfterPassingFailures(true);
  control.OnRun();
  for (;;) {
    SayRecordedWithoutReply(control.m_lastOutcome);
    if (!control.m_bRunning) {
      // A failure that needs the person stopped automatic reply.
      return mirte::ExitStatusOf(mirte::ClassifyFailure(control.m_lastOutcome));
    }
    // A server that refused a log-in as too soon is asked again no sooner
    // than it said, whatever the back-off.
    ui.DelayNextTick(std::chrono::seconds(control.m_lastOutcome.retry_after_seconds));
    if (ui.StopRequested() || !ui.WaitForTickOrStop()) break;
    control.OnTimer(mirte::kPollTimerId);
    ui.TimerFired(mirte::BackOffPeriods(control.m_nPassingFailures, period_ms));
  }
  control.OnStop();
  return mirte::kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);  // a closed connection is an error, never the end
  // First of all: from here on a stop signal is noted, never fatal.
  mirte::CliUiPort ui;
  std::string error;
  auto options = mirte::ParseCliOptions(std::vector<std::string>(argv + 1, argv + argc), &error);
  if (!options) {
    std::fprintf(stderr, "ミルテ: %s\n\n", error.c_str());
    std::fputs(kUsage, stderr);
    return mirte::kExitUsage;
  }
  switch (options->command) {
    case mirte::CliOptions::Command::kHelp:
      std::fputs(kUsage, stdout);
      return mirte::kExitOk;
    case mirte::CliOptions::Command::kVersion:
      std::fputs("mirte-cli " MIRTE_VERSION "\n", stdout);
      return mirte::kExitOk;
    default:
      break;
  }
  if (!EnterFolder(*options)) return mirte::kExitRecords;
  if (options->command == mirte::CliOptions::Command::kLog) return mirte::ShowLog(stdout);

  ui.set_answer_existing(options->answer_existing);
  mirte::CPenwickDoc doc(ui);
  if (!LoadSettings(doc, ui)) return mirte::kExitSettings;
  mirte::NMailLibrary library;
  mirte::CAutoReplyControl control(doc, library, ui);
  if (options->command == mirte::CliOptions::Command::kCheck) return Check(control, ui);
  return Run(control, ui, mirte::PollPeriodMs(doc.GetInterval()));
}
