#include "failure_advice.h"

#include <vector>

#include "auto_reply_control.h"
#include "nmail.h"
#include "reason.h"
#include "text_codec.h"

namespace mirte {

namespace {

// The cause of `outcome`, or, where the library named none, the one its
// code implies.
int CauseOf(const CycleOutcome& outcome) {
  if (outcome.cause != NMAIL_CAUSE_NONE) return outcome.cause;
  if (outcome.result == kCycleTimeout) return NMAIL_CAUSE_TIMEOUT;
  return mail::CauseOfResult(outcome.library_code);
}

// Texts in UTF-8; "%s" stands for the server the failure concerns.
const char* AdviceText(int cause, bool smtp) {
  switch (cause) {
    case NMAIL_CAUSE_HOST_NOT_FOUND:
      return "%sサーバーの名前が見つかりません。「設定」→「アカウント設定」でサーバー名を"
             "確かめてください。";
    case NMAIL_CAUSE_REFUSED:
      return "サーバーはこのポートで接続を受け付けていません。「設定」→「オプション設定」で"
             "%sのポート番号を確かめ、サーバーが動いているかも確かめてください。";
    case NMAIL_CAUSE_UNREACHABLE:
      return "サーバーまでつながりません。ネットワークの接続と、「設定」→「アカウント設定」の"
             "%sサーバー名を確かめてください。";
    case NMAIL_CAUSE_TIMEOUT:
      return "サーバーが時間内に応答しませんでした。ネットワークの接続と、「設定」→"
             "「オプション設定」の%sのポート番号を確かめてください。";
    case NMAIL_CAUSE_CLOSED:
      return "サーバーが途中で接続を切りました。しばらくしてから再び試してください。";
    case NMAIL_CAUSE_CERTIFICATE:
      return "サーバーの証明書を信頼できません。自己署名の証明書なら、プロバイダーの認証局(CA)"
             "の証明書をシステムに登録してください(README「Mail servers with a private "
             "certificate authority」)。";
    case NMAIL_CAUSE_TLS:
      return "暗号化通信(TLS)を始められませんでした。「設定」→「オプション設定」の%sの"
             "ポート番号を確かめてください。";
    case NMAIL_CAUSE_STLS_MISSING:
      return "以前は暗号化(STLS)に応じたサーバーが今回は応じなかったため、パスワードを"
             "送りませんでした。通信が途中で書き換えられている恐れがあるので、プロバイダーに"
             "確かめてください。";
    case NMAIL_CAUSE_LOGIN_REFUSED:
      if (smtp) {
        return "送信(SMTP)サーバーがログインを拒否しました。「設定」→「アカウント設定」の"
               "ユーザー名とパスワードを確かめてください。";
      }
      return "ユーザー名かパスワードが違います。「設定」→「アカウント設定」で確かめ、"
             "APOP に対応しないサーバーなら「設定」→「オプション設定」の「APOP使用」を"
             "外してください。";
    case NMAIL_CAUSE_IN_USE:
      return "ほかのメールソフトがこのメールボックスを使っています。そのメールソフトを閉じるか、"
             "しばらくしてから再び試してください。";
    case NMAIL_CAUSE_LOGIN_DELAY:
      return "前のログインから間がないため、サーバーがログインを断りました。しばらくしてから"
             "再び試してください。";
    case NMAIL_CAUSE_SERVER_BUSY:
      return "サーバーが一時的に受け付けていません。しばらくしてから再び試してください。";
    case NMAIL_CAUSE_SERVER_FAULT:
      return "サーバーの側で障害が起きています。続くときはプロバイダーに問い合わせてください。";
    case NMAIL_CAUSE_NO_APOP:
      return "サーバーは APOP に対応していません。「設定」→「オプション設定」の「APOP使用」を"
             "外してください。";
    case NMAIL_CAUSE_SENDER_REFUSED:
      return "送信(SMTP)サーバーが差出人のアドレスを受け付けませんでした。「設定」→"
             "「アカウント設定」のメールアドレスが、このサーバーから送れるものか確かめて"
             "ください。";
    case NMAIL_CAUSE_RELAY_REFUSED:
      return "送信(SMTP)サーバーがほかのドメインへの中継を断りました。プロバイダーの送信"
             "サーバーとそのポート番号(587 など)を「設定」で指定してください。";
    case NMAIL_CAUSE_RECIPIENT_REFUSED:
      return "送信(SMTP)サーバーがこの宛先への送信を断りました。宛先のアドレスが誤っているか、"
             "サーバーの方針で送れない相手です。";
    case NMAIL_CAUSE_MESSAGE_REFUSED:
      return "送信(SMTP)サーバーが返信を受け付けませんでした。サーバーの応答をプロバイダーに"
             "伝えて確かめてください。";
    case NMAIL_CAUSE_AUTH_REQUIRED:
      return "送信(SMTP)サーバーがログイン(SMTP 認証)を求めています。暗号化できるポート"
             "(465 か 587)を「設定」→「オプション設定」で指定してください。";
    case NMAIL_CAUSE_PROTOCOL:
      return "サーバーの応答を読めませんでした。「設定」→「オプション設定」の%sのポート番号が"
             "正しいか確かめてください。";
    case NMAIL_CAUSE_LOCAL:
      return "このコンピューターの側で問題が起きました。ディスクの空きとメモリを確かめて"
             "ください。";
    case NMAIL_CAUSE_NOT_SET_UP:
      return "「設定」→「アカウント設定」で、メールアドレス、受信(POP3)サーバー、送信(SMTP)"
             "サーバーを登録してください。";
    default:
      return nullptr;
  }
}

}  // namespace

std::string AdviceFor(const CycleOutcome& outcome) {
  if (outcome.result >= 0) return std::string();
  const bool smtp = outcome.result == kCycleSendFailed;
  const char* text = AdviceText(CauseOf(outcome), smtp);
  if (text == nullptr) {
    // Nothing finer is known: where to look, by the stage that failed.
    switch (outcome.result) {
      case kCycleConnectFailed:
        text = "%sサーバーに接続できませんでした。「設定」のサーバー名とポート番号、"
               "ネットワークの接続を確かめてください。";
        break;
      case kCycleLogInFailed:
        text = AdviceText(NMAIL_CAUSE_LOGIN_REFUSED, false);
        break;
      case kCycleSendFailed:
        text = "送信(SMTP)サーバーに送れませんでした。「設定」の送信(SMTP)サーバー名と"
               "ポート番号を確かめてください。";
        break;
      case kCycleInitFailed:
        text = AdviceText(NMAIL_CAUSE_LOCAL, false);
        break;
      default:
        return std::string();
    }
  }
  return mail::Reason(text, {Cp932(smtp ? "送信(SMTP)" : "受信(POP3)")});
}

std::string FailureMessageWithAdvice(const CycleOutcome& outcome) {
  std::string text = outcome.cause == NMAIL_CAUSE_NOT_SET_UP ? Cp932("アカウント未設定")
                                                             : FailureText(outcome.result);
  if (!outcome.reason.empty()) text += "\n" + outcome.reason;
  const std::string advice = AdviceFor(outcome);
  if (!advice.empty()) text += "\n\n" + advice;
  return text;
}

bool IsAccountSetUp(const CPenwickDoc& doc) {
  return !doc.GetMailAddress().empty() && !doc.GetPop3Server().empty() &&
         !doc.GetSmtpServer().empty();
}

CycleOutcome AccountMissingOutcome(const CPenwickDoc& doc) {
  std::vector<const char*> missing;
  if (doc.GetMailAddress().empty()) missing.push_back("メールアドレス");
  if (doc.GetPop3Server().empty()) missing.push_back("受信(POP3)サーバー");
  if (doc.GetSmtpServer().empty()) missing.push_back("送信(SMTP)サーバー");
  std::string names;
  for (const char* name : missing) names += (names.empty() ? "" : "、") + std::string(name);
  CycleOutcome outcome;
  outcome.result = kCycleConnectFailed;
  outcome.cause = NMAIL_CAUSE_NOT_SET_UP;
  if (!names.empty()) outcome.reason = Cp932(names + "が登録されていません。");
  return outcome;
}

}  // namespace mirte
