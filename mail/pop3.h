// A POP3 client session (RFC 1939, RFC 2449 CAPA, RFC 2595 STLS) that
// fetches messages read-only: it never deletes, and resets the session
// before it quits so that the server keeps no change.
//
// Nothing a server says sizes memory by itself: the message count must be
// believable (at most kMaxMessages, and no more than the server lists), and
// each message goes through a Spool, so a huge one needs disk, not memory.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "message.h"
#include "net.h"
#include "spool.h"

namespace mirte::mail {

class Pop3Session {
 public:
  // Result codes of Authenticate besides the message count.
  static constexpr int kProtocolError = -2;
  static constexpr int kRefused = -3;
  static constexpr int kTimeout = -4;
  static constexpr int kNoApopChallenge = -8;
  static constexpr int kTlsRequired = -9;  // STLS gone: no log-in in clear
  static constexpr int kInUse = -14;       // refused for now (pop3_response.h)

  // No mailbox this large is believed.
  static constexpr int kMaxMessages = 1000000;
  // Bytes of one message beyond this are read and dropped.
  static constexpr size_t kMaxMessageBytes = 0x7FFFFFFF;
  // A longer LOGIN-DELAY is taken as this one (a day), in seconds.
  static constexpr int kMaxLoginDelay = 86400;

  // Connects and reads the greeting; implicit-TLS ports start with TLS,
  // elsewhere STLS is used when the server offers it (and remembered, see
  // tls_policy.h). Null on failure, with the reason in `reason` (CP932)
  // and its NMailCause in `cause`.
  static std::unique_ptr<Pop3Session> Connect(const std::string& host, int port,
                                              std::string* reason, int* cause);
  // Raised, every POP3 connection's waits (its opening included) end within
  // a tenth of a second and fail, with a reason saying so, until it is
  // lowered again. Any thread may call it.
  static void Interrupt(bool on);
  ~Pop3Session();

  // Logs in with APOP (`apop` not 0) or USER/PASS and returns the number of
  // messages, or one of the codes above: kRefused or kInUse as the response
  // code of a refusal tells (pop3_response.h); kTlsRequired, before any
  // log-in command is sent, when the server offered STLS before and does
  // not now.
  int Authenticate(const std::string& user, const std::string& password, int apop);

  // The LOGIN-DELAY the server announces (RFC 2449 §6.8): the seconds it
  // wants between two log-ins, at most kMaxLoginDelay; after a log-in, this
  // user's own when the server tells it then. 0 when none.
  int login_delay() const { return login_delay_; }

  // Fetches and parses message `number` (from 1) unless it is the current
  // one, and returns the byte length of its body text (at most INT_MAX), or
  // -1.
  int FetchSize(int number);

  // Fetches and parses the header of message `number` alone (TOP n 0) and
  // makes it the current message, its body empty. Returns 0, 1 when the
  // header cannot tell all that the whole message would (it has MIME parts,
  // or is a server's stand-in for another message), or -1.
  int FetchHeader(int number);

  // One request for a message: whole (RETR) or its header only (TOP n 0).
  struct Request {
    int number;
    bool whole;
    bool operator==(const Request&) const = default;
  };
  // The requests the caller will make, in this order, replacing any plan
  // before: they are pipelined when the server allows it. A request made
  // out of this order still works, at a round trip of its own. Without a
  // plan, whole messages are asked for in ascending order.
  void PlanFetches(std::vector<Request> plan);

  // Whether the unique-ids listed at log-in tell every message apart: each
  // message 1 to the count listed once, no two with the same unique-id.
  bool unique_ids_usable() const { return unique_ids_usable_; }

  // The current message after FetchSize(number); null when `number` is not
  // the message last fetched whole or its fetch failed.
  const FetchedMessage* Current(int number) const;
  // The same after FetchHeader(number) too: then without its body.
  const FetchedMessage* CurrentHeader(int number) const;

  // The message's identity: the server's unique-id, else its Message-ID,
  // else its Date.
  std::string Identity(int number) const;
  // The server's unique-id of message `number`; empty when it gave none.
  std::string UniqueId(int number) const;

  // Ends the session politely (RSET, QUIT), without waiting long.
  void Quit();

  bool is_tls() const { return conn_->is_tls(); }
  // Why the last call that failed did so (CP932), and its NMailCause.
  const std::string& failure() const { return failure_; }
  int failure_cause() const { return failure_cause_; }

 private:
  Pop3Session(std::unique_ptr<Connection> conn, std::string host, int port);
  // Reads the greeting and turns to TLS when the server offers STLS; false,
  // with the failure set, when the session cannot go on.
  bool Start();
  bool Command(const std::string& line, std::string* reply);
  bool ReadStatus(std::string* reply);
  bool ReadCapabilities();
  // Sends UTF8 (RFC 6856) when the server offers it.
  void AskForUtf8(const std::string& user, const std::string& password);
  int ReadUniqueIds();
  bool CheckUniqueIds() const;
  int CountListed();
  // Makes `request` the oldest in flight: replies to requests asked for
  // ahead but not wanted now are read and dropped, so that the dialogue
  // stays in step, and `request` is sent when it is not in flight. False
  // when the connection broke.
  bool BringToFront(const Request& request);
  bool Send(const Request& request);
  void TopUpPipeline(int after);
  // Reads the reply to the oldest request in flight: `ok` tells +OK, and
  // the message goes through a RawMessageWriter into `raw` (dropped when
  // null). False when the dialogue broke off.
  bool ReadFetchReply(Spool* raw, bool* ok, std::string* status);
  // Reads the oldest reply (for `number`) into the spool and parses it as
  // the current message; the result as FetchSize's, `header_only` as
  // FetchHeader's.
  int ReadCurrent(int number, bool header_only, bool* parts_unseen);
  int TimeoutOr(int code) const;
  // Sets the failure from the connection's state (or from the reply that
  // was no POP3) and returns `code`, or kTimeout after a time-out.
  int ConnectionFailure(int code);
  // The failure of a log-in refused with `reply`.
  int LogInRefused(const std::string& reply);
  // Sets the failure and returns `code`; without a `cause`, the one that
  // `code` implies (CauseOfResult).
  int Fail(int code, std::string reason, int cause = -1);

  std::unique_ptr<Connection> conn_;
  std::string host_;
  int port_;
  std::string apop_challenge_;
  std::unordered_set<std::string> capabilities_;
  int login_delay_ = 0;
  bool login_delay_per_user_ = false;  // "LOGIN-DELAY n USER"
  bool stls_missing_ = false;  // offered STLS before, not now
  bool broken_ = false;
  int count_ = 0;
  // The unique-ids as listed, in order of number; their texts lie end to
  // end in unique_id_bytes_, which costs less than a string each.
  struct ListedId {
    int number;
    uint32_t start;
    uint32_t size;
  };
  std::vector<ListedId> unique_ids_;
  std::string unique_id_bytes_;
  bool unique_ids_usable_ = false;
  std::deque<Request> in_flight_;  // requests sent, replies unread
  std::deque<Request> plan_;       // requests to come, not sent yet
  bool planned_ = false;           // the caller plans: nothing is guessed
  int next_to_send_ = 1;           // without a plan
  int current_number_ = 0;
  bool current_ok_ = false;
  bool current_whole_ = false;  // not its header alone
  FetchedMessage current_;
  // The message being received; its memory serves every message in turn.
  Spool spool_;
  std::string failure_;
  int failure_cause_ = 0;
  // The last status line that was not POP3.
  std::string not_pop3_;
};

}  // namespace mirte::mail
