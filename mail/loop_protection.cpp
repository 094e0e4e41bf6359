#include "loop_protection.h"

#include <algorithm>
#include <cctype>

#include "address.h"
#include "charset.h"
#include "text_codec.h"

namespace mirte::mail {

namespace {

// A verdict shows at most this much of the value that made it.
constexpr size_t kShownValueMax = 100;

// ASCII letters only, whatever the locale: these are protocol words.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return out;
}

std::string_view Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool Contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

// The first token of a field value, in lower case: up to ";", "(" or a
// blank.
std::string FirstToken(std::string_view value) {
  value = Trim(value);
  return Lower(value.substr(0, value.find_first_of(";( \t")));
}

// Whether the comma-separated list `value` holds `wanted` (lower case).
bool ListHas(std::string_view value, std::string_view wanted) {
  std::string lower = Lower(value);
  size_t pos = 0;
  while (pos <= lower.size()) {
    size_t comma = lower.find(',', pos);
    if (comma == std::string::npos) comma = lower.size();
    if (Trim(std::string_view(lower).substr(pos, comma - pos)) == wanted) return true;
    pos = comma + 1;
  }
  return false;
}

// The address in a Return-Path, Sender or From value: the text in angle
// brackets when there are any, else the value without a trailing comment.
// Empty for the null path "<>".
std::string AddressIn(std::string_view value) {
  value = Trim(value);
  size_t lt = value.find('<');
  if (lt != std::string_view::npos) {
    size_t gt = value.find('>', lt);
    return std::string(Trim(value.substr(lt + 1, gt == std::string_view::npos ? gt : gt - lt - 1)));
  }
  size_t paren = value.find('(');
  if (paren != std::string_view::npos) value = Trim(value.substr(0, paren));
  return std::string(value);
}

bool IsPostmaster(std::string_view address) {
  return !address.empty() && Lower(LocalPart(address)) == "postmaster";
}

// Subjects with which MTAs return mail (Sendmail, Postfix, Exchange,
// Domino, IMail, m-FILTER, InterScan, au's and BIGLOBE's MTAs, …), read
// only when the sender is postmaster: a person writing from that mailbox
// answers with "Re:".
bool IsBounceSubject(std::string_view subject) {
  static const char* const kStarts[] = {
      "undeliverable",  "undelivered mail",      "returned mail",
      "failure notice", "delivery failure",      "delivery status notification",
      "delivery notification", "mail delivery failed", "mail could not be delivered",
      "mail system error", "non-delivery",        "nondeliverable",
      "warning: could not send", "delayed mail",
  };
  std::string s = Lower(Trim(subject));
  for (const char* start : kStarts) {
    if (StartsWith(s, start)) return true;
  }
  return false;
}

// RFC 7489 §7.2.1.1: "Report Domain: … Submitter: … Report-ID: …".
bool IsDmarcReportSubject(std::string_view subject) {
  std::string s = Lower(subject);
  size_t domain = s.find("report domain:");
  size_t submitter = s.find("submitter:");
  size_t id = s.find("report-id:");
  return domain != std::string::npos && submitter != std::string::npos &&
         id != std::string::npos && domain < submitter && submitter < id;
}

// "Name: value" for a verdict: one line, cut short, in CP932.
std::string Shown(std::string_view name, std::string_view value) {
  std::string text = UndeclaredToCp932(Trim(value));
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return std::string(name) + " " + std::string(Cp932Prefix(text, kShownValueMax));
}

}  // namespace

std::string FieldMark(const HeaderField& field, bool* postmaster) {
  const std::string name = Lower(Trim(field.name));
  const std::string_view value = field.value;
  if (name == "return-path") {
    // The envelope sender (RFC 5321 §4.4). sendmail writes a null one as
    // <MAILER-DAEMON> or <MAILER-DAEMON@host>; every Return-Path counts,
    // as a forwarded copy keeps the earlier ones.
    std::string address = AddressIn(value);
    if (address.empty()) return "bounce: " + Shown(field.name, "<>");
    if (IsSystemAddress(address)) return "system sender: " + Shown(field.name, value);
    if (IsPostmaster(address)) *postmaster = true;
    return std::string();
  }
  if (name == "sender") {
    // majordomo and LISTSERV send list mail with Sender: owner-…
    std::string address = AddressIn(value);
    if (IsSystemAddress(address)) return "list: " + Shown(field.name, value);
    if (IsPostmaster(address)) *postmaster = true;
    return std::string();
  }
  if (name == "auto-submitted") {
    // RFC 3834 §5: anything but "no"; a comment after "no" is no value.
    return FirstToken(value) != "no" ? "auto-reply: " + Shown(field.name, value) : std::string();
  }
  if (name == "precedence" || name == "x-precedence") {
    std::string v = FirstToken(value);
    if (v == "bulk" || v == "junk" || v == "list" || v == "auto_reply") {
      return "bulk: " + Shown(field.name, value);
    }
    return std::string();
  }
  if (StartsWith(name, "list-") ||
      // ezmlm and Yahoo Groups
      name == "mailing-list" ||
      // SmartList, vger's majordomo
      name == "x-mailing-list" ||
      // fml
      name == "x-ml-name" || name == "x-mail-count" || name == "x-mlserver" ||
      // Mailman 2
      name == "x-beenthere" ||
      // Google Groups
      name == "x-google-group-id") {
    return "list: " + Shown(field.name, value);
  }
  if (name == "x-autoreply" ||             // vacation programs, Postfix autoresponders
      name == "x-autorespond" ||           // cPanel and Exim autoresponders
      name == "x-autogenerated" ||         // GroupWise
      name == "x-apple-action" ||          // iCloud vacation and forwarding
      name == "x-ms-exchange-generated-message-source" ||  // Exchange rules and agents
      name == "x-cron-env") {              // cron output
    return "auto-reply: " + Shown(field.name, value);
  }
  if (name == "x-auto-response-suppress") {
    // Exchange's request not to be answered automatically.
    if (ListHas(value, "all") || ListHas(value, "oof") || ListHas(value, "autoreply")) {
      return "auto-reply: " + Shown(field.name, value);
    }
    return std::string();
  }
  if (name == "content-type" && StartsWith(Lower(Trim(value)), "multipart/report")) {
    // RFC 6522: delivery and disposition notifications, abuse and DMARC
    // feedback, TLS reports.
    return "report: " + Shown(field.name, value.substr(0, value.find(';')));
  }
  return std::string();
}

bool IsSystemAddress(std::string_view address) {
  std::string local = Lower(LocalPart(address));
  // Sub-addresses and VERP: "list-bounces+user=example.jp", "list+owner".
  size_t plus = local.find('+');
  std::string base = local.substr(0, plus);
  std::string detail = plus == std::string::npos ? std::string() : local.substr(plus + 1);
  if (base == "mailer-daemon" || base == "listserv" || base == "majordomo" ||
      base == "double-bounce" ||  // Postfix
      base == "post_master" ||    // Verizon's and Apache James's bounces
      base == "bounce" || base == "bounces") {
    return true;
  }
  if (StartsWith(base, "owner-") || StartsWith(base, "bounce-") || StartsWith(base, "bounces-") ||
      Contains(base, "-request") || EndsWith(base, "-owner") || EndsWith(base, "-bounces") ||
      EndsWith(base, "-bounce")) {
    return true;
  }
  // ezmlm's VERP: "list-return-123-user=example.jp".
  size_t ret = base.find("-return-");
  if (ret != std::string::npos && ret + 8 < base.size() &&
      std::isdigit(static_cast<unsigned char>(base[ret + 8]))) {
    return true;
  }
  // mlmmj: list+owner, list+bounces-…; Google Groups: list+owners, the
  // bounce address list+bnc…, and list+noreply.
  if (detail == "owner" || detail == "owners" || StartsWith(detail, "bounces") ||
      StartsWith(detail, "bnc")) {
    return true;
  }
  for (const char* nobody : {"noreply", "no-reply", "no_reply", "donotreply", "do-not-reply",
                             "do_not_reply"}) {
    if (Contains(local, nobody)) return true;
  }
  return false;
}

std::string AutomaticMark(const MessageFacts& message) {
  bool postmaster = IsPostmaster(message.from);
  for (const HeaderField& field : message.fields) {
    std::string mark = FieldMark(field, &postmaster);
    if (!mark.empty()) return mark;
  }
  if (!message.from.empty() && IsSystemAddress(message.from)) {
    return "system sender: " + Shown("From", message.from);
  }
  // RFC 6522: the report's type decides, whatever its parts hold (some
  // MTAs send the report itself as text/plain).
  if (message.own_type == "multipart/report") return "report: Content-Type multipart/report";
  if (message.report_part) return "report: a report part";
  if (postmaster && message.returned_message) return "bounce: postmaster returns a message";
  if (postmaster && IsBounceSubject(message.subject)) {
    return "bounce: " + Shown("Subject", message.subject);
  }
  if (IsDmarcReportSubject(message.subject)) return "report: " + Shown("Subject", message.subject);
  // Microsoft's Junk Mail Reporting Program.
  if (Lower(message.from) == "staff@hotmail.com" &&
      StartsWith(Lower(Trim(message.subject)), "complaint about message from")) {
    return "report: " + Shown("Subject", message.subject);
  }
  return message.unread;
}

bool MustNotAnswer(std::string_view fourth_text, std::string_view sender,
                   std::string_view own_address) {
  MessageFacts facts;
  facts.from = std::string(Trim(sender));
  size_t pos = 0;
  while (pos < fourth_text.size()) {
    size_t end = fourth_text.find("\r\n", pos);
    if (end == std::string_view::npos) end = fourth_text.size();
    std::string_view line = fourth_text.substr(pos, end - pos);
    pos = end + 2;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name(Trim(line.substr(0, colon)));
    std::string value(Trim(line.substr(colon + 1)));
    if (Lower(name) == "automatic") return true;  // the library's verdict
    if (Lower(name) == "subject") facts.subject = value;
    facts.fields.push_back({std::move(name), std::move(value)});
  }
  if (!AutomaticMark(facts).empty()) return true;
  return !own_address.empty() && Lower(facts.from) == Lower(Trim(own_address));
}

}  // namespace mirte::mail
