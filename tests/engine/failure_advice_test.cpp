// What a failure's box says beyond the failure itself: the advice by cause,
// the fallback by result where the library named no cause, and the missing
// account.
#include "failure_advice.h"

#include <gtest/gtest.h>

#include <set>

#include "cycle_failure.h"
#include "nmail.h"
#include "recording_ui_port.h"
#include "text_codec.h"

namespace mirte {
namespace {

std::string Advice(int result, int cause, int library_code = 0) {
  CycleOutcome outcome;
  outcome.result = result;
  outcome.cause = cause;
  outcome.library_code = library_code;
  return Cp932ToUtf8(AdviceFor(outcome));
}

// Each cause sends the person where the fault can be mended, naming the
// server the failure concerns.
TEST(FailureAdvice, PerCause) {
  struct Case {
    int cause;
    int result;
    std::vector<const char*> says;
  };
  const Case cases[] = {
      {NMAIL_CAUSE_HOST_NOT_FOUND, kCycleConnectFailed,
       {"受信(POP3)サーバーの名前が見つかりません", "「設定」→「アカウント設定」"}},
      {NMAIL_CAUSE_HOST_NOT_FOUND, kCycleSendFailed, {"送信(SMTP)サーバーの名前が見つかりません"}},
      {NMAIL_CAUSE_REFUSED, kCycleConnectFailed,
       {"「設定」→「オプション設定」で受信(POP3)のポート番号", "サーバーが動いているか"}},
      {NMAIL_CAUSE_REFUSED, kCycleSendFailed, {"送信(SMTP)のポート番号"}},
      {NMAIL_CAUSE_UNREACHABLE, kCycleConnectFailed, {"ネットワークの接続"}},
      {NMAIL_CAUSE_TIMEOUT, kCycleTimeout, {"時間内に応答しませんでした", "ポート番号"}},
      {NMAIL_CAUSE_CLOSED, kCycleConnectFailed, {"接続を切りました"}},
      {NMAIL_CAUSE_CERTIFICATE, kCycleConnectFailed,
       {"証明書を信頼できません", "自己署名", "認証局(CA)",
        "Mail servers with a private certificate authority"}},
      {NMAIL_CAUSE_TLS, kCycleConnectFailed, {"暗号化通信(TLS)", "ポート番号"}},
      {NMAIL_CAUSE_STLS_MISSING, kCycleLogInFailed, {"パスワードを送りませんでした"}},
      {NMAIL_CAUSE_LOGIN_REFUSED, kCycleLogInFailed,
       {"ユーザー名かパスワード", "「アカウント設定」", "「APOP使用」"}},
      {NMAIL_CAUSE_LOGIN_REFUSED, kCycleSendFailed,
       {"送信(SMTP)サーバーがログインを拒否しました", "ユーザー名とパスワード"}},
      {NMAIL_CAUSE_IN_USE, kCycleLogInFailed, {"ほかのメールソフト", "閉じる"}},
      {NMAIL_CAUSE_LOGIN_DELAY, kCycleLogInFailed, {"しばらくしてから"}},
      {NMAIL_CAUSE_SERVER_BUSY, kCycleSendFailed, {"一時的に"}},
      {NMAIL_CAUSE_SERVER_FAULT, kCycleLogInFailed, {"プロバイダー"}},
      {NMAIL_CAUSE_NO_APOP, kCycleLogInFailed, {"APOP に対応していません", "「APOP使用」を外して"}},
      {NMAIL_CAUSE_SENDER_REFUSED, kCycleSendFailed, {"差出人のアドレス", "メールアドレス"}},
      {NMAIL_CAUSE_RELAY_REFUSED, kCycleSendFailed, {"中継を断りました", "587"}},
      {NMAIL_CAUSE_RECIPIENT_REFUSED, kCycleSendFailed, {"この宛先への送信を断りました"}},
      {NMAIL_CAUSE_MESSAGE_REFUSED, kCycleSendFailed, {"返信を受け付けませんでした"}},
      {NMAIL_CAUSE_AUTH_REQUIRED, kCycleSendFailed, {"ログイン(SMTP 認証)を求めて", "465 か 587"}},
      {NMAIL_CAUSE_PROTOCOL, kCycleConnectFailed, {"応答を読めませんでした", "ポート番号"}},
      {NMAIL_CAUSE_LOCAL, kCycleInitFailed, {"ディスクの空き"}},
      {NMAIL_CAUSE_NOT_SET_UP, kCycleConnectFailed,
       {"「設定」→「アカウント設定」で、メールアドレス、受信(POP3)サーバー、送信(SMTP)サーバーを"
        "登録してください。"}},
  };
  for (const Case& c : cases) {
    const std::string advice = Advice(c.result, c.cause);
    SCOPED_TRACE(std::to_string(c.cause) + " " + std::to_string(c.result) + ": " + advice);
    for (const char* part : c.says) EXPECT_NE(advice.find(part), std::string::npos) << part;
  }
}

TEST(FailureAdvice, EveryCauseHasItsOwn) {
  std::set<std::string> seen;
  for (int cause = NMAIL_CAUSE_HOST_NOT_FOUND; cause <= NMAIL_CAUSE_NOT_SET_UP; ++cause) {
    const std::string advice = Advice(kCycleConnectFailed, cause);
    EXPECT_FALSE(advice.empty()) << cause;
    EXPECT_TRUE(seen.insert(advice).second) << cause << " says what another cause says";
  }
}

// Where the library named no cause, the result and the library's code
// still tell where to look; a cycle that did not fail gets no advice.
TEST(FailureAdvice, WithoutACause) {
  struct Case {
    int result, library_code;
    const char* says;  // empty: no advice
  };
  const Case cases[] = {
      {kCycleConnectFailed, NMAIL_ERR_CONNECT, "受信(POP3)サーバーに接続できませんでした"},
      {kCycleTimeout, NMAIL_ERR_TIMEOUT, "時間内に応答しませんでした"},
      {kCycleLogInFailed, NMAIL_ERR_AUTH, "ユーザー名かパスワード"},
      {kCycleLogInFailed, NMAIL_ERR_NO_APOP, "APOP に対応していません"},
      {kCycleLogInFailed, NMAIL_ERR_IN_USE, "ほかのメールソフト"},
      {kCycleSendFailed, NMAIL_ERR_AUTH, "送信(SMTP)サーバーがログインを拒否しました"},
      {kCycleSendFailed, NMAIL_ERR_CONNECT, "送信(SMTP)サーバーに送れませんでした"},
      {kCycleInitFailed, 0, "ディスクの空き"},
      {kCycleRecordsFailed, 0, ""},
      {kCycleBusy, 0, ""},
      {3, 0, ""},
  };
  for (const Case& c : cases) {
    const std::string advice = Advice(c.result, NMAIL_CAUSE_NONE, c.library_code);
    SCOPED_TRACE(std::to_string(c.result) + " " + std::to_string(c.library_code));
    if (*c.says == '\0') {
      EXPECT_EQ(advice, "");
    } else {
      EXPECT_NE(advice.find(c.says), std::string::npos) << advice;
    }
  }
}

TEST(FailureAdvice, MessageIsTheFailureItsReasonThenTheAdvice) {
  CycleOutcome outcome;
  outcome.result = kCycleConnectFailed;
  outcome.cause = NMAIL_CAUSE_REFUSED;
  outcome.reason = Cp932("POP3サーバー 127.0.0.1:1 に接続できません: 接続を拒否されました");
  EXPECT_EQ(Cp932ToUtf8(FailureMessageWithAdvice(outcome)),
            "接続失敗\nPOP3サーバー 127.0.0.1:1 に接続できません: 接続を拒否されました\n\n"
            "サーバーはこのポートで接続を受け付けていません。「設定」→「オプション設定」で"
            "受信(POP3)のポート番号を確かめ、サーバーが動いているかも確かめてください。");
}

TEST(FailureAdvice, AnAccountNotSetUpIsNotAFailedConnection) {
  testing::RecordingUiPort ui;
  CPenwickDoc doc(ui);
  EXPECT_FALSE(IsAccountSetUp(doc));
  const std::string message = Cp932ToUtf8(FailureMessageWithAdvice(AccountMissingOutcome(doc)));
  EXPECT_EQ(message.rfind("アカウント未設定\nメールアドレス、受信(POP3)サーバー、送信(SMTP)サーバーが"
                          "登録されていません。\n\n「設定」→「アカウント設定」で",
                          0),
            0u)
      << message;
  doc.SetMailAddress("me@example.jp");
  doc.SetPop3Server("pop.example.jp");
  EXPECT_EQ(Cp932ToUtf8(AccountMissingOutcome(doc).reason),
            "送信(SMTP)サーバーが登録されていません。");
  EXPECT_FALSE(IsAccountSetUp(doc));
  doc.SetSmtpServer("smtp.example.jp");
  EXPECT_TRUE(IsAccountSetUp(doc));
  // Trying again would change nothing.
  EXPECT_EQ(ClassifyFailure(AccountMissingOutcome(doc)), FailureKind::kOther);
}

// Failures to connect that no waiting mends need the person, also where the
// cycle reports them as a failed connection.
TEST(FailureAdvice, ConnectionFailuresThatNeedThePerson) {
  const std::pair<int, FailureKind> kinds[] = {
      {NMAIL_CAUSE_REFUSED, FailureKind::kCanPass},
      {NMAIL_CAUSE_HOST_NOT_FOUND, FailureKind::kCanPass},
      {NMAIL_CAUSE_TIMEOUT, FailureKind::kCanPass},
      {NMAIL_CAUSE_NONE, FailureKind::kCanPass},
      {NMAIL_CAUSE_CERTIFICATE, FailureKind::kOther},
      {NMAIL_CAUSE_TLS, FailureKind::kOther},
      {NMAIL_CAUSE_STLS_MISSING, FailureKind::kOther},
  };
  for (auto [cause, kind] : kinds) {
    CycleOutcome outcome;
    outcome.result = kCycleConnectFailed;
    outcome.library_code = NMAIL_ERR_CONNECT;
    outcome.cause = cause;
    EXPECT_EQ(ClassifyFailure(outcome), kind) << cause;
  }
}

}  // namespace
}  // namespace mirte
