#!/usr/bin/python3
"""An SMTP server for the tests that keeps every message it accepts.

  smtp_capture_server.py DIR SMTP_PORT SMTPS_PORT SUBMISSION_PORT CRAM_PORT

Listens on 127.0.0.1 only:
  SMTP_PORT        plain, offers STARTTLS, DSN and SMTPUTF8, no
                   authentication;
  SMTPS_PORT       TLS from the start, no SMTPUTF8;
  SUBMISSION_PORT  STARTTLS, then AUTH PLAIN or LOGIN required (the test
                   users of DIR/users and their password);
  CRAM_PORT        STARTTLS, then AUTH CRAM-MD5 required, the only
                   mechanism offered.
Each accepted message goes to DIR/captured/SENDER/NNNNNN.eml, SENDER being
the envelope sender in lower case (so that tests running side by side, each
with a sender of its own, never see each other's mail): envelope lines
("MAIL FROM:", "RCPT TO:" with parameters and the recipient as the client
wrote it, "AUTH:", "TLS: yes", "SMTPUTF8: yes"), a blank
line, then the content as received. Recipients named reject-* are refused
with 550, tempfail-* with 451, relaydenied-* as relaying, accessdenied-*
and invalid-* by a policy of the recipient's (Postfix's and OpenSMTPD's
words). Any user named t-* logs in with the common
password too.
"""
import asyncio
import hmac
import itertools
import os
import signal
import ssl
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import MISSING, SMTP, AuthResult, LoginPassword

DIR = sys.argv[1]
CAPTURED = os.path.join(DIR, "captured")
COUNTER = itertools.count(1)
LOCK = threading.Lock()


def users():
    with open(os.path.join(DIR, "users")) as f:
        for line in f:
            name, rest = line.split(":", 1)
            yield name, rest.split(":", 1)[0].replace("{PLAIN}", "")


PASSWORDS = dict(users())


def password_of(login):
    """The password of a test user; None for a stranger."""
    expected = PASSWORDS.get(login)
    if expected is None and login.startswith("t-"):
        expected = next(iter(PASSWORDS.values()))
    return expected


class DsnSMTP(SMTP):
    """Offers DSN and keeps the NOTIFY parameter of RCPT for the capture,
    and the recipient as the client wrote it (aiosmtpd unquotes local parts
    such as "taro..yamada."@docomo.ne.jp)."""

    async def smtp_RCPT(self, arg):
        start = (arg or "").find("<")
        end = (arg or "").find(">", start + 1) if start >= 0 else -1
        self.session.raw_rcpt = arg[start + 1:end] if end > start else None
        notify = None
        if arg:
            words = arg.split()
            keep = [w for w in words if not w.upper().startswith("NOTIFY=")]
            if len(keep) != len(words):
                notify = [w for w in words if w.upper().startswith("NOTIFY=")][0]
                arg = " ".join(keep)
        self.session.pending_notify = notify
        return await super().smtp_RCPT(arg)


class CramSMTP(DsnSMTP):
    """Adds AUTH CRAM-MD5 (RFC 2195)."""

    async def auth_CRAM__MD5(self, _, args):
        challenge = "<%d.%d@127.0.0.1>" % (os.getpid(), next(COUNTER))
        response = await self.challenge_auth(challenge)
        if response is MISSING:
            return AuthResult(success=False, handled=True)
        login, _, digest = response.partition(b" ")
        expected = password_of(login.decode(errors="replace"))
        if expected is not None and hmac.compare_digest(
                digest, hmac.new(expected.encode(), challenge.encode(), "md5")
                .hexdigest().encode()):
            return AuthResult(success=True, auth_data=LoginPassword(login, b""))
        return AuthResult(success=False, handled=False)


class Capture:
    def __init__(self, dsn):
        self.dsn = dsn

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        if self.dsn:
            responses.insert(-1, "250-DSN")
        return responses

    async def handle_RCPT(self, server, session, envelope, address, options):
        local = address.split("@")[0].lower()
        if local.startswith("reject-"):
            return "550 5.1.1 no such user here"
        if local.startswith("tempfail-"):
            return "451 4.3.0 try again later"
        if local.startswith("relaydenied-"):
            return "554 5.7.1 Relay access denied"
        # Policy refusals of one recipient, as Postfix and OpenSMTPD word them.
        if local.startswith("accessdenied-"):
            return f"550 5.7.1 <{address}>: Access denied"
        if local.startswith("invalid-"):
            return "550 Invalid recipient"
        notify = getattr(session, "pending_notify", None)
        written = getattr(session, "raw_rcpt", None) or address
        envelope.rcpt_tos.append(written + (" " + notify if notify else ""))
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        lines = ["MAIL FROM:" + (envelope.mail_from or "")]
        lines += ["RCPT TO:" + r for r in envelope.rcpt_tos]
        if session.authenticated:
            login = session.auth_data.login
            lines.append("AUTH:" + (login.decode() if isinstance(login, bytes) else str(login)))
        # Implicit TLS does not show in session.ssl: ask the transport.
        if (session.ssl is not None
                or server.transport.get_extra_info("ssl_object") is not None):
            lines.append("TLS: yes")
        if envelope.smtp_utf8:
            lines.append("SMTPUTF8: yes")
        data = "\n".join(lines).encode() + b"\n\n" + envelope.original_content
        with LOCK:
            name = "%06d.eml" % next(COUNTER)
        folder = os.path.join(CAPTURED, sender_folder(envelope.mail_from))
        os.makedirs(folder, exist_ok=True)
        tmp = os.path.join(folder, name + ".tmp")
        with open(tmp, "wb") as f:
            f.write(data)
        os.rename(tmp, os.path.join(folder, name))
        return "250 2.0.0 queued as " + name


def sender_folder(mail_from):
    name = (mail_from or "").lower()
    name = "".join(c if (c.isascii() and c.isalnum()) or c in "@.-_+" else "_"
                   for c in name)
    return name.lstrip(".") or "_"


def authenticator(server, session, envelope, mechanism, auth_data):
    if isinstance(auth_data, LoginPassword):
        expected = password_of(auth_data.login.decode())
        if expected is not None and expected == auth_data.password.decode():
            return AuthResult(success=True, auth_data=auth_data)
    return AuthResult(success=False, handled=False)


def tls_context():
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(os.path.join(DIR, "server.crt"), os.path.join(DIR, "server.key"))
    return ctx


class DsnController(Controller):
    def factory(self):
        return DsnSMTP(self.handler, **self.SMTP_kwargs)


class CramController(Controller):
    def factory(self):
        return CramSMTP(self.handler, **self.SMTP_kwargs)


def main():
    os.makedirs(CAPTURED, exist_ok=True)
    smtp_port, smtps_port, submission_port, cram_port = map(int, sys.argv[2:6])
    common = dict(hostname="127.0.0.1", ready_timeout=10)
    controllers = [
        DsnController(Capture(dsn=True), port=smtp_port, tls_context=tls_context(),
                      enable_SMTPUTF8=True, **common),
        DsnController(Capture(dsn=False), port=smtps_port, ssl_context=tls_context(),
                      enable_SMTPUTF8=False, **common),
        DsnController(Capture(dsn=False), port=submission_port, tls_context=tls_context(),
                      authenticator=authenticator, auth_required=True,
                      auth_require_tls=True, **common),
        CramController(Capture(dsn=False), port=cram_port, tls_context=tls_context(),
                       authenticator=authenticator, auth_required=True,
                       auth_require_tls=True, auth_exclude_mechanism=["PLAIN", "LOGIN"],
                       **common),
    ]
    for c in controllers:
        c.start()
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *a: stop.set())
    signal.signal(signal.SIGINT, lambda *a: stop.set())
    with open(os.path.join(DIR, "smtp.pid"), "w") as f:
        f.write(str(os.getpid()))
    stop.wait()
    for c in controllers:
        c.stop()


if __name__ == "__main__":
    main()
