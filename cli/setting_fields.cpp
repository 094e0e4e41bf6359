#include "setting_fields.h"

#include <cinttypes>

#include "i18n.h"
#include "text_codec.h"

namespace mirte {

namespace {

using Kind = SettingField::Kind;

SettingField Text(const char* name, const char* label, TextRule rule,
                  std::string (CPenwickDoc::*get)() const,
                  void (CPenwickDoc::*set)(const std::string&)) {
  SettingField f{name, label, Kind::kText};
  f.rule = rule;
  f.get_text = get;
  f.set_text = set;
  return f;
}

SettingField Number(const char* name, const char* label, Kind kind,
                    int32_t (CPenwickDoc::*get)() const, void (CPenwickDoc::*set)(int32_t)) {
  SettingField f{name, label, kind};
  f.get_number = get;
  f.set_number = set;
  return f;
}

std::string TextProblemMessage(const SettingField& field, TextProblem problem,
                               std::string_view utf8) {
  switch (problem) {
    case TextProblem::kNotInCodePage:
      return Printf(_("%s: a character of this value cannot be stored; the settings file "
                      "holds only characters of Shift_JIS (CP932)"),
                    field.name);
    case TextProblem::kZeroByte:
      return Printf(_("%s: the value holds a zero byte, which the settings file cannot store"),
                    field.name);
    case TextProblem::kLineBreak:
      return Printf(_("%s: the value must be one line"), field.name);
    case TextProblem::kPasswordNotStorable:
      return _("password: this sequence of characters cannot be stored as a password; "
               "use other characters");
    case TextProblem::kTooLong: {
      const size_t bytes = Utf8ToCp932(utf8).size();
      std::string message =
          Printf(_("%s: at most %zu half-width or %zu full-width characters (Shift_JIS bytes); "
                   "this value takes %zu"),
                 field.name, field.rule.limit, field.rule.limit / 2, bytes);
      if (field.rule.multi_line) message += _("; a line break counts as two");
      return message;
    }
    case TextProblem::kNone:
      break;
  }
  return {};
}

// The reply body on one line: line breaks as \n, a backslash as \\.
std::string OnOneLine(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\') {
      out += "\\\\";
    } else if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += "\\n";
      ++i;
    } else if (text[i] == '\n') {
      out += "\\n";
    } else if (text[i] == '\r') {
      out += "\\r";
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

const std::vector<SettingField>& SettingFields() {
  static const std::vector<SettingField> fields = {
      Text("address", N_("Your mail address"), kAccountTextRule, &CPenwickDoc::GetMailAddress,
           &CPenwickDoc::SetMailAddress),
      Text("pop3-server", N_("POP3 server"), kAccountTextRule, &CPenwickDoc::GetPop3Server,
           &CPenwickDoc::SetPop3Server),
      Number("pop3-port", N_("POP3 port"), Kind::kPort, &CPenwickDoc::GetPop3Port,
             &CPenwickDoc::SetPop3Port),
      Text("smtp-server", N_("SMTP server"), kAccountTextRule, &CPenwickDoc::GetSmtpServer,
           &CPenwickDoc::SetSmtpServer),
      Number("smtp-port", N_("SMTP port"), Kind::kPort, &CPenwickDoc::GetSmtpPort,
             &CPenwickDoc::SetSmtpPort),
      Text("user", N_("User name"), kAccountTextRule, &CPenwickDoc::GetUserName,
           &CPenwickDoc::SetUserName),
      Text("password", N_("Password"), kPasswordRule, &CPenwickDoc::GetPassword,
           &CPenwickDoc::SetPassword),
      Number("apop", N_("Log in with APOP (on/off)"), Kind::kOnOff, &CPenwickDoc::GetApop,
             &CPenwickDoc::SetApop),
      Number("interval", N_("Check every (minutes: 1, 3, 5, 10, 60, 90)"), Kind::kInterval,
             &CPenwickDoc::GetInterval, &CPenwickDoc::SetInterval),
      Text("reply-subject", N_("Subject of the reply"), kSubjectRule,
           &CPenwickDoc::GetReplySubject, &CPenwickDoc::SetReplySubject),
      Text("reply-body", N_("Body of the reply"), kReplyBodyRule, &CPenwickDoc::GetReplyBody,
           &CPenwickDoc::SetReplyBody),
      Text("keyword", N_("Subject keyword"), kKeywordRule, &CPenwickDoc::GetKeyword,
           &CPenwickDoc::SetKeyword),
      Number("keyword-check", N_("Answer only subjects equal to the keyword (on/off)"),
             Kind::kOnOff, &CPenwickDoc::GetKeywordCheck, &CPenwickDoc::SetKeywordCheck),
      Number("empty-body-check", N_("Answer only messages with an empty body (on/off)"),
             Kind::kOnOff, &CPenwickDoc::GetEmptyBodyCheck, &CPenwickDoc::SetEmptyBodyCheck),
      Number("auto-start", N_("Start automatic reply when the desktop program starts (on/off)"),
             Kind::kOnOff, &CPenwickDoc::GetAutoStart, &CPenwickDoc::SetAutoStart),
  };
  return fields;
}

const SettingField* FindSettingField(std::string_view name) {
  for (const SettingField& field : SettingFields()) {
    if (name == field.name) return &field;
  }
  return nullptr;
}

std::string SettingNames() {
  std::string names;
  for (const SettingField& field : SettingFields()) {
    if (!names.empty()) names += ", ";
    names += field.name;
  }
  return names;
}

std::optional<std::string> SetSetting(const SettingField& field, std::string_view utf8,
                                      CPenwickDoc& doc) {
  switch (field.kind) {
    case Kind::kText: {
      std::string cp932;
      TextProblem problem = SettingTextFromUtf8(utf8, field.rule, &cp932);
      if (problem != TextProblem::kNone) return TextProblemMessage(field, problem, utf8);
      (doc.*field.set_text)(cp932);
      return std::nullopt;
    }
    case Kind::kPort: {
      uint32_t port = 0;
      switch (ReadPort(utf8, &port)) {
        case PortProblem::kNotANumber:
          return Printf(_("%s: enter a whole number"), field.name);
        case PortProblem::kOutOfRange:
          return Printf(_("%s: enter a whole number from 0 to %u"), field.name,
                        static_cast<unsigned>(kMaxPort));
        case PortProblem::kNone:
          break;
      }
      // The document keeps the port's bits, as the dialog hands them over.
      (doc.*field.set_number)(static_cast<int32_t>(port));
      return std::nullopt;
    }
    case Kind::kOnOff:
      if (utf8 == "on" || utf8 == "off") {
        (doc.*field.set_number)(utf8 == "on" ? 1 : 0);
        return std::nullopt;
      }
      return Printf(_("%s: on or off"), field.name);
    case Kind::kInterval: {
      int index = -1;
      if (!utf8.empty() && utf8.size() <= 3 &&
          utf8.find_first_not_of("0123456789") == std::string_view::npos) {
        index = IntervalIndexOfMinutes(std::stoi(std::string(utf8)));
      }
      if (index < 0) return Printf(_("%s: minutes, one of 1, 3, 5, 10, 60 or 90"), field.name);
      (doc.*field.set_number)(index);
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::string ShownValue(const SettingField& field, const CPenwickDoc& doc) {
  switch (field.kind) {
    case Kind::kText: {
      std::string value = (doc.*field.get_text)();
      if (field.is_password()) return value.empty() ? _("not set") : _("set");
      std::string utf8 = Cp932ToUtf8(value);
      return field.is_multi_line() ? OnOneLine(utf8) : utf8;
    }
    case Kind::kPort:
      // As the options dialog shows it: the stored bits as an unsigned number.
      return std::to_string(static_cast<uint32_t>((doc.*field.get_number)()));
    case Kind::kOnOff:
      return FlagShownOn((doc.*field.get_number)()) ? "on" : "off";
    case Kind::kInterval: {
      int32_t index = (doc.*field.get_number)();
      if (index >= 0 && index < kIntervalCount) return std::to_string(kIntervalMinutes[index]);
      return Printf(_("1 (the settings hold %d, which is no interval; checks run every minute)"),
                    static_cast<int>(index));
    }
  }
  return {};
}

}  // namespace mirte
