#include "options.h"

namespace mirte {

namespace {

std::optional<CliOptions::Command> CommandNamed(const std::string& word) {
  if (word == "check") return CliOptions::Command::kCheck;
  if (word == "run") return CliOptions::Command::kRun;
  if (word == "log") return CliOptions::Command::kLog;
  return std::nullopt;
}

}  // namespace

std::optional<CliOptions> ParseCliOptions(const std::vector<std::string>& args,
                                          std::string* error) {
  CliOptions options;
  std::optional<CliOptions::Command> command;
  bool dir_given = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h" || arg == "--version") {
      options.command = arg == "--version" ? CliOptions::Command::kVersion
                                           : CliOptions::Command::kHelp;
      return options;
    }
    if (arg == "--dir" || arg.starts_with("--dir=")) {
      if (dir_given) {
        *error = "--dir が二度指定されています";
        return std::nullopt;
      }
      if (arg == "--dir") {
        if (i + 1 == args.size()) {
          *error = "--dir にはフォルダを指定します";
          return std::nullopt;
        }
        options.dir = args[++i];
      } else {
        options.dir = arg.substr(6);
      }
      if (options.dir.empty()) {
        *error = "--dir にはフォルダを指定します";
        return std::nullopt;
      }
      dir_given = true;
    } else if (arg == "--answer-existing") {
      options.answer_existing = true;
    } else if (auto named = CommandNamed(arg)) {
      if (command) {
        *error = "コマンドが二つ以上あります: " + arg;
        return std::nullopt;
      }
      command = named;
    } else {
      *error = (arg.starts_with("-") ? "不明なオプションです: " : "不明なコマンドです: ") + arg;
      return std::nullopt;
    }
  }
  if (!command) {
    *error = "コマンドがありません";
    return std::nullopt;
  }
  if (options.answer_existing && *command == CliOptions::Command::kLog) {
    *error = "--answer-existing は check と run だけに使えます";
    return std::nullopt;
  }
  options.command = *command;
  return options;
}

}  // namespace mirte
