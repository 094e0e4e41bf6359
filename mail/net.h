// A TCP connection with optional TLS. Every exchange (a command and its
// whole reply) has one deadline: the network time-out, plus one second for
// every kBytesPerSecond bytes that arrive, so that a large reply may take
// its time but a server that trickles cannot hold a call for ever. Since
// arriving data moves that deadline, a server that sends fast and never
// ends would move it faster than time passes; so every exchange also has a
// limit that nothing pushes forward: the time-out plus one second for every
// kAnnouncedBytesPerSecond bytes of the reply's size when the server
// announced it (ExpectReplySize), else kUnknownSizeTimeouts time-outs.
// Certificates are checked against the system's trusted store (which
// SSL_CERT_FILE and SSL_CERT_DIR can name) and the host name.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <sys/socket.h>

typedef struct ssl_st SSL;

namespace mirte::mail {

enum class NetError {
  kNone,
  kResolve,
  kConnect,
  kTls,          // the TLS handshake failed
  kCertificate,  // the server's certificate did not pass the check
  kTimeout,
  kClosed,
  kIo,
  kTooLong,
  kInterrupted,  // the caller's interrupt flag was raised while waiting
};

// The time an exchange may take before it fails, beyond the allowance for
// what arrives (60 s unless replaced).
std::chrono::milliseconds NetworkTimeout();
// The slowest average a long reply may arrive at.
constexpr size_t kBytesPerSecond = 32u << 10;
// The limit of a reply of announced size allows this slow an average over
// its announced bytes: eight times slower than kBytesPerSecond, so that a
// reply somewhat longer than announced (line ends counted as one byte, dot
// stuffing) is never cut before the per-byte deadline would cut it. A 10 KB
// message gets 62.5 s, 1 MB 5 min, 10 MB 43 min (with the 60 s time-out).
constexpr size_t kAnnouncedBytesPerSecond = 4u << 10;
// The limit of a reply of unknown size, in time-outs (10 minutes by
// default): time for about 19 MB even at the slowest average that
// kBytesPerSecond allows.
constexpr int kUnknownSizeTimeouts = 10;
// Replaces the time-out (tests shorten it); a zero restores the default.
void SetNetworkTimeout(std::chrono::milliseconds timeout);

// Loads the trusted certificates and prepares TLS, unless that was done
// already; connections until ReleaseTls use what was loaded then. Returns
// false when TLS cannot be prepared. StartTls calls it when needed.
bool InitTls();
// Forgets what InitTls prepared.
void ReleaseTls();

class Connection {
 public:
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Resolves `host` (names, IPv4 and IPv6 literals) and connects to the
  // first address that answers. With `tls`, the TLS handshake follows at
  // once. Returns null and sets `error` on failure, and `detail` to the
  // system's or OpenSSL's words for it. With `interrupt`, every wait of the
  // connection (and of its opening) ends within a tenth of a second once
  // the flag is raised, failing with kInterrupted; the flag must outlive
  // the connection.
  static std::unique_ptr<Connection> Open(const std::string& host, int port,
                                          bool tls, NetError* error,
                                          std::string* detail = nullptr,
                                          const std::atomic<bool>* interrupt = nullptr);

  // Starts the deadline of a new exchange; reads and writes until the next
  // call share it. Its limit is that of a reply of unknown size.
  void BeginExchange();
  // The reply of the current exchange is `bytes` long, as the server
  // announced: its limit becomes the time-out plus one second for every
  // kAnnouncedBytesPerSecond bytes, counted from the exchange's start.
  void ExpectReplySize(uint64_t bytes);

  // Upgrades the connection to TLS (STLS, STARTTLS), as an exchange of its
  // own. The host name given to Open is the one verified.
  bool StartTls();

  // Reads one line, without its line end (CR LF or LF). Lines longer than
  // `max_length` fail with kTooLong.
  bool ReadLine(std::string* line, size_t max_length = 65536);

  // Reads a POP3/SMTP multi-line body up to the line holding a single ".",
  // undoing dot-stuffing; lines keep their line ends. The bytes go to
  // `sink` in pieces of any size, as they arrive.
  bool ReadDotTerminated(const std::function<void(std::string_view)>& sink);
  // The same into `out`: at most `max_bytes` are kept; the rest is read and
  // dropped, and `truncated` tells.
  bool ReadDotTerminated(std::string* out, size_t max_bytes, bool* truncated);

  bool Write(std::string_view bytes);

  // The address of our end of the connection.
  bool LocalAddress(::sockaddr* address, unsigned int* length) const;
  // Whether the other end is this machine (127.0.0.0/8, ::1).
  bool PeerIsLoopback() const;

  bool is_tls() const { return ssl_ != nullptr; }
  NetError error() const { return error_; }
  // A short description of the last failure, for diagnostics.
  const std::string& error_text() const { return error_text_; }

 private:
  Connection(int fd, std::string host, const std::atomic<bool>* interrupt);
  bool Fill();  // reads more bytes into the buffer
  std::chrono::steady_clock::time_point Deadline() const;
  bool WaitFor(bool write);
  bool Fail(NetError error, std::string text);

  int fd_;
  std::string host_;
  const std::atomic<bool>* interrupt_;
  SSL* ssl_ = nullptr;
  // Bytes read and not yet taken: buffer_[start_, end_). The buffer is not
  // zero-filled when it grows; it is read into directly.
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0;
  size_t start_ = 0;
  size_t end_ = 0;
  NetError error_ = NetError::kNone;
  std::string error_text_;
  std::chrono::steady_clock::time_point exchange_start_;
  size_t exchange_received_ = 0;
  // The exchange's limit, which nothing that arrives moves.
  std::chrono::steady_clock::time_point exchange_limit_;
};

}  // namespace mirte::mail
