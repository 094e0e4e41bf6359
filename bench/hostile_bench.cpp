// Hostile input against the mail library, fetched as the cycle fetches
// (CMailCommon over the library) from a POP3 server in this process that
// makes its replies up as it sends them, so that nothing but the library
// holds the message. Prints one line:
//   CASE size=N seconds=S peak_rss_kb=K count=C body_length=L
// Cases (N is the size of the hostile part):
//   trim N      a Shift_JIS body of N bytes of full-width spaces after one
//               letter, without a line break;
//   uidl N      a mailbox of N messages with a UIDL listing (the log-in);
//   subject N   a Subject of N unterminated encoded-words "=?a?B?x";
//   message N   a message of N bytes in lines of 76 characters;
//   line N      a message whose body is one line of N bytes;
//   unmappable N  a UTF-8 body of N bytes of Hangul, which CP932 lacks;
//   fields N    a header of N fields of 1 KB before Auto-Submitted;
//   parts N     a message of N parts, a delivery report the last;
//   decode N    the header decoder alone on a Subject of N unterminated
//               encoded-words (no server: the fetch cuts a header field to
//               64 KB, which hides the decoder's own growth).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "mail_common.h"
#include "nmail_library.h"
#include "rfc2047.h"

namespace {

long PeakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

bool SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}
bool SendAll(int fd, const std::string& s) { return SendAll(fd, s.data(), s.size()); }

// Sends `total` bytes made of `unit` repeated (cut at the end), in pieces.
bool SendRepeated(int fd, const std::string& unit, size_t total) {
  std::string block;
  while (block.size() < (256u << 10)) block += unit;
  block.resize(block.size() - block.size() % unit.size());
  while (total > 0) {
    size_t n = std::min(total, block.size());
    if (!SendAll(fd, block.data(), n)) return false;
    total -= n;
  }
  return true;
}

std::string ReadLine(int fd) {
  std::string line;
  char c;
  while (::recv(fd, &c, 1, 0) == 1) {
    if (c == '\n') break;
    if (c != '\r') line.push_back(c);
  }
  return line;
}

struct Case {
  std::string name;
  size_t size;
};

void SendMessage(int fd, const Case& c) {
  SendAll(fd, "+OK\r\n");
  if (c.name == "trim") {
    SendAll(fd, "From: a@example.com\r\nSubject: trim\r\n"
                "Content-Type: text/plain; charset=Shift_JIS\r\n\r\nx");
    SendRepeated(fd, "\x81\x40", c.size);
    SendAll(fd, "\r\n");
  } else if (c.name == "subject") {
    SendAll(fd, "From: a@example.com\r\nSubject: ");
    SendRepeated(fd, "=?a?B?x", c.size * 7);
    SendAll(fd, "\r\n\r\nbody\r\n");
  } else if (c.name == "message") {
    SendAll(fd, "From: a@example.com\r\nSubject: big\r\n\r\n");
    SendRepeated(fd, std::string(76, 'y') + "\r\n", c.size);
    SendAll(fd, "\r\n");
  } else if (c.name == "line") {
    SendAll(fd, "From: a@example.com\r\nSubject: line\r\n\r\n");
    SendRepeated(fd, "z", c.size);
    SendAll(fd, "\r\n");
  } else if (c.name == "unmappable") {
    SendAll(fd, "From: a@example.com\r\nSubject: hangul\r\n"
                "Content-Type: text/plain; charset=utf-8\r\n\r\n");
    SendRepeated(fd, "\xea\xb0\x80", c.size);
    SendAll(fd, "\r\n");
  } else if (c.name == "fields") {
    SendAll(fd, "From: a@example.com\r\nSubject: fields\r\n");
    SendRepeated(fd, "X-Filler: " + std::string(1012, 'f') + "\r\n", c.size * 1024);
    SendAll(fd, "Auto-Submitted: auto-generated\r\n\r\nbody\r\n");
  } else if (c.name == "parts") {
    SendAll(fd, "From: postmaster@example.com\r\nSubject: parts\r\n"
                "Content-Type: multipart/mixed; boundary=b\r\n\r\n");
    SendRepeated(fd, "--b\r\nContent-Type: text/plain\r\n\r\npart\r\n", c.size * 39);
    SendAll(fd, "--b\r\nContent-Type: message/delivery-status\r\n\r\nAction: failed\r\n--b--\r\n");
  } else {
    SendAll(fd, "From: a@example.com\r\nSubject: small\r\n\r\nbody\r\n");
  }
  SendAll(fd, ".\r\n");
}

void Serve(int listen_fd, const Case& c) {
  int fd = ::accept(listen_fd, nullptr, nullptr);
  if (fd < 0) return;
  const int count = c.name == "uidl" ? static_cast<int>(c.size) : 1;
  SendAll(fd, "+OK ready\r\n");
  for (;;) {
    std::string line = ReadLine(fd);
    if (line.empty() || line == "QUIT") break;
    if (line.rfind("USER", 0) == 0 || line.rfind("PASS", 0) == 0 || line == "RSET") {
      SendAll(fd, "+OK\r\n");
    } else if (line == "STAT") {
      SendAll(fd, "+OK " + std::to_string(count) + " 1000\r\n");
    } else if (line == "UIDL" && c.name == "uidl") {
      std::string list = "+OK\r\n";
      for (int n = 1; n <= count; ++n) {
        list += std::to_string(n) + " " + std::to_string(1000000000 + n) + "abcdef\r\n";
      }
      SendAll(fd, list + ".\r\n");
    } else if (line.rfind("RETR ", 0) == 0) {
      SendMessage(fd, c);
    } else {
      SendAll(fd, "-ERR not here\r\n");
    }
  }
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr,
                 "usage: hostile_bench trim|uidl|subject|message|line|unmappable|fields|parts"
                 "|decode SIZE\n");
    return 2;
  }
  Case c{argv[1], static_cast<size_t>(std::strtoull(argv[2], nullptr, 10))};
  if (c.name == "decode") {
    std::string subject;
    for (size_t i = 0; i < c.size; ++i) subject += "=?a?B?x";
    auto start = std::chrono::steady_clock::now();
    std::string decoded = mirte::mail::DecodeHeaderText(subject);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s size=%zu seconds=%.3f peak_rss_kb=%ld count=0 body_length=%zu\n",
                c.name.c_str(), c.size, seconds, PeakRssKb(), decoded.size());
    return 0;
  }

  int listen_fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listen_fd, 1);
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd, reinterpret_cast<sockaddr*>(&addr), &len);
  std::thread server(Serve, listen_fd, c);

  mirte::NMailLibrary library;
  auto start = std::chrono::steady_clock::now();
  int count = -1;
  long long body_length = -1;
  {
    mirte::CMailCommon mail(library);
    mail.InitializeWinSock();
    if (mail.Pop3ConnectPortNo("127.0.0.1", ntohs(addr.sin_port)) == 0) {
      count = mail.Pop3Authenticate("bench", "secret", 0);
      if (count >= 1 && c.name != "uidl") {
        std::string subject, tag, from, fourth;
        if (mail.Pop3GetMail(1, subject, tag, from, fourth) == 0) body_length = mail.m_nBodyLength;
      }
    }
    mail.Pop3Close();
    mail.EndWinSock();
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  server.join();
  ::close(listen_fd);
  std::printf("%s size=%zu seconds=%.3f peak_rss_kb=%ld count=%d body_length=%lld\n",
              c.name.c_str(), c.size, seconds, PeakRssKb(), count, body_length);
  return 0;
}
