// Why a call of the library failed, in Japanese for the person using the
// program (CP932). NMailGetLastErrorText hands these out.
#pragma once

#include <string>
#include <string_view>

#include "net.h"

namespace mirte::mail {

// A server's own words, made safe to show: one line, control characters as
// spaces, at most 300 bytes, UTF-8 turned into CP932.
std::string ServerWords(std::string_view reply);

// "host:port", with IPv6 literals in brackets.
std::string Endpoint(const std::string& host, int port);

// A connection to `what` ("POP3サーバー" or "SMTPサーバー", UTF-8) that
// could not be made or broke: the host name not found, the connection
// refused, no answer in time, the certificate not trusted (with OpenSSL's
// words in `detail`), closed by the server.
std::string ConnectionReason(const char* what, const std::string& host, int port,
                             NetError error, const std::string& detail);

// The NMailCause of a connection failure (`detail` as for ConnectionReason).
int CauseOf(NetError error, const std::string& detail);

// The NMailCause that an NMailResult implies when nothing finer is known.
int CauseOfResult(int result);

// Any other reason: `utf8` with "%s" replaced in turn by `args` (CP932
// texts, inserted as they are).
std::string Reason(const char* utf8, std::initializer_list<std::string_view> args = {});

}  // namespace mirte::mail
