// Every message of the corpus (tests/corpus) fetched from a real mailbox
// through the library, decided as the reply cycle decides, and compared
// with the table written for it: answer or not, to which address, and the
// subject as a reader shows it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "address.h"
#include "fetch_message.h"
#include "loop_protection.h"
#include "nmail.h"
#include "test_servers.h"
#include "text_codec.h"

namespace mirte {
namespace {

using testing::TestServers;

constexpr char kOwnAddress[] = "hanako@corpus.example.jp";

struct Row {
  std::string file, cls, expected, reply_to, subject;
};

std::vector<Row> ReadTable() {
  std::ifstream in(std::string(MIRTE_CORPUS_DIR) + "/decisions.tsv");
  std::vector<Row> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cells;
    std::stringstream s(line);
    std::string cell;
    while (std::getline(s, cell, '\t')) cells.push_back(cell);
    if (cells.size() >= 5) rows.push_back({cells[0], cells[1], cells[2], cells[3], cells[4]});
  }
  return rows;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// What is left of RFC 2047 or ISO-2022-JP when a subject was not decoded.
bool LooksUndecoded(const std::string& subject) {
  if (subject.find('\x1b') != std::string::npos) return true;
  size_t start = subject.find("=?");
  if (start == std::string::npos) return false;
  size_t q = subject.find('?', start + 2);
  return q != std::string::npos && q + 2 < subject.size() && subject[q + 2] == '?' &&
         subject.find("?=", q + 3) != std::string::npos;
}

TEST(CorpusTest, EveryMessageIsDecidedAsTheTableSays) {
  const auto& servers = TestServers::Get();
  const std::vector<Row> rows = ReadTable();
  ASSERT_GT(rows.size(), 500u);
  const std::string user = servers.NewUser("corpus");
  for (const Row& row : rows) servers.Deliver(user, ReadFile(std::string(MIRTE_CORPUS_DIR) + "/" + row.file));

  ASSERT_EQ(NMailInitializeWinSock(), 0);
  int handle = NMailPop3ConnectPortNo("::1", servers.pop3_port);
  ASSERT_EQ(NMailPop3Authenticate(handle, user.c_str(), servers.password.c_str(), 0),
            static_cast<int>(rows.size()));
  int wrong = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    testing::FetchedMail f = testing::FetchMessage(handle, static_cast<int>(i + 1));
    ASSERT_EQ(f.result, 0) << row.file;
    bool answer = !mail::MustNotAnswer(f.header, f.from, kOwnAddress) && mail::IsSafeAddress(f.from);
    std::string to = answer ? mail::SmtpPath(f.from) : "-";
    bool decided = answer == (row.expected == "answer") && (to == row.reply_to || row.reply_to == "*");
    bool subject_ok = row.subject == "-" ? !LooksUndecoded(f.subject) : f.subject == Utf8ToCp932(row.subject);
    if (!decided || !subject_ok) {
      ++wrong;
      ADD_FAILURE() << row.file << " [" << row.cls << "]: expected " << row.expected << " "
                    << row.reply_to << ", got " << (answer ? "answer " + to : "none")
                    << "; fourth text: " << Cp932ToUtf8(f.header)
                    << "; subject: " << Cp932ToUtf8(f.subject);
    }
  }
  NMailPop3Close(handle);
  NMailEndWinSock();
  EXPECT_EQ(wrong, 0) << "of " << rows.size() << " messages";
}

}  // namespace
}  // namespace mirte
