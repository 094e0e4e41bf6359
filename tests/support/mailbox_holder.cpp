#include "mailbox_holder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "script_server.h"
#include "test_servers.h"

namespace mirte::testing {

MailboxHolder::MailboxHolder(const std::string& user) {
  const TestServers& servers = TestServers::Get();
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(servers.pop3_port));
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
  if (ScriptServer::ReadLine(fd_).rfind("+OK", 0) != 0) return;
  ScriptServer::Send(fd_, "USER " + user + "\r\n");
  if (ScriptServer::ReadLine(fd_).rfind("+OK", 0) != 0) return;
  ScriptServer::Send(fd_, "PASS " + servers.password + "\r\n");
  holding_ = ScriptServer::ReadLine(fd_).rfind("+OK", 0) == 0;
}

MailboxHolder::~MailboxHolder() {
  if (holding_) {
    ScriptServer::Send(fd_, "QUIT\r\n");
    ScriptServer::ReadLine(fd_);
  }
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace mirte::testing
