#include "what_to_do.h"

#include "i18n.h"
#include "nmail.h"

namespace mirte {

std::string WhatToDo(int cause, int result) {
  switch (cause) {
    case NMAIL_CAUSE_HOST_NOT_FOUND:
      return _("check the server's name (mirte-cli config set pop3-server / smtp-server)");
    case NMAIL_CAUSE_REFUSED:
      return _("check the port (mirte-cli config set pop3-port / smtp-port) and that the "
               "server runs");
    case NMAIL_CAUSE_UNREACHABLE:
      return _("check this machine's network connection and the server's name");
    case NMAIL_CAUSE_TIMEOUT:
      return _("check the server's name and port and any firewall on the way, or try again "
               "later");
    case NMAIL_CAUSE_CLOSED:
      return _("check the port (995 and 465 start with TLS, 110, 587 and 25 do not), or try "
               "again later");
    case NMAIL_CAUSE_CERTIFICATE:
      return _("the server's certificate is not trusted: check that the server's name is the "
               "one in its certificate; for a private certificate authority, add it to the "
               "system (update-ca-certificates) or name its file in SSL_CERT_FILE");
    case NMAIL_CAUSE_TLS:
      return _("check the port (995 and 465 start with TLS, the others with STLS or "
               "STARTTLS)");
    case NMAIL_CAUSE_STLS_MISSING:
      return _("the server offered encryption (STLS) before and does not now, so the password "
               "was not sent; ask the server's administrator");
    case NMAIL_CAUSE_LOGIN_REFUSED:
      return _("check the user name and the password (mirte-cli config set user, mirte-cli "
               "config set password); with APOP on, also try it off (mirte-cli config set apop "
               "off)");
    case NMAIL_CAUSE_IN_USE:
      return _("another mail program holds the mailbox: let it finish or close it, then try "
               "again");
    case NMAIL_CAUSE_LOGIN_DELAY:
      return _("the server allows log-ins only so often: try again later");
    case NMAIL_CAUSE_SERVER_BUSY:
      return _("the server is busy for now: try again later");
    case NMAIL_CAUSE_SERVER_FAULT:
      return _("the server reports a fault of its own: ask its administrator");
    case NMAIL_CAUSE_NO_APOP:
      return _("the server does not offer APOP: turn it off (mirte-cli config set apop off)");
    case NMAIL_CAUSE_SENDER_REFUSED:
      return _("the SMTP server refuses your address as sender: check it (mirte-cli config set "
               "address)");
    case NMAIL_CAUSE_RELAY_REFUSED:
    case NMAIL_CAUSE_AUTH_REQUIRED:
      return _("the SMTP server wants a log-in: use the SMTP server of your mailbox's provider "
               "and its submission port");
    case NMAIL_CAUSE_PROTOCOL:
      return _("the server answered something unexpected: check that the port is the one of "
               "this kind of server");
    case NMAIL_CAUSE_NOT_SET_UP:
      return _("complete the settings (mirte-cli setup)");
    default:
      break;
  }
  switch (result) {
    case NMAIL_ERR_CONNECT:
      return _("check the server's name and port (mirte-cli config show) and that the server "
               "runs");
    case NMAIL_ERR_AUTH:
      return WhatToDo(NMAIL_CAUSE_LOGIN_REFUSED, 0);
    default:
      return {};
  }
}

}  // namespace mirte
