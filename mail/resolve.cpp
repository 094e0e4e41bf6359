#include "resolve.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace mirte::mail {

namespace {

constexpr std::chrono::milliseconds kInterruptCheck{100};

struct Lookup {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  int rc = 0;
  int saved_errno = 0;
  addrinfo* list = nullptr;
  // The waiter gave up: whoever finishes last frees the addresses.
  bool abandoned = false;
};

int LookUp(const std::string& host, const std::string& service, addrinfo hints,
           addrinfo** list) {
  int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, list);
  if (rc != 0 && (hints.ai_flags & AI_ADDRCONFIG) != 0) {
    hints.ai_flags &= ~AI_ADDRCONFIG;
    rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, list);
  }
  return rc;
}

std::string Words(int rc, int saved_errno) {
  return rc == EAI_SYSTEM ? std::strerror(saved_errno) : gai_strerror(rc);
}

}  // namespace

bool IsAddressLiteral(const std::string& host) {
  unsigned char buffer[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
         inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

ResolveResult Resolve(const std::string& host, const std::string& service, addrinfo hints,
                      addrinfo** list, std::string* detail,
                      std::chrono::steady_clock::time_point deadline,
                      const std::atomic<bool>* interrupt) {
  *list = nullptr;
  // An address needs no name server: no thread for it.
  if (IsAddressLiteral(host)) {
    int rc = LookUp(host, service, hints, list);
    if (rc == 0) return ResolveResult::kDone;
    *detail = Words(rc, errno);
    return ResolveResult::kFailed;
  }
  auto lookup = std::make_shared<Lookup>();
  std::thread([lookup, host, service, hints] {
    addrinfo* found = nullptr;
    int rc = LookUp(host, service, hints, &found);
    int saved_errno = errno;
    std::lock_guard lock(lookup->mutex);
    if (lookup->abandoned) {
      if (found != nullptr) ::freeaddrinfo(found);
      return;
    }
    lookup->rc = rc;
    lookup->saved_errno = saved_errno;
    lookup->list = found;
    lookup->done = true;
    lookup->finished.notify_one();
  }).detach();

  std::unique_lock lock(lookup->mutex);
  for (;;) {
    if (lookup->done) break;
    if (interrupt != nullptr && interrupt->load()) {
      lookup->abandoned = true;
      return ResolveResult::kInterrupted;
    }
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      lookup->abandoned = true;
      return ResolveResult::kTimeout;
    }
    auto until = interrupt != nullptr ? std::min(deadline, now + kInterruptCheck) : deadline;
    lookup->finished.wait_until(lock, until);
  }
  if (lookup->rc != 0) {
    *detail = Words(lookup->rc, lookup->saved_errno);
    return ResolveResult::kFailed;
  }
  *list = lookup->list;
  return ResolveResult::kDone;
}

}  // namespace mirte::mail
