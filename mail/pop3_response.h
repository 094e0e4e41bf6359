// What a POP3 server's "-ERR" says beyond "no": the response codes of RFC
// 2449 §8 and RFC 3206, which tell a refusal that passes by itself (the
// mailbox held by another client, a log-in too soon after the last, a
// server in trouble for now) from one that needs the person.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mirte::mail {

struct Pop3Refusal {
  int result;  // an NMailResult
  int cause;   // an NMailCause
};

// The response code of the status line `reply` ("-ERR [SYS/TEMP] ..." gives
// "SYS/TEMP"), in upper case; empty when it carries none.
std::string ResponseCode(std::string_view reply);

// Classifies a refusal by its response code, a refinement of a known code
// ("SYS/TEMP/DISK") counting as that code:
//  - [IN-USE]: NMAIL_ERR_IN_USE, NMAIL_CAUSE_IN_USE;
//  - [LOGIN-DELAY]: NMAIL_ERR_IN_USE, NMAIL_CAUSE_LOGIN_DELAY;
//  - [SYS/TEMP]: NMAIL_ERR_IN_USE, NMAIL_CAUSE_SERVER_BUSY;
//  - [SYS/PERM]: NMAIL_ERR_AUTH, NMAIL_CAUSE_SERVER_FAULT;
//  - [AUTH]: NMAIL_ERR_AUTH, NMAIL_CAUSE_LOGIN_REFUSED.
// False for a reply without a code or with another one, which RFC 2449
// tells clients to ignore.
bool ClassifyRefusal(std::string_view reply, Pop3Refusal* refusal);

// The size a "+OK" to RETR announces ("+OK 1234 octets", RFC 1939 §7, as
// Dovecot and most servers say it); false when it names none.
bool AnnouncedOctets(std::string_view reply, uint64_t* octets);

}  // namespace mirte::mail
