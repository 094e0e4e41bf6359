#!/usr/bin/python3
"""Runs the program and Pigeonhole's Sieve vacation on every message of the
corpus (tests/corpus/decisions.tsv) and prints both against the table.

  compare_decisions.py [BUILD-DIR] [--only PATTERN] [--verbose]

The program: each message alone in a mailbox of the test Dovecot, one
`mirte-cli check` with our own address hanako@corpus.example.jp, and the
replies the capture server got. Vacation: `sieve-test -e` with a script of
one vacation action, the envelope sender taken from the message's first
Return-Path (its From when it has none), and our own address as recipient,
once as it checks by default (RFC 5230 s4.5: our address must be in To/Cc)
and once without that check (sieve_vacation_dont_check_recipient), which is
how the program decides. Needs the packages of scripts/setup.sh and
dovecot-sieve (installed when missing and running as root).
"""
import collections
import email.utils
import fnmatch
import os
import re
import shutil
import subprocess
import sys
import tempfile

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(TOP, "tests", "corpus")
OWN = "hanako@corpus.example.jp"
MACHINE = {"bounce", "report", "auto-reply", "list", "bulk", "system", "own",
           "unsafe", "unreachable"}


def args():
    build, only, verbose = os.path.join(TOP, "build"), None, False
    rest = sys.argv[1:]
    while rest:
        a = rest.pop(0)
        if a == "--only":
            only = rest.pop(0)
        elif a == "--verbose":
            verbose = True
        else:
            build = a
    return os.path.abspath(build), only, verbose


def ensure_sieve():
    if shutil.which("sieve-test"):
        return
    if os.geteuid() != 0:
        raise SystemExit("sieve-test is missing: apt-get install dovecot-sieve")
    print("installing dovecot-sieve")
    subprocess.run(["apt-get", "install", "-y", "-qq", "dovecot-sieve"], check=True,
                   env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"),
                   stdout=subprocess.DEVNULL)


def table():
    rows = []
    with open(os.path.join(CORPUS, "decisions.tsv"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            file, cls, expected, reply_to, subject, why = line.rstrip("\n").split("\t")
            rows.append(dict(file=file, cls=cls, expected=expected, reply_to=reply_to, why=why))
    return rows


def envelope_sender(raw):
    head = raw.replace(b"\r\n", b"\n").split(b"\n\n", 1)[0]
    m = re.search(rb"^return-path:[ \t]*(.*)$", head, re.I | re.M)
    if m and m.group(1).strip():
        value = m.group(1).strip().decode("latin-1")
        return value[1:-1] if value.startswith("<") and value.endswith(">") else value
    m = re.search(rb"^from[ \t]*:[ \t]*(.*(?:\n[ \t].*)*)$", head, re.I | re.M)
    value = m.group(1).decode("latin-1").replace("\n", "") if m else ""
    return email.utils.parseaddr(value)[1]


class Vacation:
    def __init__(self, work, uid, gid):
        self.dir = os.path.join(work, "sieve")
        os.makedirs(os.path.join(self.dir, "mail"), exist_ok=True)
        with open(os.path.join(self.dir, "vacation.sieve"), "w") as f:
            f.write('require "vacation";\nvacation :days 1 "Thank you for your message.";\ndiscard;\n')
        for check in (True, False):
            with open(self.conf(check), "w") as f:
                f.write(f"mail_uid = {uid}\nmail_gid = {gid}\nfirst_valid_uid = 1\n"
                        f"first_valid_gid = 0\nmail_location = maildir:{self.dir}/mail\n"
                        f"plugin {{\n  sieve_vacation_dont_check_recipient = "
                        f"{'no' if check else 'yes'}\n}}\n")
        for top, dirs, files in os.walk(self.dir):
            os.chown(top, uid, gid)
            for name in files:
                os.chown(os.path.join(top, name), uid, gid)

    def conf(self, check):
        return os.path.join(self.dir, "check.conf" if check else "nocheck.conf")

    def decide(self, path, sender, check):
        """("answer", recipient) or ("none", the reason vacation gives)."""
        copy = os.path.join(self.dir, "message.eml")
        shutil.copyfile(path, copy)
        os.chmod(copy, 0o644)
        out = subprocess.run(
            ["sieve-test", "-c", self.conf(check), "-e", "-f", sender or "<>", "-a", OWN,
             "-r", OWN, os.path.join(self.dir, "vacation.sieve"), copy],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT).stdout.decode("utf-8", "replace")
        m = re.search(r"sent vacation response to <([^>]*)>", out)
        if m:
            return "answer", m.group(1)
        for pattern in (r"vacation action: ([^\n]*)", r"(discard[^\n]*vacation[^\n]*)",
                        r"(not sending vacation[^\n]*)", r"(Error: [^\n]*)"):
            m = re.search(pattern, out)
            if m:
                return "none", m.group(1).strip()
        return "none", out.strip().splitlines()[-1] if out.strip() else "?"


class Program:
    def __init__(self, build, work, env):
        self.build, self.env = build, env
        self.user = f"t-corpus-{os.getpid()}"
        self.cwd = os.path.join(work, "cwd")
        self.maildir = os.path.join(env["MAIL_DIR"], self.user, "Maildir")
        self.captured = os.path.join(env["DIR"], "captured", OWN)
        for sub in ("new", "cur", "tmp"):
            os.makedirs(os.path.join(self.maildir, sub), exist_ok=True)
        if os.geteuid() == 0:
            for p in (os.path.dirname(self.maildir), self.maildir):
                os.chown(p, int(env["MAIL_UID"]), int(env["MAIL_GID"]))
            for sub in ("new", "cur", "tmp"):
                os.chown(os.path.join(self.maildir, sub), int(env["MAIL_UID"]), int(env["MAIL_GID"]))

    def decide(self, path):
        """("answer", [recipients], [reply texts]) or ("none", [], [])."""
        for sub in ("new", "cur"):
            for name in os.listdir(os.path.join(self.maildir, sub)):
                os.remove(os.path.join(self.maildir, sub, name))
        shutil.rmtree(self.captured, ignore_errors=True)
        shutil.rmtree(self.cwd, ignore_errors=True)
        os.makedirs(self.cwd)
        target = os.path.join(self.maildir, "new", "1.M1P1.corpus")
        shutil.copyfile(path, target)
        if os.geteuid() == 0:
            os.chown(target, int(self.env["MAIL_UID"]), int(self.env["MAIL_GID"]))
        subprocess.run([os.path.join(self.build, "bench", "write_settings"),
                        os.path.join(self.cwd, "MyData.dat"), "127.0.0.1", self.env["POP3_PORT"],
                        self.user, self.env["POP3_PASSWORD"], "127.0.0.1", self.env["SMTP_PORT"], OWN],
                       check=True, stdout=subprocess.DEVNULL)
        result = subprocess.run([os.path.join(self.build, "cli", "mirte-cli"), "--dir", self.cwd,
                                 "check", "--answer-existing"], cwd=self.cwd,
                                env=dict(os.environ, SSL_CERT_FILE=self.env["CA_FILE"]),
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if result.returncode != 0:
            return "failed", [result.stdout.decode("utf-8", "replace").strip()], []
        rcpts, texts = [], []
        if os.path.isdir(self.captured):
            for name in sorted(os.listdir(self.captured)):
                text = open(os.path.join(self.captured, name), "rb").read()
                envelope, _, content = text.partition(b"\n\n")
                for line in envelope.decode("utf-8", "replace").splitlines():
                    if line.startswith("RCPT TO:"):
                        rcpts.append(line[8:].split(" ")[0])
                texts.append(content)
        return ("answer" if rcpts else "none"), rcpts, texts


def same_address(a, b):
    return a.lower() == b.lower()


def main():
    build, only, verbose = args()
    ensure_sieve()
    work = tempfile.mkdtemp(prefix="mirte-decisions-")
    os.chmod(work, 0o755)
    servers = os.path.join(work, "servers")
    try:
        subprocess.run(["/usr/bin/python3", os.path.join(TOP, "scripts", "test_servers.py"), "start",
                        servers], check=True, stdout=subprocess.DEVNULL)
        env = dict(line.rstrip("\n").split("=", 1) for line in open(os.path.join(servers, "servers.env")))
        program = Program(build, work, env)
        vacation = Vacation(work, int(env["MAIL_UID"]), int(env["MAIL_GID"]))
        run(table(), program, vacation, only, verbose)
    finally:
        subprocess.run(["/usr/bin/python3", os.path.join(TOP, "scripts", "test_servers.py"), "stop",
                        servers], stdout=subprocess.DEVNULL)
        shutil.rmtree(work, ignore_errors=True)


def verdict(row, decision, recipients):
    """ok, wrong-silent, wrong-answered, other-address."""
    if row["expected"] == "none":
        return "ok" if decision != "answer" else "answered"
    if decision != "answer":
        return "silent"
    if row["reply_to"] in ("*",) or all(same_address(r, row["reply_to"]) for r in recipients):
        return "ok"
    return "elsewhere"


def run(rows, program, vacation, only, verbose):
    counts = collections.defaultdict(collections.Counter)
    notes = []
    for row in rows:
        if only and not fnmatch.fnmatch(row["file"], only):
            continue
        path = os.path.join(CORPUS, row["file"])
        sender = envelope_sender(open(path, "rb").read())
        p_decision, p_rcpts, p_texts = program.decide(path)
        p = "failed" if p_decision == "failed" else verdict(row, p_decision, p_rcpts)
        c = counts[row["cls"]]
        c["n"] += 1
        c["p_" + p] += 1
        if p_decision == "answer":
            c["p_answers"] += 1
            c["p_in_reply_to"] += int(b"\nIn-Reply-To:" in p_texts[0].replace(b"\r\n", b"\n"))
        if row["cls"] == "courier":
            # Sieve runs at delivery and sees the message itself, never a
            # POP3 server's stand-in for it.
            v, v_decision, v_detail = "n/a", "-", "not comparable"
        else:
            v_decision, v_detail = vacation.decide(path, sender, check=False)
            v = verdict(row, v_decision, [v_detail] if v_decision == "answer" else [])
            v45_decision, _ = vacation.decide(path, sender, check=True)
            c["v45_" + ("ok" if (v45_decision == "answer") == (row["expected"] == "answer") else "wrong")] += 1
        c["v_" + v] += 1
        if p != "ok" or v not in ("ok", "n/a") or verbose:
            notes.append((row, p, p_decision, p_rcpts, v, v_decision, v_detail))
    total = print_table(counts)
    print()
    n = total["n"]
    print(f"program:  {total['p_ok']} of {n} messages as the table says; "
          f"{total['p_in_reply_to']} of its {total['p_answers']} answers carry In-Reply-To; "
          f"{total['p_failed']} runs failed (counted as silent above)")
    print(f"vacation: {total['v_ok']} of {n - total['v_n/a']} as the table says without the s4.5 "
          f"check, {total['v45_ok']} with it (Courier's stand-ins left out)")
    print()
    print("Messages on which the program or vacation (without the s4.5 check) is not as the table says:")
    for row, p, p_decision, p_rcpts, v, v_decision, v_detail in notes:
        print(f"  {row['file']} [{row['cls']}, expected {row['expected']} {row['reply_to']}]")
        print(f"      program:  {p:9} {p_decision} {' '.join(p_rcpts)}")
        print(f"      vacation: {v:9} {v_decision} {v_detail}")


def print_table(counts):
    """Per class: how many messages the program and vacation decided as the
    table says, answered though they must not, left silent though they
    should answer, or answered at another address than From."""
    line = "%-12s %4s %-7s | %10s %8s %6s %9s | %11s %8s %6s %9s | %15s"
    print(line % ("class", "n", "table", "program ok", "answered", "silent", "elsewhere",
                  "vacation ok", "answered", "silent", "elsewhere", "with s4.5 ok"))
    total = collections.Counter()
    for cls in sorted(counts, key=lambda c: (c not in MACHINE, c)):
        c = counts[cls]
        total.update(c)
        print_row(line, cls, "none" if cls in MACHINE else "mixed" if cls == "courier" else "answer", c)
    print_row(line, "all", "", total)
    return total


def print_row(line, name, table, c):
    vacation = [c["v_ok"], c["v_answered"], c["v_silent"], c["v_elsewhere"], c["v45_ok"]]
    if c["v_n/a"] == c["n"]:
        vacation = ["-"] * 5
    print(line % (name, c["n"], table, c["p_ok"], c["p_answered"], c["p_silent"] + c["p_failed"],
                  c["p_elsewhere"], *vacation))


if __name__ == "__main__":
    main()
