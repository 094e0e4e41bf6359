// An SMTP server script (for ScriptServer) that takes every message but
// waits before its final reply to each, as a loaded server does.
#pragma once

#include <atomic>
#include <cctype>
#include <chrono>
#include <string>
#include <thread>

#include "script_server.h"

namespace mirte::testing {

struct SlowSmtp {
  std::atomic<int> messages_begun{0};  // DATA accepted
  std::atomic<int> messages_taken{0};  // final reply sent
  int delay_ms = 800;

  void operator()(int fd) {
    ScriptServer::Send(fd, "220 slow.example.jp ESMTP\r\n");
    for (;;) {
      std::string line = ScriptServer::ReadLine(fd);
      if (line.empty()) return;
      std::string verb = line.substr(0, 4);
      for (char& c : verb) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (verb == "EHLO" || verb == "HELO") {
        ScriptServer::Send(fd, "250 slow.example.jp\r\n");
      } else if (verb == "DATA") {
        ScriptServer::Send(fd, "354 go on\r\n");
        ++messages_begun;
        for (std::string body = ScriptServer::ReadLine(fd); body != ".";
             body = ScriptServer::ReadLine(fd)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        ++messages_taken;
        ScriptServer::Send(fd, "250 taken\r\n");
      } else if (verb == "QUIT") {
        ScriptServer::Send(fd, "221 bye\r\n");
        return;
      } else {
        ScriptServer::Send(fd, "250 ok\r\n");
      }
    }
  }
};

}  // namespace mirte::testing
