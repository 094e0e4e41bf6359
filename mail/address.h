// Which mail addresses may be handed to an SMTP server and put into a
// header, and how addresses are read from a stranger's header fields.
// Recipients come from strangers' messages, so this is strict.
#pragma once

#include <string>
#include <string_view>

namespace mirte::mail {

// A local part and a domain around one "@", printable ASCII only, and none
// of the characters that end, quote or list addresses (blanks, angle
// brackets, commas, semicolons, colons, quotes, parentheses, brackets,
// backslashes). An internationalised address (RFC 6531) may hold CP932
// characters beyond ASCII in either part, but no blanks of any width, no
// invisible or private-use characters and no bytes that are not CP932; as
// UTF-8 its local part is at most 64 bytes, the whole at most 254.
bool IsSafeAddress(std::string_view address);

// `address` (CP932, passed IsSafeAddress) as SMTP and the header carry it:
// ASCII as it is; else UTF-8, where a domain beyond ASCII becomes its IDNA
// A-labels ("xn--...", RFC 5891) when the local part is ASCII, so that the
// address needs nothing of the server. `needs_smtputf8` tells whether the
// result is still beyond ASCII, so that only a server with SMTPUTF8 (RFC
// 6531) takes it.
std::string WireAddress(std::string_view address, bool* needs_smtputf8);

// The part before the last "@" (the whole text when there is none).
std::string_view LocalPart(std::string_view address);

// `address` in the bare form that Japanese carriers issue and show, or
// empty when it is no such address. Besides RFC 5322's dot-atom local
// parts it takes the dots RFC 5322 forbids (leading, trailing, doubled:
// "taro..yamada.@docomo.ne.jp"), which docomo and au gave out for years and
// still deliver, and a quoted local part that holds nothing but such
// characters ("\"taro..yamada.\"@docomo.ne.jp"). Blanks, controls, other
// quoted text and several addresses give empty.
std::string CarrierAddress(std::string_view address);

// The address inside a From, Sender or Return-Path value that a strict
// parser refused: the text in the first angle brackets outside quotes and
// comments, else the whole value without comments, kept only when it is a
// CarrierAddress (bare form). Empty otherwise.
std::string LenientAddress(std::string_view value);

// `address` (a WireAddress) as SMTP commands and the To field carry it:
// unchanged when its local part is an RFC 5321 dot-string (UTF-8 beyond
// ASCII counting as atext, RFC 6531 §3.3), else with the local part quoted
// ("\"taro..yamada.\"@docomo.ne.jp", RFC 5321 §4.1.2).
std::string SmtpPath(std::string_view address);

}  // namespace mirte::mail
