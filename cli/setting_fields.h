// The settings as mirte-cli names them (config show, config set, setup):
// each with its field of the document and the rule its values must meet,
// the same rules the settings dialogs apply (setting_rules.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "penwick_doc.h"
#include "setting_rules.h"

namespace mirte {

struct SettingField {
  enum class Kind { kText, kPort, kOnOff, kInterval };

  const char* name;    // as the command line names it: "pop3-port"
  const char* label;   // what setup asks for (English; translated when shown)
  Kind kind;
  TextRule rule{0, false, false};  // kText only
  std::string (CPenwickDoc::*get_text)() const = nullptr;
  void (CPenwickDoc::*set_text)(const std::string&) = nullptr;
  int32_t (CPenwickDoc::*get_number)() const = nullptr;
  void (CPenwickDoc::*set_number)(int32_t) = nullptr;

  bool is_password() const { return kind == Kind::kText && rule.password; }
  bool is_multi_line() const { return kind == Kind::kText && rule.multi_line; }
};

// Every setting, in the order config show lists them and setup asks for
// them.
const std::vector<SettingField>& SettingFields();

// The setting called `name`, or null.
const SettingField* FindSettingField(std::string_view name);

// The names, comma-separated, for a message.
std::string SettingNames();

// Checks `utf8` as the dialogs check the setting's field and, when it
// passes, stores it in `doc`. Returns nullopt when stored, else why not
// (UTF-8, translated, naming what is allowed).
std::optional<std::string> SetSetting(const SettingField& field, std::string_view utf8,
                                      CPenwickDoc& doc);

// The setting's value for a person (UTF-8): the password only as "set" or
// "not set"; the reply body with its line breaks as \n (and a backslash
// as \\), so that it stays on one line.
std::string ShownValue(const SettingField& field, const CPenwickDoc& doc);

}  // namespace mirte
