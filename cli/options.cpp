#include "options.h"

#include "i18n.h"

namespace mirte {

namespace {

std::optional<CliOptions::Command> CommandNamed(const std::string& word) {
  if (word == "check") return CliOptions::Command::kCheck;
  if (word == "run") return CliOptions::Command::kRun;
  if (word == "log") return CliOptions::Command::kLog;
  if (word == "config") return CliOptions::Command::kConfig;
  if (word == "setup") return CliOptions::Command::kSetup;
  if (word == "test") return CliOptions::Command::kTest;
  return std::nullopt;
}

std::string Formatted(const char* format, const std::string& word) {
  std::string text = format;
  size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, word);
  return text;
}

// Whether the words after the command suit it; `error` says why not.
bool ArgumentsFit(const CliOptions& options, std::string* error) {
  const auto& words = options.arguments;
  if (options.command != CliOptions::Command::kConfig) {
    if (words.empty()) return true;
    *error = Formatted(_("unexpected argument: %s"), words.front());
    return false;
  }
  if (words.empty()) {
    *error = _("config needs \"show\" or \"set NAME VALUE\"");
    return false;
  }
  if (words[0] == "show") {
    if (words.size() == 1) return true;
    *error = Formatted(_("unexpected argument: %s"), words[1]);
    return false;
  }
  if (words[0] != "set") {
    *error = Formatted(_("config does not know \"%s\" (show or set)"), words[0]);
    return false;
  }
  if (words.size() < 2) {
    *error = _("config set needs the name of a setting and its value");
    return false;
  }
  if (words.size() > 3) {
    *error = Formatted(_("unexpected argument: %s"), words[3]);
    return false;
  }
  return true;
}

}  // namespace

std::optional<CliOptions> ParseCliOptions(const std::vector<std::string>& args,
                                          std::string* error) {
  CliOptions options;
  std::optional<CliOptions::Command> command;
  bool dir_given = false;
  bool options_ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // The value of `config set NAME VALUE` is taken as it is: a port of
    // "-1" is a value to refuse, not an option.
    const bool value_word = command == CliOptions::Command::kConfig &&
                            options.arguments.size() == 2 && options.arguments[0] == "set";
    const bool option = !options_ended && !value_word && arg.starts_with("-");
    if (option && arg == "--") {
      options_ended = true;
    } else if (option && (arg == "--help" || arg == "-h" || arg == "--version")) {
      options.command = arg == "--version" ? CliOptions::Command::kVersion
                                           : CliOptions::Command::kHelp;
      return options;
    } else if (option && (arg == "--dir" || arg.starts_with("--dir="))) {
      if (dir_given) {
        *error = _("--dir is given twice");
        return std::nullopt;
      }
      if (arg == "--dir") {
        if (i + 1 == args.size()) {
          *error = _("--dir needs a folder");
          return std::nullopt;
        }
        options.dir = args[++i];
      } else {
        options.dir = arg.substr(6);
      }
      if (options.dir.empty()) {
        *error = _("--dir needs a folder");
        return std::nullopt;
      }
      dir_given = true;
    } else if (option && arg == "--answer-existing") {
      options.answer_existing = true;
    } else if (option) {
      *error = Formatted(_("unknown option: %s"), arg);
      return std::nullopt;
    } else if (command) {
      options.arguments.push_back(arg);
    } else if (auto named = CommandNamed(arg)) {
      command = named;
    } else {
      *error = Formatted(_("unknown command: %s"), arg);
      return std::nullopt;
    }
  }
  if (!command) {
    *error = _("no command given");
    return std::nullopt;
  }
  options.command = *command;
  if (options.answer_existing && *command != CliOptions::Command::kCheck &&
      *command != CliOptions::Command::kRun) {
    *error = _("--answer-existing is only for check and run");
    return std::nullopt;
  }
  if (!ArgumentsFit(options, error)) return std::nullopt;
  return options;
}

}  // namespace mirte
