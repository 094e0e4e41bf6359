#include "string_table.h"

#include <map>

#include "text_codec.h"

namespace mirte {

namespace {

const std::map<unsigned, std::string>& Table() {
  static const std::map<unsigned, std::string> table = [] {
    const std::pair<unsigned, const char*> utf8[] = {
        {1, "ミルテ"},
        {2, "MyData.dat"},
        {3, "log.txt"},
        {11, "初期化失敗"},
        {12, "接続失敗"},
        {13, "認証失敗"},
        {14, "ﾀｲﾑアウト"},
        {15, "送信時の接続エラー"},
        {16, "その他のエラー"},
        {20, "受信箱にはすでに %d 件のメールがあります。これらのメールにも自動返信しますか？\n\n"
             "「いいえ」を選ぶと、これらは返信済みとして記録され、これから届くメールにだけ"
             "返信します。"},
        {21, "まず設定(S)でアカウントを登録\n"
             "「設定(S)」メニューの「アカウント設定」で、メールアドレス、"
             "受信(POP3)・送信(SMTP)サーバー、ユーザー名とパスワードを登録してください。"},
        {22, "受信中 %d/%d"},
        {23, "返信中 %d/%d"},
        {24, "停止中…"},
        {25, "再試行: %d 分後"},
        {26, "ログイン時の起動を設定できません。"},
        {27, "表示"},
        {28, "自動返信を停止しました。"},
        {128, "Penwick\n\nPenwick\n\n\nPenwick.Document\nPenwick.Document"},
        {130, "アカウントやサーバー名を設定します。"},
        {134, "自動返信の設定をします。"},
        {136, "自動返信を実行します。"},
        {137, "受信メールを問い合わせる。"},
        {138, "送信条件を設定します。"},
        {139, "自動返信を停止します。"},
        {148, "オプション項目の設定をします。"},
        {32771, "自動返信実行"},
        {32772, "自動返信停止"},
        {57344, "ミルテ"},
        {57345, "レディ"},
        {57664, "プログラム情報、バージョン、著作権を表示します。\nバージョン情報"},
        {57665, "アプリケーションを終了します。"},
        {59136, "EXT"},
        {59137, "CAP"},
        {59138, "NUM"},
        {59139, "SCRL"},
        {59140, "上書"},
        {59141, "記録"},
        {59392, "ツール バーの 表示/非表示\nツール バーの表示切り替え"},
        {59393, "ステータス バーの 表示/非表示\nステータス バーの表示切り替え"},
        {61441, "開く"},
        {61442, "名前を付けて保存"},
        {61443, "すべてのファイル (*)"},
        {61697, "ドキュメントを開けませんでした。"},
        {61698, "ドキュメントを保存できませんでした。"},
        {61831, "予期しないファイル形式です。"},
    };
    std::map<unsigned, std::string> t;
    for (auto [id, text] : utf8) t.emplace(id, Cp932(text));
    return t;
  }();
  return table;
}

}  // namespace

const std::string& LoadString(unsigned id) {
  static const std::string empty;
  auto it = Table().find(id);
  return it == Table().end() ? empty : it->second;
}

std::string CommandPrompt(unsigned id) {
  const std::string& s = LoadString(id);
  return s.substr(0, s.find('\n'));
}

std::string CommandTooltip(unsigned id) {
  const std::string& s = LoadString(id);
  size_t lf = s.find('\n');
  return lf == std::string::npos ? std::string() : s.substr(lf + 1);
}

}  // namespace mirte
