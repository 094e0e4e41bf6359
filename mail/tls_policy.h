// When the library insists on TLS.
//  - Implicit TLS ports: 995 (POP3S) and 465 (SMTPS) start with TLS at once
//    instead of upgrading with STLS or STARTTLS. Test servers that cannot
//    listen on those ports add their own.
//  - Passwords never cross the network in clear: SMTP AUTH needs TLS unless
//    the server is on this machine, and a POP3 server that once offered STLS
//    must offer it again before USER/PASS or APOP is sent (a missing STLS
//    means someone in the path removed it; APOP's digest can be guessed
//    back offline, and the mail would pass through them too).
//  - The POP3 servers that offered STLS are remembered in the file
//    "TlsSeen.dat" in the working folder (created 0600): one line per
//    server, "host port" with the host in lower case, CR LF line ends.
#pragma once

#include <string>

namespace mirte::mail {

bool IsImplicitTlsPort(int port);
void AddImplicitTlsPort(int port);

// Whether a plain connection to this machine counts as protected (true
// unless a test turns it off to play a remote server on loopback).
bool LoopbackIsProtected();
void SetLoopbackIsProtected(bool protected_loopback);

// Whether the POP3 server `host`:`port` has offered STLS before.
bool StlsSeenBefore(const std::string& host, int port);
// Remembers that it did. False when the file could not be written.
bool RememberStlsSeen(const std::string& host, int port);

}  // namespace mirte::mail
