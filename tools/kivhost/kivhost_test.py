#!/usr/bin/env python3
"""kivhost as a person runs it, each case in a temporary prefix of its own:
--help, --version and usage errors with their exit statuses; a component that
is not registered and a missing file service, each one plain line and exit
status 3; a prefix the platform refuses named as such, a registry file read
only in part named line by line; --lib and --out failures with the system's reason, --out before
anything starts; the download module's message boxes shown converted and
folded; Ctrl-C and SIGTERM during a stalled download stop within the bound and
exit 0 (4 with --once: no list); the progress bar on a pseudo-terminal, gone
after the last line, and plain percentage lines through a pipe; the list files
asked for and why, the next refresh, and the hint after repeated 404s; the
counts per rule after a list, equal to kivlist explain --counts.

usage: kivhost_test.py KIVHOST LIBRARY VORL REGISTER_SIBLINGS SAMPLES KIVLIST
"""
import os
import pty
import select
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

# Ctrl-C or SIGTERM to exit: Stop ends the monitor (at most 2 s) and asks the
# running download to end at its next 300 ms heartbeat.
STOP_BOUND = 10.0 if os.environ.get("KIV_SANITIZED") else 5.0

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, flush=True)


class StallingServer:
    """Answers every request with headers and half a body, then holds the
    connection open until told to stop."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.sock.settimeout(0.2)
        self.port = self.sock.getsockname()[1]
        self.stalling = threading.Event()
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.loop, daemon=True)
        self.thread.start()

    def loop(self):
        conns = []
        while not self.done.is_set():
            try:
                c, _ = self.sock.accept()
            except socket.timeout:
                continue
            c.settimeout(2)
            try:
                c.recv(65536)
                c.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n"
                          b"Connection: close\r\n\r\n" + b"\x1f\x8b" + b"x" * 1000)
            except OSError:
                pass
            conns.append(c)
            self.stalling.set()
        for c in conns:
            c.close()

    def close(self):
        self.done.set()
        self.thread.join()
        self.sock.close()


class Env:
    def __init__(self, args, tmp, name):
        self.kivhost, self.lib, self.vorl, self.register, self.samples = args
        self.prefix = os.path.join(tmp, name)
        os.mkdir(self.prefix)
        with open(os.path.join(self.prefix, "system.ini"), "w") as f:
            f.write("[system]\nacp=936\n")
        os.makedirs(os.path.join(self.prefix, "windows"))
        with open(os.path.join(self.prefix, "windows", "kivnetwork.ini"), "w") as f:
            f.write("[stat]\ntotalusedsec=100000\n[vstat]\ntotalusedsec=100000\n")
        self.env = dict(os.environ, KIV_PREFIX=self.prefix)

    def run(self, *args, timeout=60):
        p = subprocess.run([self.kivhost] + list(args), env=self.env, capture_output=True,
                           timeout=timeout)
        return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")

    def register_component(self):
        rc, out, err = self.run("--register", "--lib", self.lib)
        check(rc == 0 and "registered" in out, "--register: %d %r %r" % (rc, out, err))

    def register_siblings(self, source):
        zmod = os.path.join(os.path.dirname(self.vorl), "libzmod.so")
        p = subprocess.run([self.register, "--vorl", self.vorl, "--zmod", zmod,
                            "--source", source], env=self.env, capture_output=True, timeout=60)
        check(p.returncode == 0, "kiv_register_siblings: %r" % p.stderr)


def usage_cases(e):
    rc, out, err = e.run("--help")
    check(rc == 0 and "--once" in out and "Exit status" in out and "--p2p" in out,
          "--help: %d %r" % (rc, out[:200]))
    rc, out, err = e.run("--version")
    check(rc == 0 and out.startswith("kivhost 1.") and not err, "--version: %d %r" % (rc, out))
    for args in (["--bogus"], ["--p2p", "--module"], ["--live", "--vod"], ["--label", "2"],
                 ["--timeout", "x"], ["--flags", "5", "--vod"], ["--source", "http://x/"]):
        rc, out, err = e.run(*args)
        check(rc == 2 and err.strip() and not out, "%r: status %d %r" % (args, rc, err))


def setup_errors(args, tmp):
    e = Env(args, tmp, "unregistered")
    rc, out, err = e.run("--once", "--timeout", "20")
    check(rc == 3 and len(err.strip().splitlines()) == 1 and "--register" in err and not out,
          "not registered: %d %r %r" % (rc, out, err))
    # Registered, but no file service: one line saying what is missing and how
    # to fix it, before anything starts.
    e.register_component()
    rc, out, err = e.run("--once", "--timeout", "20")
    lines = err.strip().splitlines()
    check(rc == 3 and len(lines) == 1 and "file service" in err and "kiv_register_siblings" in err
          and "--demo" in err and not out, "no file service: %d %r %r" % (rc, out, err))
    rc, out, err = e.run("--once", "--module", "--timeout", "20")
    check(rc == 3 and "download module" in err and len(err.strip().splitlines()) == 1,
          "no download module: %d %r %r" % (rc, out, err))
    # A refused registration says what the HRESULT means (a registry that cannot
    # be written: here a folder where the registry file belongs).
    r = Env(args, tmp, "refused")
    os.mkdir(os.path.join(r.prefix, "registry.reg"))
    rc, out, err = r.run("--register", "--lib", r.lib)
    import re
    check(rc == 1 and re.search(r"refused the registration: 0x8007[0-9A-F]{4} \([a-z]", err),
          "refused registration: %d %r" % (rc, err))
    # A prefix others may write to is refused by the platform: kivhost says so
    # and why, instead of "not registered", and --register writes nothing.
    w = Env(args, tmp, "shared")
    os.chmod(w.prefix, 0o777)
    for argv, want in ((["--once", "--timeout", "20"], 3), (["--register", "--lib", w.lib], 1)):
        rc, out, err = w.run(*argv)
        check(rc == want and "prefix cannot be used" in err and w.prefix in err
              and "written by other users" in err and "not registered" not in err and not out
              and not os.path.exists(os.path.join(w.prefix, "registry.reg")),
              "refused prefix %r: %d %r %r" % (argv, rc, out, err))
    os.chmod(w.prefix, 0o700)
    # A registry file read only in part: its bad lines named, before the rest.
    b = Env(args, tmp, "badreg")
    with open(os.path.join(b.prefix, "registry.reg"), "w") as f:
        f.write("KIVREG 1\n\"Early\"=1:x\n")
    rc, out, err = b.run("--once", "--timeout", "20")
    check(rc == 3 and "could not be read whole" in err and "line 2: a value outside any key" in err
          and "--register" in err, "partly read registry: %d %r %r" % (rc, out, err))
    # The loader's own reason, and --out refused before anything starts.
    rc, out, err = e.run("--once", "--lib", os.path.join(e.prefix, "missing.so"))
    check(rc == 1 and "cannot load" in err and "No such file" in err,
          "--lib missing: %d %r" % (rc, err))
    rc, out, err = e.run("--once", "--out", os.path.join(e.prefix, "no", "dir", "x.xml"))
    check(rc == 1 and "cannot write --out" in err and "No such file or directory" in err
          and not out, "--out: %d %r %r" % (rc, out, err))


def message_boxes(args, tmp):
    """A registered download module that does not load: the library shows its
    message box at Start and at every fetch; kivhost shows it converted, once,
    and counts the repeats."""
    e = Env(args, tmp, "boxes")
    e.register_component()
    broken = os.path.join(e.prefix, "libzmod.so")
    with open(broken, "w") as f:
        f.write("not a library\n")
    p = subprocess.run([e.register, "--vorl", e.vorl, "--zmod", broken], env=e.env,
                       capture_output=True, timeout=60)
    check(p.returncode == 0, "boxes: kiv_register_siblings %r" % p.stderr)
    rc, out, err = e.run("--module", "--once", "--timeout", "5")
    # "ZMOD模块加载失败!" shown in UTF-8, never as code page 936 bytes.
    shown = "message box ZMOD.DLL: ZMOD\u6a21\u5757\u52a0\u8f7d\u5931\u8d25!"
    check(rc == 4 and err.count(shown) == 1 and "more time" in err and "\ufffd" not in err,
          "boxes: %d %r" % (rc, err))


def stop_by_signal(args, tmp, sig, once=False):
    e = Env(args, tmp, "signal%d%s" % (sig, "once" if once else ""))
    e.register_component()
    server = StallingServer()
    try:
        e.register_siblings("http://127.0.0.1:%d" % server.port)
        p = subprocess.Popen([e.kivhost] + (["--once"] if once else []), env=e.env,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        check(server.stalling.wait(30), "signal %d: no download began" % sig)
        time.sleep(0.5)  # the download is now in its body
        sent = time.monotonic()
        p.send_signal(sig)
        try:
            out, err = p.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            p.kill()
            out, err = p.communicate()
        took = time.monotonic() - sent
        out = out.decode(errors="replace")
        err = err.decode(errors="replace")
        # Without its list, --once is no success.
        want = 4 if once else 0
        check(p.returncode == want and "(interrupted)" in out
              and (not once or "interrupted before channel list 1" in err),
              "signal %d once=%s: status %s %r %r" % (sig, once, p.returncode, out[-300:],
                                                      err[-300:]))
        check(took <= STOP_BOUND, "signal %d: stopped after %.1f s (bound %.0f s)" %
              (sig, took, STOP_BOUND))
        print("signal %d: exit after %.2f s" % (sig, took))
    finally:
        server.close()


def progress(args, tmp):
    e = Env(args, tmp, "progress")
    e.register_component()
    e.register_siblings("file://" + e.samples)
    # Through a pipe: plain lines.
    rc, out, err = e.run("--once", "--timeout", "60")
    check(rc == 0 and "progress 100%" in out and "\r" not in out and "list 1," in out,
          "pipe: %d %r %r" % (rc, out, err))
    # --print: the list alone on standard output, the same bytes as --out writes.
    out_file = os.path.join(e.prefix, "list.xml")
    p = subprocess.run([e.kivhost, "--once", "--print", "--out", out_file], env=e.env,
                       capture_output=True, timeout=60)
    with open(out_file, "rb") as f:
        written = f.read()
    check(p.returncode == 0 and p.stdout == written and written.startswith(b"<?xml")
          and b"list 1," in p.stderr, "--print: %d %r" % (p.returncode, p.stderr[-300:]))
    # On a pseudo-terminal: one bar, redrawn.
    pid, fd = pty.fork()
    if pid == 0:
        os.environ["KIV_PREFIX"] = e.prefix
        os.execv(e.kivhost, [e.kivhost, "--once", "--timeout", "60"])
    data = b""
    deadline = time.monotonic() + 90
    while time.monotonic() < deadline:
        r, _, _ = select.select([fd], [], [], 1)
        if not r:
            continue
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        data += chunk
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    text = data.decode(errors="replace")
    check(os.waitstatus_to_exitcode(status) == 0, "pty: status %r" % status)
    check("\r\x1b[K[" in text and "] 100%" in text and "progress " not in text
          and "list 1," in text, "pty: %r" % text[-500:])
    # Nothing is drawn after the last line: no stale bar.
    tail = text[text.rstrip("\r\n").rfind("\n") + 1:]
    check("[" not in tail.split("kivhost: stopped")[-1] and "Stop took" in tail,
          "pty: after the last line: %r" % tail)


def choice_and_refresh(args, tmp):
    """The files asked for and why at start; after a list, when the next is due."""
    e = Env(args, tmp, "refresh")
    e.register_component()
    e.register_siblings("file://" + e.samples)
    rc, out, err = e.run("--timeout", "5", timeout=60)
    check(rc == 0 and "asks for the live lists channels_frequentvary.xml.gz" in out
          and "the Chinese names, because the code page is 936 ([system] acp of" in out,
          "choice: %d %r" % (rc, out[:600]))
    # The stop line gives the run's length, not only Stop's.
    import re
    m = re.search(r"stopped (\d+\.\d) s after Start \(Stop took (\d+\.\d) s\)", out)
    check(m is not None and float(m.group(1)) >= 4.5, "run length: %r" % out[-300:])
    check("next refresh: channels_frequentvary.xml.gz again in about " in out
          and "(cycle 60 s: expCyc 60, minCyc 30)" in out, "refresh: %r" % out[-800:])


def demo(args, tmp):
    """--demo ends after its list, in a temporary prefix of its own that is gone
    afterwards; the user's prefix is not touched. --restart gets a second list."""
    e = Env(args, tmp, "demo")
    before = sorted(os.listdir(e.prefix))
    for extra, lists in (([], 1), (["--restart"], 2)):
        rc, out, err = e.run("--demo", *extra, timeout=90)
        import re
        m = re.search(r"demo prefix (\S+) \(removed at the end\)", out)
        check(rc == 0 and ("list %d," % lists) in out and ("list %d," % (lists + 1)) not in out
              and m is not None and not os.path.exists(m.group(1)),
              "demo %r: %d %r %r" % (extra, rc, out[-600:], err))
    check(sorted(os.listdir(e.prefix)) == before, "demo: the user's prefix changed: %r" %
          os.listdir(e.prefix))


class OnlyEnglishServer:
    """Serves only the _en list files of a folder; everything else is 404."""

    def __init__(self, folder):
        import http.server
        import functools

        class Handler(http.server.SimpleHTTPRequestHandler):
            def do_GET(self):
                if "_en." not in self.path:
                    self.send_error(404)
                    return
                super().do_GET()

            def log_message(self, *a):
                pass

        self.httpd = http.server.ThreadingHTTPServer(
            ("127.0.0.1", 0), functools.partial(Handler, directory=folder))
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def not_found_hint(args, tmp):
    """A server with only the _en files: after repeated 404s kivhost names that set and
    the rule."""
    e = Env(args, tmp, "notfound")
    e.register_component()
    server = OnlyEnglishServer(e.samples)
    try:
        e.register_siblings("http://127.0.0.1:%d" % server.port)
        rc, out, err = e.run("--once", "--timeout", "20", timeout=90)
        hints = [l for l in out.splitlines() if l.startswith("hint: ")]
        check(rc == 4 and len(hints) == 1 and "channels_frequentvary_en.xml.gz" in hints[0]
              and "936 or 950" in hints[0] and "ACP" in hints[0],
              "404 hint: %d %r" % (rc, hints or out[-800:]))
    finally:
        server.close()


def verdict_counts(args, tmp, kivlist):
    """After each list, the counts per rule of the lists it came from: the same as
    kivlist explain --counts in the same viewer's context, for viewers whose use
    time hides different channels."""
    for used in ("100000", "0"):
        e = Env(args, tmp, "verdicts" + used)
        with open(os.path.join(e.prefix, "windows", "kivnetwork.ini"), "w") as f:
            f.write("[stat]\ntotalusedsec=%s\n" % used)
        e.register_component()
        e.register_siblings("file://" + e.samples)
        rc, out, err = e.run("--once", "--timeout", "60")
        why = [l[len("why: "):] for l in out.splitlines() if l.startswith("why: ")]
        lists = [os.path.join(e.samples, "channels_%s.xml.gz" % k)
                 for k in ("fixed", "timevary", "frequentvary")]
        p = subprocess.run([kivlist, "explain", "--counts", "--own-viewer", "--fixed", lists[0],
                            "--timevary", lists[1], "--frequent", lists[2]], env=e.env,
                           capture_output=True, timeout=60)
        expected = p.stdout.decode(errors="replace").strip().splitlines()[-1:]
        import re
        published = re.search(r"^list 1, .*: (\d+) channels published", out, re.M)
        check(rc == 0 and p.returncode == 0 and len(why) == 1 and why == expected
              and published is not None and (" %s published," % published.group(1)) in why[0],
              "verdict counts (used %s): %r, kivlist %r" % (used, why or out[-600:], expected))
        print("used %s: %s" % (used, why))


def main():
    args = [os.path.abspath(a) for a in sys.argv[1:6]]
    kivlist = os.path.abspath(sys.argv[6])
    with tempfile.TemporaryDirectory() as tmp:
        usage_cases(Env(args, tmp, "usage"))
        setup_errors(args, tmp)
        message_boxes(args, tmp)
        stop_by_signal(args, tmp, signal.SIGINT)
        stop_by_signal(args, tmp, signal.SIGTERM)
        stop_by_signal(args, tmp, signal.SIGINT, once=True)
        progress(args, tmp)
        choice_and_refresh(args, tmp)
        demo(args, tmp)
        not_found_hint(args, tmp)
        verdict_counts(args, tmp, kivlist)
    print("%d failure(s)" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
