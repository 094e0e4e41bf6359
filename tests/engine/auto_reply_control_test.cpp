#include "auto_reply_control.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "activity_log.h"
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

class AutoReplyControlTest : public testing::WorkDirTest {
 protected:
  void SetUp() override { doc_.SetMailAddress("me@example.jp"); }

  std::string StampAt(int seconds_after_start) const {
    return Cp932ToUtf8(LogTimeStamp(start_ + seconds_after_start));
  }

  RecordingUiPort ui_;
  const std::time_t start_ = ui_.now;
  CPenwickDoc doc_{ui_};
  ScriptedMailLibrary library_;
  CAutoReplyControl control_{doc_, library_, ui_};
};

TEST_F(AutoReplyControlTest, RunStartsTheTimerWithTheIntervalsPeriod) {
  const std::pair<int, uint32_t> periods[] = {{0, 60000},   {1, 180000},  {2, 300000},
                                              {3, 600000},  {4, 3600000}, {5, 5400000},
                                              {6, 60000},   {-1, 60000}};
  for (auto [interval, period] : periods) {
    doc_.SetInterval(interval);
    ui_.events.clear();
    control_.OnRun();
    EXPECT_EQ(ui_.events.front(), "timer 1 " + std::to_string(period)) << interval;
  }
}

TEST_F(AutoReplyControlTest, RunLogsStartsACycleAndShowsRunning) {
  doc_.SetInterval(2);
  ui_.tick_seconds = 1;
  control_.OnRun();
  EXPECT_EQ(control_.m_bRunning, 1);
  EXPECT_EQ(ui_.events, (std::vector<std::string>{"timer 1 300000", "wait", "ready", "draw 1"}));
  // Clock readings: the run line (0), the tick (1), the cycle's stamp (2).
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"自動返信実行" + StampAt(0),
                                                   "接続OK POPサーバー(0件)" + StampAt(1)}));
  EXPECT_FALSE(control_.IsCommandEnabled(kCmdRun));
  EXPECT_TRUE(control_.IsCommandEnabled(kCmdStop));
  for (int id : {kCmdCheckNow, kCmdAccountSettings, kCmdAutoReplySettings,
                 kCmdSendConditionSettings, kCmdOptionSettings}) {
    EXPECT_FALSE(control_.IsCommandEnabled(id)) << id;
  }
  EXPECT_TRUE(control_.IsCommandEnabled(57664));

  control_.OnStop();
  EXPECT_EQ(control_.m_bRunning, 0);
  EXPECT_EQ(LogLines().back(), "自動返信停止" + StampAt(3));
  EXPECT_EQ(ui_.events.back(), "draw 0");
  EXPECT_TRUE(control_.IsCommandEnabled(kCmdRun));
  EXPECT_FALSE(control_.IsCommandEnabled(kCmdStop));
}

// The Part's order of lines, each written before the box waits for the
// person: a box left open (or a logout meanwhile) loses no line.
TEST_F(AutoReplyControlTest, FailedTickStopsAndLogsThenShowsTheBox) {
  control_.OnRun();
  ui_.events.clear();
  library_.connect_result = -1;
  ui_.tick_seconds = 1;
  size_t lines_when_box_opened = 0;
  ui_.inside_box = [&] { lines_when_box_opened = LogLines().size(); };
  control_.OnTimer(1);
  EXPECT_EQ(control_.m_bRunning, 0);
  EXPECT_EQ(ui_.events, (std::vector<std::string>{"wait", "ready", "kill 1", "draw 0",
                                                   "box error 接続失敗"}));
  std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines_when_box_opened, 4u) << "the stop line and the failure's before the box";
  EXPECT_EQ(lines[2], "自動返信停止" + StampAt(1));
  EXPECT_EQ(lines[3], "接続失敗" + StampAt(0)) << "stamped when the tick began";
  EXPECT_TRUE(control_.IsCommandEnabled(kCmdRun));
}

TEST_F(AutoReplyControlTest, EachFailureHasItsText) {
  const std::pair<int, const char*> texts[] = {
      {-1, "初期化失敗"}, {-2, "接続失敗"}, {-3, "認証失敗"}, {-4, "ﾀｲﾑアウト"},
      {-5, "送信時の接続エラー"}, {-6, "その他のエラー"}, {-100, "その他のエラー"}};
  for (auto [result, text] : texts) {
    EXPECT_EQ(Cp932ToUtf8(FailureText(result)), text);
  }
}

TEST_F(AutoReplyControlTest, ReplyLinesComeBeforeTheResultLineWhichKeepsTheTicksStamp) {
  library_.mailbox = {ScriptedMessage{"s", "1", "a@example.com", "", "b"},
                      ScriptedMessage{"s", "2", "b@example.com", "", "b"}};
  ui_.tick_seconds = 5;
  control_.OnTimer(1);
  EXPECT_EQ(LogLines(), (std::vector<std::string>{
                            "送信アドレス(me@example.jpa@example.com)" + StampAt(5),
                            "送信アドレス(me@example.jpb@example.com)" + StampAt(5),
                            "接続OK POPサーバー(2件)" + StampAt(0)}));
}

TEST_F(AutoReplyControlTest, CheckNowRunsOneCycleAndStaysIdle) {
  control_.OnCheckNow();
  EXPECT_EQ(control_.m_bRunning, 0);
  EXPECT_EQ(ui_.events, (std::vector<std::string>{"draw 1", "wait", "ready", "draw 0"}));
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"自動返信実行" + StampAt(0),
                                                   "接続OK POPサーバー(0件)" + StampAt(0)}));
  library_.auth_result = -3;
  control_.OnCheckNow();
  EXPECT_EQ(LogLines().back(), "認証失敗" + StampAt(0));
  EXPECT_EQ(ui_.Boxes(), std::vector<std::string>{"box error 認証失敗"});
  EXPECT_EQ(control_.m_nLastResult, -3);
}

TEST_F(AutoReplyControlTest, TimerThatCannotStart) {
  ui_.timer_result = 0;
  control_.OnRun();
  EXPECT_EQ(control_.m_bRunning, 0);
  EXPECT_EQ(ui_.Boxes(), std::vector<std::string>{"box error タイマー不正"});
  EXPECT_EQ(LogLines(), std::vector<std::string>{"自動返信停止" + StampAt(0)});
  EXPECT_TRUE(library_.calls.empty()) << "no cycle";
}

TEST_F(AutoReplyControlTest, OtherTimersAndTicksInsideACycleRunNothing) {
  control_.OnTimer(2);
  EXPECT_TRUE(library_.calls.empty());

  // The question of a first run, and a log that cannot be written, open
  // boxes inside the cycle; a tick delivered while one is open must not
  // start a second cycle.
  library_.mailbox = {ScriptedMessage{"s", "1", "a@example.com", "", "b"}};
  testing::WriteFile("log.txt", "");
  ASSERT_EQ(::chmod("log.txt", 0444), 0);
  int nested = 0;
  ui_.inside_box = [&] {
    ++nested;
    if (nested <= 2) control_.OnTimer(1);
  };
  control_.OnTimer(1);
  EXPECT_EQ(nested, 3) << "the question, the reply's line, the result line";
  // The question is asked with the folder let go, and the cycle then starts
  // again from the files: two log-ins of one cycle, none of another.
  EXPECT_EQ(std::count(library_.calls.begin(), library_.calls.end(), "Init"), 2);
  EXPECT_EQ(library_.sent.size(), 1u);
}

TEST_F(AutoReplyControlTest, AutoStartRestartsOnEveryPaintUntilACycleFails) {
  control_.OnPaintAutoStart(0);
  EXPECT_TRUE(library_.calls.empty()) << "auto-start off";
  control_.OnPaintAutoStart(1);
  control_.OnPaintAutoStart(2);  // any non-zero value is on
  EXPECT_EQ(control_.m_bRunning, 1);
  EXPECT_EQ(std::count(library_.calls.begin(), library_.calls.end(), "Init"), 2);
  EXPECT_EQ(LogLines().size(), 4u) << "two run lines, two result lines";

  // A failure that persists: closing its box repaints, and that paint must
  // not start the next failing cycle.
  library_.connect_result = -1;
  ui_.inside_box = [&] { control_.OnPaintAutoStart(1); };
  control_.OnTimer(1);
  control_.OnPaintAutoStart(1);
  EXPECT_EQ(control_.m_bRunning, 0);
  EXPECT_EQ(ui_.Boxes().size(), 1u);
  EXPECT_EQ(std::count(library_.calls.begin(), library_.calls.end(), "Init"), 3);

  // The user's own run command, or new settings, end the suspension.
  library_.connect_result = 7;
  control_.OnRunCommand();
  EXPECT_EQ(control_.m_bRunning, 1);
  control_.OnStop();
  control_.OnPaintAutoStart(1);
  EXPECT_EQ(control_.m_bRunning, 1) << "after a stop the next paint starts it again";
}

}  // namespace
}  // namespace mirte

namespace mirte {
namespace {

// Unattended service: a failure that passes by itself is logged and warned
// of, and automatic reply goes on; one that needs the person stops it.
TEST_F(AutoReplyControlTest, KeepRunningAfterFailuresThatCanPass) {
  control_.SetKeepRunningAfterPassingFailures(true);
  library_.connect_result = -1;
  control_.OnRun();
  EXPECT_EQ(control_.m_bRunning, 1);
  EXPECT_EQ(control_.m_nPassingFailures, 1);
  control_.OnTimer(1);
  EXPECT_EQ(control_.m_nPassingFailures, 2);
  EXPECT_EQ(ui_.Boxes(), (std::vector<std::string>{"box warning 接続失敗", "box warning 接続失敗"}));

  library_.connect_result = 7;
  control_.OnTimer(1);
  EXPECT_EQ(control_.m_nPassingFailures, 0) << "a good cycle ends the back-off";

  library_.auth_result = NMAIL_ERR_AUTH;
  control_.OnTimer(1);
  EXPECT_EQ(control_.m_bRunning, 0);
  EXPECT_EQ(ui_.Boxes().back(), "box error 認証失敗");
  std::vector<std::string> log = LogLines();
  std::vector<std::string> texts;
  for (auto& line : log) texts.push_back(line.substr(0, line.find(' ')));
  EXPECT_EQ(texts, (std::vector<std::string>{"自動返信実行", "接続失敗", "接続失敗",
                                             "接続OK", "自動返信停止", "認証失敗"}));
}

// A log-in refused for now (the mailbox held by another program, a server
// busy for a moment, a log-in too soon after the last) keeps an unattended
// service running; one that the server's fault refuses for good does not.
// A server that said how long to wait is asked again no sooner.
TEST_F(AutoReplyControlTest, LogInRefusedForNowKeepsRunningAndTellsWhenToAskAgain) {
  struct Case {
    const char* name;
    int result;
    int cause;
    int running;
    int retry_after_seconds;
  };
  const Case cases[] = {
      {"mailbox in use", NMAIL_ERR_IN_USE, NMAIL_CAUSE_IN_USE, 1, 0},
      {"server busy", NMAIL_ERR_IN_USE, NMAIL_CAUSE_SERVER_BUSY, 1, 0},
      {"too soon", NMAIL_ERR_IN_USE, NMAIL_CAUSE_LOGIN_DELAY, 1, 900},
      {"server fault", NMAIL_ERR_AUTH, NMAIL_CAUSE_SERVER_FAULT, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedMailLibrary library;
    library.auth_result = c.result;
    library.last_cause = c.cause;
    library.login_delay = 900;
    CAutoReplyControl control(doc_, library, ui_);
    control.SetKeepRunningAfterPassingFailures(true);
    control.OnRun();
    EXPECT_EQ(control.m_bRunning, c.running);
    EXPECT_EQ(control.m_lastOutcome.result, kCycleLogInFailed);
    EXPECT_EQ(control.m_lastOutcome.retry_after_seconds, c.retry_after_seconds);
    control.OnStop();
  }
}

TEST_F(AutoReplyControlTest, FailureBoxGivesTheReasonBeneathThePartsText) {
  library_.connect_result = -1;
  library_.last_error = Cp932("127.0.0.1 のポート 1 に接続できません（接続を拒否されました）");
  control_.OnCheckNow();
  EXPECT_EQ(ui_.Boxes(), std::vector<std::string>{
                             "box error 接続失敗\n127.0.0.1 のポート 1 に接続できません（接続を拒否されました）"});
  // The log keeps the plain text, and the reason on a line of its own.
  std::vector<std::string> log = LogLines();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2].rfind("接続失敗 ", 0), 0u);
  EXPECT_EQ(log.back().rfind("理由: 127.0.0.1 のポート 1 に接続できません（接続を拒否されました） ", 0), 0u)
      << log.back();
}

}  // namespace
}  // namespace mirte

namespace mirte {
namespace {

// A runner that keeps the cycle until the test lets it run, as a cycle on
// a thread of its own is still running while the window goes on.
class DeferredCycleRunner : public CycleRunner {
 public:
  void Start(std::function<int()> cycle, std::function<void(int)> done) override {
    cycle_ = std::move(cycle);
    done_ = std::move(done);
  }
  bool pending() const { return static_cast<bool>(cycle_); }
  void Finish() {
    auto cycle = std::move(cycle_);
    auto done = std::move(done_);
    cycle_ = nullptr;
    done(cycle());
  }

 private:
  std::function<int()> cycle_;
  std::function<void(int)> done_;
};

class AsyncControlTest : public testing::WorkDirTest {
 protected:
  void SetUp() override { doc_.SetMailAddress("me@example.jp"); }
  std::vector<std::string> LogTexts() const {
    std::vector<std::string> texts;
    for (auto& line : LogLines()) texts.push_back(line.substr(0, line.find(' ')));
    return texts;
  }

  RecordingUiPort ui_;
  CPenwickDoc doc_{ui_};
  ScriptedMailLibrary library_;
  DeferredCycleRunner runner_;
  CAutoReplyControl control_{doc_, library_, ui_, &runner_};
};

TEST_F(AsyncControlTest, WhileACycleRunsNothingElseStartsAndStopWaitsForIt) {
  control_.OnRun();
  ASSERT_TRUE(runner_.pending());
  EXPECT_EQ(ui_.events.back(), "draw 1") << "the running picture while the cycle runs";
  for (int id : {kCmdRun, kCmdCheckNow, kCmdAccountSettings, kCmdAutoReplySettings,
                 kCmdSendConditionSettings, kCmdOptionSettings}) {
    EXPECT_FALSE(control_.IsCommandEnabled(id)) << id;
  }
  EXPECT_TRUE(control_.IsCommandEnabled(kCmdStop));
  control_.OnTimer(1);
  control_.OnCheckNow();
  control_.OnPaintAutoStart(1);
  EXPECT_EQ(LogTexts(), std::vector<std::string>{"自動返信実行"}) << "nothing more started";

  control_.OnStop();
  EXPECT_TRUE(control_.CycleStopRequested());
  EXPECT_EQ(control_.m_bRunning, 1) << "the stop waits for the cycle";
  runner_.Finish();
  EXPECT_EQ(control_.m_bRunning, 0);
  EXPECT_EQ(ui_.events.back(), "draw 0");
  EXPECT_EQ(LogTexts(), (std::vector<std::string>{"自動返信実行", "接続OK", "自動返信停止"}));
  EXPECT_TRUE(control_.IsCommandEnabled(kCmdAccountSettings));
}

TEST_F(AsyncControlTest, CheckNowShowsRunningUntilItsCycleEnds) {
  library_.connect_result = -1;
  control_.OnCheckNow();
  EXPECT_EQ(ui_.events.back(), "draw 1");
  EXPECT_FALSE(control_.IsCommandEnabled(kCmdAccountSettings));
  runner_.Finish();
  EXPECT_EQ(ui_.events.back(), "draw 0");
  EXPECT_EQ(ui_.Boxes(), std::vector<std::string>{"box error 接続失敗"});
  EXPECT_EQ(LogTexts(), (std::vector<std::string>{"自動返信実行", "自動返信停止", "接続失敗"}));
}

}  // namespace
}  // namespace mirte

namespace mirte {
namespace {

// The settings saved by the other program (the desktop's dialogs, or
// mirte-cli config) while automatic reply runs: the next tick goes by them,
// its conditions and its interval alike.
TEST(AutoReplyControlSettingsTest, ChangedSettingsFileIsReadBeforeTheNextCycle) {
  testing::ScopedWorkDir work_dir;
  RecordingUiPort ui;
  ScriptedMailLibrary library;
  CPenwickDoc doc(ui);
  auto save = [&ui](const std::string& keyword, int interval) {
    CPenwickDoc other(ui);
    other.SetMailAddress("me@example.jp");
    other.SetPop3Server("pop.example.jp");
    other.SetSmtpServer("smtp.example.jp");
    other.SetKeywordCheck(1);
    other.SetKeyword(keyword);
    other.SetInterval(interval);
    ASSERT_EQ(other.SaveFile("MyData.dat"), 1);
  };
  save("order", 0);
  doc.OnNewDocument();
  CAutoReplyControl control(doc, library, ui);
  library.mailbox = {ScriptedMessage{"question", "1", "a@example.com", "", "b"}};
  control.OnRun();
  ASSERT_EQ(control.m_bRunning, 1);
  EXPECT_TRUE(library.sent.empty()) << "the subject is not the keyword";

  save("question", 2);
  ui.events.clear();
  control.OnTimer(kPollTimerId);
  EXPECT_EQ(library.sent.size(), 1u) << "the new keyword decided";
  EXPECT_EQ(doc.GetKeyword(), "question");
  EXPECT_NE(std::find(ui.events.begin(), ui.events.end(), "timer 1 300000"), ui.events.end())
      << "the new interval's period";
}

}  // namespace
}  // namespace mirte
