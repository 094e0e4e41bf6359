// A kept SMTP session over TLS that the server ends between two messages
// ("421" and a close, as an idle time-out does). OpenSSL writes to the
// socket itself, and a write to the closed connection raises SIGPIPE: the
// test restores its default action, so that a library that let it through
// would end the test program.
#include <gtest/gtest.h>

#include <openssl/ssl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <atomic>
#include <csignal>
#include <string>

#include "nmail.h"
#include "script_server.h"
#include "temp_dir.h"
#include "test_servers.h"
#include "tls_policy.h"

namespace mirte {
namespace {

using testing::ScriptServer;
using testing::TestServers;

struct Counts {
  std::atomic<int> connections{0};
  std::atomic<int> messages{0};
};

// One connection of an SMTP server on implicit TLS that takes every
// message, says "421" after the first one and closes.
void TlsSmtpWithIdleTimeOut(int fd, SSL_CTX* context, bool pipelining, Counts* counts) {
  // The server's own writes to a client that left must not end the test.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  timeval five{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &five, sizeof five);

  ++counts->connections;
  SSL* ssl = SSL_new(context);
  SSL_set_fd(ssl, fd);
  auto send = [&](const std::string& text) { SSL_write(ssl, text.data(), static_cast<int>(text.size())); };
  auto read_line = [&](std::string* line) {
    line->clear();
    char c;
    while (SSL_read(ssl, &c, 1) == 1) {
      if (c == '\n') return true;
      if (c != '\r') line->push_back(c);
    }
    return false;
  };
  if (SSL_accept(ssl) == 1) {
    send("220 tls.example ESMTP\r\n");
    std::string line;
    while (read_line(&line)) {
      std::string verb = line.substr(0, 4);
      if (verb == "EHLO") {
        send(pipelining ? "250-tls.example\r\n250 PIPELINING\r\n" : "250 tls.example\r\n");
      } else if (verb == "DATA") {
        send("354 go ahead\r\n");
        bool whole = false;
        while (read_line(&line)) {
          if (line == ".") {
            whole = true;
            break;
          }
        }
        if (!whole) break;
        ++counts->messages;
        send("250 2.0.0 queued\r\n");
        send("421 4.4.2 tls.example Error: timeout exceeded\r\n");
        SSL_shutdown(ssl);
        break;
      } else if (verb == "QUIT") {
        send("221 bye\r\n");
        break;
      } else {
        send("250 ok\r\n");
      }
    }
  }
  SSL_free(ssl);
}

class SmtpTlsCloseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto& servers = TestServers::Get();
    context_ = SSL_CTX_new(TLS_server_method());
    ASSERT_NE(context_, nullptr);
    ASSERT_EQ(SSL_CTX_use_certificate_chain_file(context_, (servers.dir + "/server.crt").c_str()),
              1);
    ASSERT_EQ(SSL_CTX_use_PrivateKey_file(context_, (servers.dir + "/server.key").c_str(),
                                          SSL_FILETYPE_PEM),
              1);
    ASSERT_EQ(NMailInitializeWinSock(), 0);
    // GMime's initialisation ignores SIGPIPE for the whole process; the
    // library must not need that.
    old_action_ = std::signal(SIGPIPE, SIG_DFL);
  }
  void TearDown() override {
    NMailEndWinSock();
    std::signal(SIGPIPE, old_action_);
    SSL_CTX_free(context_);
  }

  SSL_CTX* context_ = nullptr;
  void (*old_action_)(int) = SIG_DFL;
  testing::ScopedWorkDir work_dir_;
};

TEST_F(SmtpTlsCloseTest, AnIdleTimeOutBetweenMessagesCostsNeitherTheMessageNorTheProgram) {
  for (bool pipelining : {true, false}) {
    SCOPED_TRACE(pipelining ? "PIPELINING" : "one command at a time");
    Counts counts;
    ScriptServer server(
        [&](int fd) { TlsSmtpWithIdleTimeOut(fd, context_, pipelining, &counts); });
    mail::AddImplicitTlsPort(server.port());
    auto send = [&](const char* to) {
      return NMailSmtpSendMailPortNo("127.0.0.1", to, 0, 0, "me@example.jp", "s", "b", 0, 0, 0,
                                     server.port());
    };
    EXPECT_EQ(send("a@example.com"), NMAIL_SUCCESS);
    EXPECT_EQ(send("b@example.com"), NMAIL_SUCCESS);
    EXPECT_EQ(counts.messages, 2);
    EXPECT_EQ(counts.connections, 2);
    NMailEndWinSock();
    ASSERT_EQ(NMailInitializeWinSock(), 0);
  }
}

}  // namespace
}  // namespace mirte
