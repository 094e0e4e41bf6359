// Name lookups against a name server that never answers: in a namespace of
// the test's own, 127.0.0.1:53 takes queries and drops them, and
// /etc/resolv.conf names it with long resolver time-outs. The lookup must
// end at our deadline, or at once when interrupted.
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "resolve.h"

namespace mirte::mail {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSkip = 77;

// In the child: a user, mount and network namespace with a silent name
// server and a resolv.conf that names it. False when the system allows no
// such namespace.
bool EnterSilentNameServerWorld() {
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET) != 0) return false;
  int s = ::socket(AF_INET, SOCK_DGRAM, 0);
  ifreq lo{};
  std::strcpy(lo.ifr_name, "lo");
  if (s < 0 || ::ioctl(s, SIOCGIFFLAGS, &lo) != 0) return false;
  lo.ifr_flags |= IFF_UP;
  if (::ioctl(s, SIOCSIFFLAGS, &lo) != 0) return false;
  sockaddr_in dns{};
  dns.sin_family = AF_INET;
  dns.sin_port = htons(53);
  dns.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(s, reinterpret_cast<sockaddr*>(&dns), sizeof dns) != 0) return false;
  // The queries pile up unread: nobody ever answers.
  char conf[] = "/tmp/mirte-resolv-XXXXXX";
  int fd = ::mkstemp(conf);
  if (fd < 0) return false;
  const char text[] = "nameserver 127.0.0.1\noptions timeout:30 attempts:5\n";
  bool written = ::write(fd, text, sizeof text - 1) == static_cast<ssize_t>(sizeof text - 1);
  ::close(fd);
  bool mounted = written && ::mount(conf, "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0;
  ::unlink(conf);
  return mounted;
}

int CheckInChild() {
  if (!EnterSilentNameServerWorld()) return kSkip;
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  std::string detail;

  auto start = Clock::now();
  ResolveResult r = Resolve("pop.mirte-test.example", "110", hints, &list, &detail,
                            start + std::chrono::milliseconds(800), nullptr);
  auto took = Clock::now() - start;
  if (r != ResolveResult::kTimeout) return 1;
  if (took > std::chrono::seconds(3)) return 2;

  std::atomic<bool> interrupt{false};
  std::thread raise([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    interrupt = true;
  });
  start = Clock::now();
  r = Resolve("smtp.mirte-test.example", "25", hints, &list, &detail,
              start + std::chrono::seconds(60), &interrupt);
  took = Clock::now() - start;
  raise.join();
  if (r != ResolveResult::kInterrupted) return 3;
  if (took > std::chrono::seconds(3)) return 4;

  // An address needs no name server.
  r = Resolve("127.0.0.1", "110", hints, &list, &detail, Clock::now(), nullptr);
  if (r != ResolveResult::kDone || list == nullptr) return 5;
  ::freeaddrinfo(list);
  return 0;
}

TEST(ResolveTest, SilentNameServerEndsAtTheDeadlineOrAtTheInterrupt) {
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) ::_exit(CheckInChild());
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kSkip) GTEST_SKIP() << "no user and network namespace here";
  // 1, 2: the deadline was not kept; 3, 4: the interrupt was not; 5: an
  // address went to the name server.
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace mirte::mail
