// Name resolution with a deadline. The system's resolver has time-outs of
// its own, but a slow or unreachable name server can hold a call for half a
// minute and more; a lookup here gives up at the deadline, or within a tenth
// of a second of an interrupt flag being raised.
#pragma once

#include <netdb.h>

#include <atomic>
#include <chrono>
#include <string>

namespace mirte::mail {

// Whether `host` is an IPv4 or IPv6 address rather than a name.
bool IsAddressLiteral(const std::string& host);

enum class ResolveResult { kDone, kFailed, kTimeout, kInterrupted };

// Looks up `host` and `service` as getaddrinfo does with `hints`, trying
// again without AI_ADDRCONFIG when that finds nothing (a machine with only
// a loopback address has no configured address). On kDone, `*list` holds
// the addresses (free them with freeaddrinfo); on kFailed, `detail` has the
// resolver's words.
ResolveResult Resolve(const std::string& host, const std::string& service, addrinfo hints,
                      addrinfo** list, std::string* detail,
                      std::chrono::steady_clock::time_point deadline,
                      const std::atomic<bool>* interrupt);

}  // namespace mirte::mail
