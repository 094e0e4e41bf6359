// mirte-cli: the auto-responder without a desktop, over the same engine and
// the same files (MyData.dat, RvData.dat, log.txt) in the same working folder
// as the desktop program.
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "auto_reply_control.h"
#include "cli_ui_port.h"
#include "nmail_library.h"
#include "options.h"
#include "penwick_doc.h"
#include "show_log.h"
#include "working_folder.h"

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitFolder = 5;

constexpr char kUsage[] =
    "使い方: mirte-cli [--dir DIR] COMMAND [--answer-existing]\n"
    "\n"
    "ミルテの自動返信を、デスクトップなしで作業フォルダの設定 (MyData.dat)\n"
    "で実行します。返信記録 (RvData.dat) と履歴 (log.txt) はデスクトップ版と\n"
    "共通です。設定はデスクトップ版で行います。作業フォルダは\n"
    "$XDG_DATA_HOME/mirte (既定では ~/.local/share/mirte) です。\n"
    "\n"
    "  check        受信問い合わせを一回だけ行います。成功すれば終了コード 0。\n"
    "  run          自動返信を実行します。SIGINT、SIGTERM か SIGHUP で停止し、\n"
    "               終了コード 0。\n"
    "  log          履歴 (log.txt) を表示します。\n"
    "  --dir DIR    作業フォルダの代わりに DIR を使います。\n"
    "  --answer-existing\n"
    "               初回 (RvData.dat がないとき) に、受信済みのメールにも\n"
    "               返信します。\n"
    "  --version    バージョンを表示します。\n"
    "  --help       この説明を表示します。\n"
    "\n"
    "終了コード: 0 成功、1 一時的な失敗 (check)、2 使い方の誤り、3 設定\n"
    "(MyData.dat) がないか不完全、4 ログイン拒否、5 返信記録 (RvData.dat) か\n"
    "作業フォルダを使えない、6 SMTP サーバーが恒久的に拒否。詳しくは\n"
    "man mirte-cli。\n";

// Enters the folder of the program's files; false (after a message) when it
// cannot be used.
bool EnterFolder(const mirte::CliOptions& options) {
  std::string folder = options.dir.empty() ? mirte::DefaultWorkingFolder() : options.dir;
  if (folder.empty()) {
    std::fputs("mirte-cli: no working folder: neither XDG_DATA_HOME nor HOME is set\n",
               stderr);
    return false;
  }
  if (int error = mirte::EnterWorkingFolder(folder, options.dir.empty())) {
    std::fprintf(stderr, "mirte-cli: cannot use the working folder %s: %s\n", folder.c_str(),
                 std::strerror(error));
    return false;
  }
  return true;
}

int Check(mirte::CAutoReplyControl& control) {
  control.OnCheckNow();
  return control.m_nLastResult >= 0 ? 0 : 1;
}

int Run(mirte::CAutoReplyControl& control, mirte::CliUiPort& ui) {
  // The signals stay blocked while a cycle runs and are taken between
  // cycles, so that a cycle always finishes and saves its records.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigprocmask(SIG_BLOCK, &stop_signals, nullptr);

  control.OnRun();
  while (control.m_bRunning) {
    auto next = ui.NextTick();
    if (!next) break;
    auto left = *next - mirte::CliUiPort::Clock::now();
    if (left.count() < 0) left = left.zero();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    timespec wait{static_cast<time_t>(seconds.count()),
                  static_cast<long>((left - seconds).count())};
    int signal = sigtimedwait(&stop_signals, nullptr, &wait);
    if (signal == SIGINT || signal == SIGTERM) {
      control.OnStop();
      return 0;
    }
    if (signal < 0 && errno == EAGAIN) {
      ui.TimerFired();
      control.OnTimer(mirte::kPollTimerId);
    }
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  auto options = mirte::ParseCliOptions(std::vector<std::string>(argv + 1, argv + argc), &error);
  if (!options) {
    std::fprintf(stderr, "mirte-cli: %s\n\n", error.c_str());
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  switch (options->command) {
    case mirte::CliOptions::Command::kHelp:
      std::fputs(kUsage, stdout);
      return 0;
    case mirte::CliOptions::Command::kVersion:
      std::fputs("mirte-cli " MIRTE_VERSION "\n", stdout);
      return 0;
    default:
      break;
  }
  if (!EnterFolder(*options)) return kExitFolder;
  if (options->command == mirte::CliOptions::Command::kLog) return mirte::ShowLog(stdout);

  mirte::CliUiPort ui;
  mirte::CPenwickDoc doc(ui);
  doc.OnNewDocument();
  mirte::NMailLibrary library;
  mirte::CAutoReplyControl control(doc, library, ui);
  return options->command == mirte::CliOptions::Command::kCheck ? Check(control)
                                                                : Run(control, ui);
}
