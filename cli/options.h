// mirte-cli's command line:
//   mirte-cli [--dir DIR] check|run [--answer-existing]
//   mirte-cli [--dir DIR] log|setup|test
//   mirte-cli [--dir DIR] config show
//   mirte-cli [--dir DIR] config set NAME [VALUE]
//   mirte-cli --version | --help
// Options may stand before or after the command; after "--" every word is
// an argument (a value that begins with "-").
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace mirte {

struct CliOptions {
  enum class Command { kCheck, kRun, kLog, kConfig, kSetup, kTest, kVersion, kHelp };

  Command command = Command::kHelp;
  // The working folder named with --dir; empty for the default one.
  std::string dir;
  // check and run: on a first run also answer the messages already there.
  bool answer_existing = false;
  // The words after the command (config: "show", or "set", NAME, VALUE).
  std::vector<std::string> arguments;
};

// Reads the arguments that follow the program's name. On a usage error
// returns nullopt and says why in `error` (UTF-8, one line, translated).
std::optional<CliOptions> ParseCliOptions(const std::vector<std::string>& args,
                                          std::string* error);

}  // namespace mirte
