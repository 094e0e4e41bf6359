#include "auto_reply_control.h"

#include "activity_log.h"
#include "cycle_failure.h"
#include "text_codec.h"

namespace mirte {

uint32_t PollPeriodMs(int32_t interval) {
  static constexpr uint32_t kPeriods[] = {60000, 180000, 300000, 600000, 3600000, 5400000};
  if (interval < 0 || interval > 5) return kPeriods[0];
  return kPeriods[interval];
}

std::string FailureText(int result) {
  switch (result) {
    case kCycleSendFailed: return Cp932("送信時の接続エラー");
    case kCycleTimeout: return Cp932("ﾀｲﾑアウト");
    case kCycleLogInFailed: return Cp932("認証失敗");
    case kCycleConnectFailed: return Cp932("接続失敗");
    case kCycleInitFailed: return Cp932("初期化失敗");
    default: return Cp932("その他のエラー");
  }
}

std::string FailureMessage(const CycleOutcome& outcome) {
  std::string text = FailureText(outcome.result);
  if (!outcome.reason.empty()) text += "\n" + outcome.reason;
  return text;
}

void CAutoReplyControl::Log(const std::string& text, std::time_t time) {
  AppendLog(kLogFileName, text + LogTimeStamp(time), m_ui);
}

void CAutoReplyControl::OnRun() {
  m_nPeriodMs = PollPeriodMs(m_doc.GetInterval());
  m_nTimerId = m_ui.SetTimer(kPollTimerId, m_nPeriodMs);
  if (m_nTimerId == 0) {
    OnStop();
    m_ui.ShowMessage(Cp932("タイマー不正"), MessageIcon::kError);
    return;
  }
  m_bRunning = 1;
  Log(Cp932("自動返信実行"), m_ui.CurrentTime());
  OnTimer(kPollTimerId);
  m_ui.DrawStatus(m_bRunning);
}

void CAutoReplyControl::OnRunCommand() {
  ResumeAutoStart();
  OnRun();
}

void CAutoReplyControl::OnPaintAutoStart(int32_t auto_start) {
  // A paint while a cycle runs on its own thread would only restart the
  // timer and log a start that starts nothing.
  if (auto_start != 0 && !m_bAutoStartSuspended && !m_bInCycle) OnRun();
}

void CAutoReplyControl::RequestCycleStop() {
  if (!m_bInCycle) return;
  m_bCycleStopRequested = true;
  // A fetch that waits for a silent server ends now, not at the network's
  // time-out; a reply in flight is finished.
  m_library.InterruptPop3(true);
}

void CAutoReplyControl::OnStop() {
  if (m_bInCycle) {
    m_bStopPending = true;
    RequestCycleStop();
    return;
  }
  m_ui.KillTimer(m_nTimerId);
  m_bRunning = 0;
  Log(Cp932("自動返信停止"), m_ui.CurrentTime());
  m_ui.DrawStatus(m_bRunning);
}

void CAutoReplyControl::OnCheckNow() {
  if (m_bInCycle) return;
  Log(Cp932("自動返信実行"), m_ui.CurrentTime());
  m_ui.DrawStatus(1);
  m_bCheckNowCycle = true;
  OnTimer(kPollTimerId);
}

void CAutoReplyControl::OnTimer(uint32_t id) {
  if (id != kPollTimerId || m_bInCycle) return;
  const std::time_t started = m_ui.CurrentTime();
  m_bInCycle = true;
  m_bCycleStopRequested = false;
  m_runner.Start([this] { return PollAndReply(m_doc, m_library, m_ui, &m_cycleOutcome); },
                 [this, started](int result) { FinishCycle(result, started); });
}

void CAutoReplyControl::LogReason(const std::string& reason, std::time_t time) {
  if (reason.empty()) return;
  std::string line = reason;
  for (char& c : line) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  Log(Cp932("理由: ") + line, time);
}

void CAutoReplyControl::FinishCycle(int result, std::time_t started) {
  m_bInCycle = false;
  // Raised only by a stop during this cycle; the next one waits again.
  m_library.InterruptPop3(false);
  m_nLastResult = result;
  m_lastOutcome = m_cycleOutcome;
  if (result == kCycleBusy) {
    // Another copy of the program was checking this folder: nothing is
    // wrong, and the next tick tries again.
    // Short enough for the fixed window's status bar.
    m_ui.ShowStatusNotice(Cp932("見送りました: ほかのミルテが受信中"));
  } else if (result != kCycleStopped) {
    m_ui.ShowStatusNotice(std::string());
  }
  // Another copy of the program was busy in this folder, or a stop came
  // before anything was done: this tick did nothing to report. Every line
  // is in the log before a box waits for the person.
  if (result != kCycleBusy && result != kCycleStopped) {
    if (result < 0) {
      const std::string text = FailureText(result);
      const bool reason_logged = m_lastOutcome.reason_logged;
      if (m_bKeepRunning && m_bRunning &&
          ClassifyFailure(m_lastOutcome) == FailureKind::kCanPass) {
        ++m_nPassingFailures;
        Log(text, started);
        if (!reason_logged) LogReason(m_lastOutcome.reason, started);
        m_ui.ReportPassingFailure(m_lastOutcome);
      } else {
        const bool ended_auto_reply = m_bRunning != 0;
        m_bAutoStartSuspended = true;
        m_bStopPending = false;
        OnStop();
        Log(text, started);
        if (!reason_logged) LogReason(m_lastOutcome.reason, started);
        m_ui.ShowCycleFailure(m_lastOutcome, ended_auto_reply);
      }
    } else {
      m_nPassingFailures = 0;
      Log(Cp932("接続OK POPサーバー(") + std::to_string(result) + Cp932("件)"), started);
      // Messages that could not be read wait for the next cycle; the log
      // says so, or a server that breaks off every time would go unnoticed.
      if (m_lastOutcome.fetch_failures > 0) {
        Log(Cp932("受信できなかったメール(") + std::to_string(m_lastOutcome.fetch_failures) +
                Cp932("件)"),
            started);
        LogReason(m_lastOutcome.fetch_reason, started);
      }
    }
  }
  // The polling interval may have changed in the settings file.
  if (m_bRunning && result != kCycleBusy) {
    const uint32_t period = PollPeriodMs(m_doc.GetInterval());
    if (period != m_nPeriodMs) {
      m_nPeriodMs = period;
      m_nTimerId = m_ui.SetTimer(kPollTimerId, period);
    }
  }
  if (m_bCheckNowCycle) {
    m_bCheckNowCycle = false;
    m_ui.DrawStatus(0);
  }
  if (m_bStopPending) {
    m_bStopPending = false;
    if (m_bRunning) OnStop();
  }
  m_ui.CycleEnded();
}

bool CAutoReplyControl::IsCommandEnabled(int id) const {
  switch (id) {
    case kCmdStop:
      return m_bRunning == 1;
    case kCmdRun:
    case kCmdCheckNow:
    case kCmdAccountSettings:
    case kCmdAutoReplySettings:
    case kCmdSendConditionSettings:
    case kCmdOptionSettings:
      // Nothing that changes the settings or starts a cycle while one runs.
      return m_bRunning == 0 && !m_bInCycle;
    default:
      return true;
  }
}

}  // namespace mirte
