// The mail library: ten functions for POP3 fetching and SMTP sending, with
// the argument orders and results that the program relies on. Texts are
// zero-terminated CP932 byte strings.
//
// Every exchange with a server is bounded: a command and its whole reply
// get 60 s plus one second for every 32 KB that arrive, and never more than
// 60 s plus one second for every 4 KB of the size the server announced for
// the reply (a message's "+OK n octets"), or 10 minutes when it announced
// none, however fast the bytes come (mail/net.h). TLS: POP3 port 995 and
// SMTP port 465 start with TLS; elsewhere STLS/STARTTLS is used when the
// server offers it. Certificates are checked against the system's trusted
// store and the host name; a failed check is a failed connection. Passwords
// never cross the network in clear (tls_policy.h): SMTP AUTH (PLAIN, LOGIN,
// CRAM-MD5) only over TLS or to this machine; no POP3 log-in (USER/PASS,
// nor APOP) to a server that offered STLS before ("TlsSeen.dat" in the
// working folder remembers which did) but does not now. The library never
// deletes or changes mail on the server, and a message of any size needs
// bounded memory (larger ones go through a temporary file). A server that
// closes the connection is a failed call, never a signal (SIGPIPE) to the
// program.
#pragma once

// Results shared by the functions below. Connection values and message
// counts are 0 or more; these are the failures.
enum NMailResult {
  NMAIL_SUCCESS = 1,              // SMTP sent; POP3 closed
  NMAIL_ERR_CONNECT = -1,         // no connection (or the greeting failed)
  NMAIL_ERR_PROTOCOL = -2,        // the server broke off or answered nonsense
  NMAIL_ERR_AUTH = -3,            // log-in refused
  NMAIL_ERR_TIMEOUT = -4,         // the server did not answer in time
  NMAIL_ERR_RECIPIENT = -5,       // SMTP: no such recipient, permanently (5xx
                                  // at RCPT about the mailbox, not a policy)
  NMAIL_ERR_TEMPORARY = -6,       // SMTP: temporary failure (4xx)
  NMAIL_ERR_BAD_ADDRESS = -7,     // SMTP: an address unsafe to send to
  NMAIL_ERR_NO_APOP = -8,         // POP3: APOP asked for, no challenge offered
  NMAIL_ERR_TLS = -9,             // TLS or certificate check failed, or
                                  // POP3: STLS missing where it was offered
  NMAIL_ERR_REJECTED = -10,       // SMTP: refused permanently for another
                                  // reason (relaying, policy, content)
  NMAIL_ERR_NOT_INITIALISED = -11,
  NMAIL_ERR_BAD_HANDLE = -12,     // POP3: no such connection
  NMAIL_ERR_NO_MESSAGE = -13,     // POP3: no such message, or fetch failed
  NMAIL_ERR_IN_USE = -14,         // POP3: log-in refused for now: the mailbox
                                  // is held by another client, the server is
                                  // busy, or the log-in came too soon
                                  // ([IN-USE], [SYS/TEMP], [LOGIN-DELAY];
                                  // RFC 2449, RFC 3206)
  NMAIL_ERR_UNCONFIRMED = -15,    // SMTP: the message went out whole (the
                                  // final dot was sent) but the server's
                                  // answer never came: it may be delivered
  NMAIL_ERR_RECIPIENT_POLICY = -16,  // SMTP: refused permanently at RCPT for
                                  // a reason that may concern this recipient
                                  // alone (policy), without saying so
};

// What kind of fault the last failed call met, finer than its result: for
// telling the person what to do about it.
enum NMailCause {
  NMAIL_CAUSE_NONE = 0,
  NMAIL_CAUSE_HOST_NOT_FOUND = 1,   // the server's name is not known
  NMAIL_CAUSE_REFUSED = 2,          // nothing answers on that port
  NMAIL_CAUSE_UNREACHABLE = 3,      // no route to the server
  NMAIL_CAUSE_TIMEOUT = 4,          // the server did not answer in time
  NMAIL_CAUSE_CLOSED = 5,           // the server closed the connection
  NMAIL_CAUSE_CERTIFICATE = 6,      // its certificate is not trusted
  NMAIL_CAUSE_TLS = 7,              // TLS failed for another reason
  NMAIL_CAUSE_STLS_MISSING = 8,     // STLS/STARTTLS offered before, gone now
  NMAIL_CAUSE_LOGIN_REFUSED = 9,    // user name or password refused
  NMAIL_CAUSE_IN_USE = 10,          // POP3 [IN-USE]: another client holds it
  NMAIL_CAUSE_LOGIN_DELAY = 11,     // POP3 [LOGIN-DELAY]: logged in too soon
  NMAIL_CAUSE_SERVER_BUSY = 12,     // POP3 [SYS/TEMP], SMTP 4xx
  NMAIL_CAUSE_SERVER_FAULT = 13,    // POP3 [SYS/PERM]; a message it listed
                                    // and then would not give
  NMAIL_CAUSE_NO_APOP = 14,         // APOP asked for, not offered
  NMAIL_CAUSE_SENDER_REFUSED = 15,  // SMTP: our own address refused
  NMAIL_CAUSE_RELAY_REFUSED = 16,   // SMTP: relaying refused
  NMAIL_CAUSE_RECIPIENT_REFUSED = 17,  // SMTP: the recipient refused
  NMAIL_CAUSE_MESSAGE_REFUSED = 18, // SMTP: refused for another reason
  NMAIL_CAUSE_AUTH_REQUIRED = 19,   // SMTP: the server wants a log-in
  NMAIL_CAUSE_PROTOCOL = 20,        // the server answered nonsense
  NMAIL_CAUSE_LOCAL = 21,           // a fault on this machine (a file, memory)
  NMAIL_CAUSE_NOT_SET_UP = 22,      // no server or address given
};

// Makes the library ready (OpenSSL, GMime). Returns 0, or a negative value
// when it cannot be made ready. Nested calls are counted.
int NMailInitializeWinSock();

// Releases what initialisation prepared when the last nested call ends:
// open connections are closed and the kept log-in is forgotten. Harmless
// when nothing was initialised. Returns 0.
int NMailEndWinSock();

// Connects to a POP3 server (port 110) and reads its greeting. Returns the
// connection value (0 or more), or -1 (the cause tells why: the connection's
// fault, NMAIL_CAUSE_NOT_SET_UP for an empty host name, a greeting "-ERR"
// as its response code says or NMAIL_CAUSE_SERVER_BUSY without one,
// NMAIL_CAUSE_TLS when STLS is refused).
int NMailPop3Connect(const char* host);
int NMailPop3ConnectPortNo(const char* host, int port);

// Logs in (APOP when `apop` is not 0, else USER/PASS) and returns the number of
// messages, or NMAIL_ERR_TIMEOUT, NMAIL_ERR_AUTH, NMAIL_ERR_NO_APOP,
// NMAIL_ERR_TLS (no log-in command sent: STLS gone, cause
// NMAIL_CAUSE_STLS_MISSING), NMAIL_ERR_PROTOCOL (also for a message count
// beyond 1,000,000 or beyond what the server lists; cause
// NMAIL_CAUSE_PROTOCOL), NMAIL_ERR_BAD_HANDLE. A refusal's response code
// (RFC 2449, RFC 3206) decides between NMAIL_ERR_IN_USE, for now ([IN-USE],
// [LOGIN-DELAY], [SYS/TEMP]: causes NMAIL_CAUSE_IN_USE, _LOGIN_DELAY,
// _SERVER_BUSY), and NMAIL_ERR_AUTH, for good ([AUTH] or none:
// NMAIL_CAUSE_LOGIN_REFUSED; [SYS/PERM]: NMAIL_CAUSE_SERVER_FAULT). On
// success the user name and password are kept for SMTP authentication
// until NMailEndWinSock.
int NMailPop3Authenticate(int handle, const char* user, const char* password,
                          int apop);

// The seconds the POP3 server wants between two log-ins (its LOGIN-DELAY
// capability, RFC 2449 §6.8; after a log-in the user's own when the server
// tells it then), at most a day; 0 when it announced none or there is no
// such connection. Also after a failed log-in, while the connection is
// open: a refusal with cause NMAIL_CAUSE_LOGIN_DELAY passes when this much
// time has passed since the last log-in. Changes no reason or cause.
int NMailPop3GetLoginDelay(int handle);

// Ends the connection. Returns 1; harmless for -1 or a closed connection
// (returns NMAIL_ERR_BAD_HANDLE then).
int NMailPop3Close(int handle);

// Fetches message `number` (from 1) and returns the byte length of the body
// text that NMailPop3GetMail will write (without its terminating zero), or
// a negative value. Fetching in ascending order is fastest.
int NMailPop3GetMailSize(int handle, int number);

// Writes the texts of message `number` (each at most 8191 bytes and a zero,
// cut at a character boundary) into areas of 8192 bytes. A Courier
// server's stand-in for a message it would not show without UTF8 is read
// as the message inside it:
//   subject   the Subject, decoded;
//   identity  the server's unique-id, else the Message-ID, else the Date;
//   from      the From address, bare, or empty when there is none (or
//             CP932 cannot hold it, or the From field does not parse
//             whole: "taro@example.jp, (x"); the docomo and au forms with
//             dots that RFC 5322 forbids ("taro..yamada.@docomo.ne.jp")
//             are taken and given bare, as the carriers show them;
//   header    "Name: value" lines (CR LF): first "Message-ID: <…>" (empty
//             value when there is none or it is longer than 998 bytes);
//             then, only when the message was made by a machine, a list
//             or a bulk sender, "Automatic: WHY" (WHY a short line naming
//             the mark, e.g. "list: List-Id <jp.lists.example.jp>").
//             The library decides this on all header fields of the
//             message, whatever their number, length or order, and on its
//             own MIME parts (mail/loop_protection.h), so the verdict never
//             depends on what fits in the area; a message with more parts
//             than the library reads is taken as made by a machine;
// and the body text (CR LF line ends, no zero bytes, trailing blanks
// removed) into `body`, an area of `body_size` bytes: at most
// body_size - 1 bytes of the text (cut at a character boundary) and a zero.
// A `body_size` of 0 means an area of NMailPop3GetMailSize's value plus one
// bytes, and is allowed only right after a successful NMailPop3GetMailSize
// for this message; otherwise the call fails with NMAIL_ERR_NO_MESSAGE and
// writes nothing. `body` may be null: then a message not fetched yet (its
// size query failed) is not fetched again; only its unique-id, when the
// server listed one, goes into `identity`, the result is
// NMAIL_ERR_NO_MESSAGE and the reason of the failed query stays. The last
// argument must be 0. Returns 0, or a negative value.
int NMailPop3GetMail(int handle, int number, char* subject, char* identity,
                     char* from, char* header, char* body, int body_size,
                     int zero9);

// The server's unique-id of message `number` (from 1), as the server
// listed it at log-in (UIDL, RFC 1939 §7): at most `size` - 1 bytes and a
// zero into `uid`. Returns its length, or NMAIL_ERR_NO_MESSAGE when the
// server gave no list that tells every message apart (no UIDL, a message
// missing from it or listed twice, two messages with one unique-id: then
// no message has a usable unique-id), when there is no such message or
// when `uid` is too small; NMAIL_ERR_BAD_HANDLE. Costs no exchange with the
// server.
int NMailPop3GetUniqueId(int handle, int number, char* uid, int size);

// Tells the library which messages will be asked for next, in this order:
// `numbers[i]` whole (NMailPop3GetMailSize, NMailPop3GetMail) when
// `whole[i]` is not 0, else its header alone (NMailPop3GetMailHeader). The
// library then sends the requests ahead of time when the server allows it
// (RFC 2449 PIPELINING) and asks for no message that is not planned. A
// request out of this order still works, at a round trip of its own. A
// plan replaces the one before; without one, messages are asked for whole
// in ascending order. Returns 0, or NMAIL_ERR_BAD_HANDLE.
int NMailPop3PlanFetches(int handle, const int* numbers, const int* whole, int count);

// Fetches the header of message `number` alone (TOP n 0) and writes the
// same four texts as NMailPop3GetMail, as far as a header can tell them:
// the subject, the identity, the sender, and "Message-ID: …" with
// "Automatic: …" judged on all header fields. Returns 0; 1 when the
// message's body may hold what changes the texts or the verdict (MIME
// parts such as a delivery report, an attached message, a server's
// stand-in for another message), so that only NMailPop3GetMail can tell
// for sure; or NMAIL_ERR_NO_MESSAGE (the unique-id, when the server listed
// one, still goes into `identity`), NMAIL_ERR_BAD_HANDLE. A message fetched
// so is fetched again by NMailPop3GetMailSize.
int NMailPop3GetMailHeader(int handle, int number, char* subject, char* identity,
                           char* from, char* header);

// Sends one message from `from` to `to` with `subject` and `body` through
// the SMTP server (port 25). An address whose local part RFC 5321 allows
// only quoted (a carrier's "taro..yamada.@docomo.ne.jp") is sent quoted in
// the envelope and the header. An internationalised address (CP932 beyond
// ASCII, RFC 6531) goes in UTF-8, in the envelope and the header, to a
// server that offers SMTPUTF8; a domain beyond ASCII alone goes in IDNA's
// ASCII form to any server. The session of the last send to the same
// server is used again; when it turns out to be dead before the server took
// anything of the message, the message goes once through a fresh one. The
// zero arguments must be 0. Returns 1 when the server accepted the message,
// else a negative NMailResult (NMailGetLastErrorCause tells the kind):
//   NMAIL_ERR_RECIPIENT         the recipient's mailbox itself was refused
//                               (smtp_reply.h), or the recipient needs
//                               SMTPUTF8 and the server lacks it (it is
//                               then not asked);
//   NMAIL_ERR_RECIPIENT_POLICY  refused for good at RCPT by a policy that
//                               does not say whom it concerns: whether it
//                               concerns this recipient alone shows when
//                               the same server takes another;
//   NMAIL_ERR_REJECTED          relaying, our sender (also one that needs
//                               SMTPUTF8 the server lacks) or the message
//                               refused;
//   NMAIL_ERR_UNCONFIRMED       the message went out whole with its final
//                               dot, but the server's answer never came (a
//                               time-out, a broken connection): it may have
//                               been delivered, and was not sent again;
//   NMAIL_ERR_AUTH              after a refused or withheld log-in, every
//                               refusal;
//   NMAIL_ERR_TEMPORARY, NMAIL_ERR_CONNECT, NMAIL_ERR_TIMEOUT,
//   NMAIL_ERR_PROTOCOL, NMAIL_ERR_TLS, NMAIL_ERR_BAD_ADDRESS as named.
int NMailSmtpSendMail(const char* server, const char* to, int zero3, int zero4,
                      const char* from, const char* subject, const char* body,
                      int zero8, int zero9, int zero10);
int NMailSmtpSendMailPortNo(const char* server, const char* to, int zero3,
                            int zero4, const char* from, const char* subject,
                            const char* body, int zero8, int zero9, int zero10,
                            int port);

// As NMailSmtpSendMailPortNo, for a reply to the message whose Message-ID
// is `in_reply_to` ("<…>", as the fourth text of NMailPop3GetMail gives
// it): the reply refers to that message in In-Reply-To and References (RFC
// 3834 §3.1.5), so that mail programs thread it and other responders know
// it for a reply. A null, empty or unusable Message-ID sends the reply
// without them.
int NMailSmtpSendReplyPortNo(const char* server, const char* to, int zero3,
                             int zero4, const char* from, const char* subject,
                             const char* body, int zero8, int zero9, int zero10,
                             int port, const char* in_reply_to);

// What NMailSmtpCheckPortNo found, as bits of its `steps`.
enum NMailSmtpStep {
  NMAIL_SMTP_GREETED = 1,         // connected, greeted, EHLO (or HELO) answered
  NMAIL_SMTP_TLS = 2,             // the session runs over TLS
  NMAIL_SMTP_STARTTLS = 4,        // ... started with STARTTLS (else at once)
  NMAIL_SMTP_AUTH_OFFERED = 8,    // the server offers AUTH
  NMAIL_SMTP_AUTHENTICATED = 16,  // it took the kept log-in
  NMAIL_SMTP_AUTH_HELD_BACK = 32, // AUTH offered on a plain channel: the
                                  // password was not sent
  NMAIL_SMTP_NO_LOGIN = 64,       // AUTH offered, but no POP3 log-in is
                                  // kept to authenticate with
};

// Checks the way to the SMTP server `server`:`port` as a send takes it,
// without sending: connects, reads the greeting, says EHLO, starts TLS
// (at once on 465, else with STARTTLS when offered), authenticates with
// the log-in kept from NMailPop3Authenticate when the server offers AUTH,
// and says QUIT. Always a new session; a session kept for sends is closed
// first. `steps` (may be null) receives the NMailSmtpStep bits of what
// was done, also on failure. Returns 1, or a negative NMailResult
// (NMAIL_ERR_AUTH for a refused log-in) with its reason and cause kept as
// for any failed call.
int NMailSmtpCheckPortNo(const char* server, int port, int* steps);

// Why the last call of the library that failed did so, for the person using
// the program: CP932 text in Japanese naming the server and port and why
// (refused, no answer in time, name not found, the certificate check's
// error, STLS missing), or the server's own reply (a refused log-in, a
// refused recipient or sender, an absurd answer). Copies at most
// `size` - 1 bytes and a terminating zero into `text` and returns the
// length copied; 0 (and an empty text) when no reason is known. A call that
// succeeds clears the reason; this one changes nothing.
int NMailGetLastErrorText(char* text, int size);

// The NMailCause of the last call of the library that failed; a call that
// succeeds sets NMAIL_CAUSE_NONE.
int NMailGetLastErrorCause(void);

// With `on` not 0, makes the POP3 calls in progress (on any thread) and to
// come give up within a tenth of a second instead of waiting for a silent
// server, each failing as it does when the connection breaks; with 0, lets
// them wait again. A program that stops in the middle of a fetch calls it,
// so that its stop does not wait for the network's time-out. The SMTP calls
// are never cut short: a reply in flight is finished.
void NMailPop3Interrupt(int on);
