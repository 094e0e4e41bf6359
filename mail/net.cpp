/*
 * Opens TCP connections to a mail server, optionally upgraded to TLS with the server's certificate
 * checked, and reads and writes its replies over non-blocking sockets that never wait past a
 * deadline. Open resolves the name and tries each address under one shared deadline; StartTls then
 * puts an SSL session on a socket BIO whose writes cannot raise SIGPIPE. Fill reads into one
 * growing buffer whose unread bytes lie between start_ and end_, and ReadLine and
 * ReadDotTerminated consume them. Each wait on an open connection goes through WaitFor, whose
 * deadline belongs to the current exchange: BeginExchange restarts it, ExpectReplySize widens it,
 * and received bytes extend it.
 */
#include "net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <algorithm>
#include <cstring>
#include <mutex>

#include "resolve.h"

namespace mirte::mail {

namespace {

constexpr std::chrono::milliseconds kDefaultTimeout{60000};
// Atomic, so the timeout can be read and set from any thread without a lock.
std::atomic<long long> g_timeout_ms{kDefaultTimeout.count()};

using Clock = std::chrono::steady_clock;

// One context shared by every TLS session: made by InitTls, freed by ReleaseTls.
SSL_CTX* g_tls_context = nullptr;

SSL_CTX* NewClientContext() {
  SSL_CTX* c = SSL_CTX_new(TLS_client_method());
  if (c == nullptr) return c;
  // TLS 1.2 at least, the system's trusted roots, and peer verification, so a certificate that
  // does not verify ends the handshake. The two modes let SSL_write_ex report a partial write and
  // accept a retry from another buffer address, which Write's loop relies on.
  SSL_CTX_set_min_proto_version(c, TLS1_2_VERSION);
  SSL_CTX_set_default_verify_paths(c);
  SSL_CTX_set_verify(c, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_mode(c, SSL_MODE_ENABLE_PARTIAL_WRITE |
                          SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  return c;
}

// OpenSSL's socket BIO writes with write(), which raises SIGPIPE when the
// server has closed (an idle time-out between two replies): that signal
// would end whatever program the library is in. This BIO is the socket
// BIO with its writes made by send() with MSG_NOSIGNAL, so a closed
// connection is an error like any other.
int SendWithoutSignal(BIO* bio, const char* data, int length) {
  int fd = static_cast<int>(BIO_get_fd(bio, nullptr));
  errno = 0;
  ssize_t n = ::send(fd, data, static_cast<size_t>(length), MSG_NOSIGNAL);
  // The retry flag is cleared on every call and set only when send would block, so OpenSSL reports
  // SSL_ERROR_WANT_WRITE instead of a failure.
  BIO_clear_retry_flags(bio);
  if (n <= 0 && BIO_sock_should_retry(static_cast<int>(n))) BIO_set_retry_write(bio);
  return static_cast<int>(n);
}

int PutsWithoutSignal(BIO* bio, const char* text) {
  return SendWithoutSignal(bio, text, static_cast<int>(std::strlen(text)));
}

const BIO_METHOD* SocketWithoutSignal() {
  static BIO_METHOD* method = [] {
    const BIO_METHOD* socket = BIO_s_socket();
    // Typed as a descriptor source/sink, with read, ctrl, create and destroy taken from the socket
    // BIO, so BIO_set_fd and reads behave as on a plain socket BIO. Built once; null when
    // BIO_meth_new fails, and StartTls then fails.
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR,
                                 "socket without SIGPIPE");
    if (m == nullptr) return m;
    BIO_meth_set_write(m, SendWithoutSignal);
    BIO_meth_set_puts(m, PutsWithoutSignal);
    BIO_meth_set_read(m, BIO_meth_get_read(socket));
    BIO_meth_set_ctrl(m, BIO_meth_get_ctrl(socket));
    BIO_meth_set_create(m, BIO_meth_get_create(socket));
    BIO_meth_set_destroy(m, BIO_meth_get_destroy(socket));
    return m;
  }();
  return method;
}

// How often a wait looks at an interrupt flag.
constexpr std::chrono::milliseconds kInterruptCheck{100};

// poll() on one descriptor until `deadline`; with an interrupt flag, in
// slices that look at it between them. Returns poll's result, or -2 when
// the flag was raised (errno is kept for -1).
int PollUntil(pollfd* p, Clock::time_point deadline, const std::atomic<bool>* interrupt) {
  for (;;) {
    if (interrupt != nullptr && interrupt->load()) return -2;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return 0;
    // With a flag, each poll lasts at most kInterruptCheck: a deadline 250 ms away gives polls of
    // 100, 100 and 50 ms, then 0. A -1 from poll (EINTR included) goes back to the caller.
    if (interrupt != nullptr) left = std::min(left, kInterruptCheck);
    int r = ::poll(p, 1, static_cast<int>(left.count()));
    if (r != 0 || interrupt == nullptr) return r;
  }
}

// Connects to one address; on failure returns -1 with the reason's errno
// in `failure` (ETIMEDOUT when the deadline passed, ECANCELED when the
// interrupt flag was raised).
int ConnectOne(const addrinfo* ai, Clock::time_point deadline, int* failure,
               const std::atomic<bool>* interrupt) {
  // Non-blocking, so connect returns EINPROGRESS and the wait for it stays bound by the deadline.
  int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                    ai->ai_protocol);
  if (fd < 0) {
    *failure = errno;
    return -1;
  }
  if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) return fd;
  *failure = errno;
  if (errno != EINPROGRESS) {
    ::close(fd);
    return -1;
  }
  *failure = ETIMEDOUT;
  for (;;) {
    pollfd p{fd, POLLOUT, 0};
    int r = PollUntil(&p, deadline, interrupt);
    if (r == -1 && errno == EINTR) continue;
    if (r == -2) *failure = ECANCELED;
    if (r == -1) *failure = errno;
    if (r <= 0) break;
    int err = 0;
    socklen_t len = sizeof err;
    // SO_ERROR gives the result of the connect in progress; a refusal arrives here as its errno.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) {
      return fd;
    }
    *failure = err;
    break;
  }
  ::close(fd);
  return -1;
}


// Where the span of a dot-terminated reply that starts at `pos` ends: after
// the first line end that a dot follows, or at `end`. Line ends are found
// with memchr, which is much faster than a search for the two bytes.
size_t SpanBeforeDotLine(const char* data, size_t pos, size_t end) {
  // For "ab\n.x" from 0 to 5 the newline is at 2 and a dot follows at 3, so 3 is returned and the
  // dot line is left to the caller. A newline as the last byte gives `end`.
  while (pos < end) {
    const void* lf = std::memchr(data + pos, '\n', end - pos);
    if (lf == nullptr) return end;
    size_t after = static_cast<size_t>(static_cast<const char*>(lf) - data) + 1;
    if (after < end && data[after] == '.') return after;
    pos = after;
  }
  return end;
}

}  // namespace

bool InitTls() {
  // Made only once; after a failed attempt the next call tries again.
  if (g_tls_context == nullptr) g_tls_context = NewClientContext();
  return g_tls_context != nullptr;
}

void ReleaseTls() {
  SSL_CTX_free(g_tls_context);
  g_tls_context = nullptr;
}

std::chrono::milliseconds NetworkTimeout() {
  return std::chrono::milliseconds(g_timeout_ms.load());
}

void SetNetworkTimeout(std::chrono::milliseconds timeout) {
  // Zero or negative timeouts restore the 60-second default.
  g_timeout_ms = timeout.count() > 0 ? timeout.count() : kDefaultTimeout.count();
}

Connection::Connection(int fd, std::string host, const std::atomic<bool>* interrupt)
    : fd_(fd), host_(std::move(host)), interrupt_(interrupt) {
  // The greeting is read within the first exchange's deadline.
  BeginExchange();
}

void Connection::BeginExchange() {
  exchange_start_ = Clock::now();
  exchange_received_ = 0;
  // With no size announced, a reply may take at most kUnknownSizeTimeouts timeouts.
  exchange_limit_ = exchange_start_ + NetworkTimeout() * kUnknownSizeTimeouts;
}

void Connection::ExpectReplySize(uint64_t bytes) {
  // Sizes beyond a terabyte count as one: the clock's time points must not
  // overflow, whatever a server announces.
  constexpr uint64_t kMaxBytes = uint64_t{1} << 40;
  // Milliseconds that the announced bytes take at kAnnouncedBytesPerSecond, added to one timeout
  // from the exchange's start; with the cap the product stays near 2^50, far inside uint64_t.
  uint64_t ms = std::min(bytes, kMaxBytes) * 1000 / kAnnouncedBytesPerSecond;
  exchange_limit_ = exchange_start_ + NetworkTimeout() + std::chrono::milliseconds(ms);
}

Clock::time_point Connection::Deadline() const {
  // A sliding deadline: one timeout plus the time the bytes received so far would take at
  // kBytesPerSecond, so a reply that keeps arriving keeps extending it, but never past
  // exchange_limit_.
  return std::min(exchange_limit_,
                  exchange_start_ + NetworkTimeout() +
                      std::chrono::milliseconds(exchange_received_ / (kBytesPerSecond / 1000)));
}

Connection::~Connection() {
  if (ssl_ != nullptr) {
    // A quiet close: no waiting for the peer's close_notify.
    SSL_set_quiet_shutdown(ssl_, 1);
    SSL_free(ssl_);
  }
  // The connection owns the descriptor; the BIO was set with BIO_NOCLOSE, so it is closed only
  // here.
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<Connection> Connection::Open(const std::string& host, int port,
                                             bool tls, NetError* error,
                                             std::string* detail,
                                             const std::atomic<bool>* interrupt) {
  *error = NetError::kNone;
  std::string ignored;
  if (detail == nullptr) detail = &ignored;
  detail->clear();
  // A port out of range or an empty host is reported as a lookup failure.
  if (port < 0 || port > 65535 || host.empty()) {
    *error = NetError::kResolve;
    return nullptr;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* list = nullptr;
  // The name's lookup and the connection share one deadline.
  auto deadline = Clock::now() + NetworkTimeout();
  switch (Resolve(host, std::to_string(port), hints, &list, detail, deadline, interrupt)) {
    case ResolveResult::kDone:
      break;
    case ResolveResult::kFailed:
      *error = NetError::kResolve;
      return nullptr;
    case ResolveResult::kTimeout:
      *error = NetError::kTimeout;
      *detail = "name lookup timed out";
      return nullptr;
    case ResolveResult::kInterrupted:
      *error = NetError::kInterrupted;
      return nullptr;
  }
  int fd = -1;
  int failure = 0;
  // Addresses are tried in the resolver's order until one connects; `failure` keeps the reason
  // from the last one tried, and an interrupt stops the search.
  for (addrinfo* ai = list; ai != nullptr && fd < 0; ai = ai->ai_next) {
    fd = ConnectOne(ai, deadline, &failure, interrupt);
    if (failure == ECANCELED) break;
  }
  ::freeaddrinfo(list);
  if (fd < 0) {
    *error = failure == ETIMEDOUT   ? NetError::kTimeout
             : failure == ECANCELED ? NetError::kInterrupted
                                    : NetError::kConnect;
    *detail = std::strerror(failure);
    return nullptr;
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::unique_ptr<Connection> c(new Connection(fd, host, interrupt));
  // On a failed upgrade the error is copied out before `c` is destroyed, closing the socket.
  if (tls && !c->StartTls()) {
    *error = c->error();
    *detail = c->error_text();
    return nullptr;
  }
  return c;
}

// Returns false so that callers can end with return Fail(...).
bool Connection::Fail(NetError error, std::string text) {
  error_ = error;
  error_text_ = std::move(text);
  return false;
}

bool Connection::WaitFor(bool write) {
  // Fixed when the wait begins: bytes that arrive during it do not extend this wait.
  const auto deadline = Deadline();
  for (;;) {
    pollfd p{fd_, static_cast<short>(write ? POLLOUT : POLLIN), 0};
    int r = PollUntil(&p, deadline, interrupt_);
    if (r > 0) return true;
    if (r == 0) return Fail(NetError::kTimeout, "timed out");
    if (r == -2) return Fail(NetError::kInterrupted, "interrupted");
    if (errno != EINTR) return Fail(NetError::kIo, std::strerror(errno));
  }
}

bool Connection::StartTls() {
  if (!InitTls()) return Fail(NetError::kTls, "no TLS context");
  ssl_ = SSL_new(g_tls_context);
  if (ssl_ == nullptr) return Fail(NetError::kTls, "no TLS session");
  const BIO_METHOD* method = SocketWithoutSignal();
  BIO* bio = method != nullptr ? BIO_new(method) : nullptr;
  if (bio == nullptr) return Fail(NetError::kTls, "no socket BIO");
  // The BIO borrows the descriptor; SSL_set_bio hands the BIO to ssl_, which SSL_free releases.
  BIO_set_fd(bio, fd_, BIO_NOCLOSE);
  SSL_set_bio(ssl_, bio, bio);
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl_);
  // An address literal is checked against the certificate's IP addresses and sent without SNI,
  // which names only hosts; a host name is sent as SNI and matched without partial wildcards.
  if (IsAddressLiteral(host_)) {
    X509_VERIFY_PARAM_set1_ip_asc(param, host_.c_str());
  } else {
    SSL_set_tlsext_host_name(ssl_, host_.c_str());
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    X509_VERIFY_PARAM_set1_host(param, host_.c_str(), 0);
  }
  // Bytes read before the upgrade belong to the plain-text dialogue; a
  // server that sent more than its reply is not to be trusted.
  start_ = end_ = 0;
  // The handshake gets a fresh exchange, and after success another one begins for the first reply
  // over TLS.
  BeginExchange();
  for (;;) {
    ERR_clear_error();
    int r = SSL_connect(ssl_);
    if (r == 1) break;
    int e = SSL_get_error(ssl_, r);
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
      if (!WaitFor(e == SSL_ERROR_WANT_WRITE)) return false;
      continue;
    }
    // The verification result is read first, so a certificate problem is reported as kCertificate
    // with its own reason rather than as a generic handshake failure.
    long verify = SSL_get_verify_result(ssl_);
    if (verify != X509_V_OK) {
      return Fail(NetError::kCertificate, X509_verify_cert_error_string(verify));
    }
    unsigned long code = ERR_peek_last_error();
    char reason[256] = "handshake failed";
    if (code != 0) ERR_error_string_n(code, reason, sizeof reason);
    return Fail(NetError::kTls, reason);
  }
  BeginExchange();
  return true;
}

bool Connection::Fill() {
  constexpr size_t kChunk = 65536;
  // An empty buffer starts again at 0; unread bytes are moved down only once more than 64 KiB has
  // been consumed ahead of them. Then at least 64 KiB of room is ensured: the first call gives
  // max(0, 0 + 65536) = 65536 bytes.
  if (start_ == end_) {
    start_ = end_ = 0;
  } else if (start_ > kChunk) {
    std::memmove(buffer_.get(), buffer_.get() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  if (capacity_ - end_ < kChunk) {
    size_t capacity = std::max(capacity_ * 2, end_ + kChunk);
    std::unique_ptr<char[]> grown(new char[capacity]);
    if (end_ > 0) std::memcpy(grown.get(), buffer_.get(), end_);
    buffer_ = std::move(grown);
    capacity_ = capacity;
  }
  char* into = buffer_.get() + end_;
  const size_t room = capacity_ - end_;
  for (;;) {
    ssize_t n;
    if (ssl_ != nullptr) {
      ERR_clear_error();
      size_t got = 0;
      // One read of whatever is available up to `room`; Fill returns after the first bytes, not
      // when the buffer is full.
      int r = SSL_read_ex(ssl_, into, room, &got);
      if (r == 1) {
        n = static_cast<ssize_t>(got);
      } else {
        int e = SSL_get_error(ssl_, r);
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
          if (!WaitFor(e == SSL_ERROR_WANT_WRITE)) return false;
          continue;
        }
        if (e == SSL_ERROR_ZERO_RETURN) return Fail(NetError::kClosed, "closed");
        return Fail(NetError::kIo, "TLS read failed");
      }
    } else {
      n = ::recv(fd_, into, room, 0);
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
          if (!WaitFor(false)) return false;
          continue;
        }
        if (errno == EINTR) continue;
        return Fail(NetError::kIo, std::strerror(errno));
      }
    }
    // Zero bytes from recv means the server closed the connection.
    if (n == 0) return Fail(NetError::kClosed, "connection closed");
    end_ += static_cast<size_t>(n);
    // Counted toward Deadline's sliding allowance.
    exchange_received_ += static_cast<size_t>(n);
    return true;
  }
}

bool Connection::ReadLine(std::string* line, size_t max_length) {
  // The newline search resumes where the last one stopped, so bytes already scanned are not
  // scanned again.
  size_t searched = start_;
  for (;;) {
    const char* data = buffer_.get();
    const void* hit = searched < end_ ? std::memchr(data + searched, '\n', end_ - searched) : nullptr;
    if (hit != nullptr) {
      size_t lf = static_cast<const char*>(hit) - data;
      size_t end = lf;
      // A bare LF also ends a line; the CR is removed only when one precedes it.
      if (end > start_ && data[end - 1] == '\r') --end;
      if (end - start_ > max_length) return Fail(NetError::kTooLong, "line too long");
      line->assign(data + start_, end - start_);
      start_ = lf + 1;
      return true;
    }
    // The extra byte allows a CR still waiting for its LF: with max_length 10, "0123456789\r" does
    // not yet fail.
    if (end_ - start_ > max_length + 1) return Fail(NetError::kTooLong, "line too long");
    size_t unread_before = start_;
    searched = end_;
    if (!Fill()) return false;
    // Fill may have moved the unread bytes down; the resume point moves with them: start_ 70000
    // and end_ 70010 become 0 and 10, and `searched` goes from 70010 to 10.
    searched -= unread_before - start_;  // Fill may have moved the unread bytes
  }
}

bool Connection::ReadDotTerminated(std::string* out, size_t max_bytes,
                                   bool* truncated) {
  out->clear();
  *truncated = false;
  return ReadDotTerminated([&](std::string_view bytes) {
    // Once `max_bytes` are held, the rest is dropped, yet reading goes on to the terminator so the
    // next reply starts in the right place.
    size_t room = max_bytes - std::min(max_bytes, out->size());
    if (bytes.size() > room) {
      *truncated = true;
      bytes = bytes.substr(0, room);
    }
    out->append(bytes);
  });
}

bool Connection::ReadDotTerminated(const std::function<void(std::string_view)>& sink) {
  // Only lines that begin with a dot need a look: the rest goes on in
  // spans, whatever their length.
  bool at_line_start = true;
  for (;;) {
    const char* data = buffer_.get();
    const size_t end = end_;
    size_t pos = start_;
    while (pos < end) {
      if (at_line_start && data[pos] == '.') {
        // start_ is left on the dot, so after Fill the check is made again with more bytes.
        if (pos + 1 >= end) break;  // more bytes needed to tell
        if (data[pos + 1] == '\n') {
          start_ = pos + 2;
          return true;
        }
        if (data[pos + 1] == '\r') {
          if (pos + 2 >= end) break;
          if (data[pos + 2] == '\n') {
            start_ = pos + 3;
            return true;
          }
        }
        // Only the first dot is removed: "..\r\n" delivers ".\r\n".
        ++pos;  // the dot that stuffing added
      }
      size_t span_end = SpanBeforeDotLine(data, pos, end);
      sink(std::string_view(data + pos, span_end - pos));
      // A span ends after a newline that a dot follows or at the buffer's end, possibly inside a
      // line; its last byte tells which.
      at_line_start = data[span_end - 1] == '\n';
      pos = span_end;
    }
    // Everything delivered is marked consumed before Fill, so Fill may move or drop it.
    start_ = pos;
    if (!Fill()) return false;
  }
}

bool Connection::LocalAddress(sockaddr* address, unsigned int* length) const {
  return ::getsockname(fd_, address, length) == 0;
}

bool Connection::PeerIsLoopback() const {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return false;
  if (peer.ss_family == AF_INET) {
    auto* in = reinterpret_cast<const sockaddr_in*>(&peer);
    return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
  }
  if (peer.ss_family == AF_INET6) {
    auto* in6 = reinterpret_cast<const sockaddr_in6*>(&peer);
    if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr)) return true;
    // An IPv4 loopback address in IPv6 form.
    return IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr) && in6->sin6_addr.s6_addr[12] == 127;
  }
  return false;
}

bool Connection::Write(std::string_view bytes) {
  // Partial writes remove what was sent and the rest is written again; WANT_READ or WANT_WRITE
  // waits, then retries the same bytes.
  while (!bytes.empty()) {
    ssize_t n;
    if (ssl_ != nullptr) {
      ERR_clear_error();
      size_t put = 0;
      int r = SSL_write_ex(ssl_, bytes.data(), bytes.size(), &put);
      if (r == 1) {
        n = static_cast<ssize_t>(put);
      } else {
        int e = SSL_get_error(ssl_, r);
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
          if (!WaitFor(e == SSL_ERROR_WANT_WRITE)) return false;
          continue;
        }
        return Fail(NetError::kIo, "TLS write failed");
      }
    } else {
      // MSG_NOSIGNAL, as in the TLS BIO, so a closed connection fails with EPIPE instead of a
      // signal.
      n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
          if (!WaitFor(true)) return false;
          continue;
        }
        if (errno == EINTR) continue;
        return Fail(NetError::kIo, std::strerror(errno));
      }
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace mirte::mail
