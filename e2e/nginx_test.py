#!/usr/bin/env python3
"""The real component through kivhost against nginx on 127.0.0.1 (a free port,
its own prefix and configuration, stopped afterwards). Two scenarios run side
by side, each with its own nginx, prefix and host:

lifecycle (about 45 s; the fixed list's 30-second guard sets the pace):
  - the first list kivhost writes with --out is byte-identical to what
    `kivlist compose` writes for the same files and viewer;
  - a 304 leaves the cached copy untouched (same bytes, same mtime);
  - nginx stopped: the next runs serve the cached copies, the diagnostic log
    shows the fallback status, and the host keeps getting lists;
  - nginx back: the next cycle fetches again;
  - a new frequently-varying list with a changed fixedTimeStamp and a new
    fixed list reach the host within the cycle.
serving (under a second): the list files as the configuration serves them:
  application/gzip without Content-Encoding (even to a client that accepts
  gzip), the file's exact bytes, ETag, Last-Modified and Cache-Control; 304 for
  If-None-Match and If-Modified-Since while the file is unchanged, 200 after
  it was replaced; 404 for everything that is not a list file.
stall (about 50 s): nginx relays the fixed list from an upstream that stops
  in the middle of the body; kivhost shows exactly one overdue warning, 40 to
  44 s after the download began.

Every nginx includes the list server configuration of the repository,
nginx/kivchannellist-lists.conf, as it is.

usage: nginx_test.py KIVHOST KIVLIST LIBRARY VORL REGISTER_SIBLINGS SAMPLES
"""
import gzip
import hashlib
import http.client
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

SLACK = 3.0 if os.environ.get("KIV_SANITIZED") else 1.0
# "下载失败,尝试从老文件读数据." (download failed, reading the old file), code page 936.
FALLBACK_STATUS = (b"\xcf\xc2\xd4\xd8\xca\xa7\xb0\xdc,\xb3\xa2\xca\xd4\xb4\xd3\xc0\xcf\xce\xc4"
                   b"\xbc\xfe\xb6\xc1\xca\xfd\xbe\xdd.")
# "下载并解析成功" (downloaded and parsed) and "文件不存在," (no such file).
PARSED_STATUS = b"\xcf\xc2\xd4\xd8\xb2\xa2\xbd\xe2\xce\xf6\xb3\xc9\xb9\xa6"
FILE_MISSING = b"\xce\xc4\xbc\xfe\xb2\xbb\xb4\xe6\xd4\xda,"
FREQ, TIMEVARY, FIXED = ("channels_frequentvary.xml.gz", "channels_timevary.xml.gz",
                         "channels_fixed.xml.gz")

# The configuration the README gives for list servers.
LISTS_CONF = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "nginx",
                          "kivchannellist-lists.conf")

lock = threading.Lock()
failures = []


def check(ok, what):
    if not ok:
        with lock:
            failures.append(what)
        print("FAIL:", what, flush=True)
    return ok


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def write_atomic(path, data):
    tmp = path + ".new"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


class Nginx:
    """nginx in the foreground, one process, everything under its own prefix."""

    def __init__(self, base, docroot, extra=""):
        self.base = base
        os.makedirs(base, exist_ok=True)
        self.port = free_port()
        self.access = os.path.join(base, "access.log")
        conf = """
daemon off;
master_process off;
worker_processes 1;
pid %(b)s/nginx.pid;
error_log %(b)s/error.log info;
events { worker_connections 64; }
http {
  log_format kiv '$msec $status $uri $body_bytes_sent';
  access_log %(b)s/access.log kiv;
  client_body_temp_path %(b)s/client_body;
  proxy_temp_path %(b)s/proxy;
  fastcgi_temp_path %(b)s/fastcgi;
  uwsgi_temp_path %(b)s/uwsgi;
  scgi_temp_path %(b)s/scgi;
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:%(p)d;
    root %(d)s;
    %(x)s
    include %(c)s;
  }
}
""" % {"b": base, "p": self.port, "d": docroot, "x": extra, "c": os.path.abspath(LISTS_CONF)}
        self.conf = os.path.join(base, "nginx.conf")
        with open(self.conf, "w") as f:
            f.write(conf)
        self.proc = None

    def start(self):
        self.proc = subprocess.Popen(["nginx", "-p", self.base, "-c", self.conf, "-e",
                                      os.path.join(self.base, "error.log")],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.2).close()
                return
            except OSError:
                if self.proc.poll() is not None:
                    raise RuntimeError("nginx did not start: %r" % self.proc.stderr.read())
                time.sleep(0.05)
        raise RuntimeError("nginx does not listen on %d" % self.port)

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc = None

    def requests(self, uri):
        """(time, status) of every request for `uri`, in order (epoch seconds)."""
        out = []
        if os.path.exists(self.access):
            with open(self.access) as f:
                for line in f:
                    parts = line.split()
                    if len(parts) >= 3 and parts[2] == "/" + uri:
                        out.append((float(parts[0]), int(parts[1])))
        return out


class Host:
    """kivhost copied beside a kivcdn_config.ini that switches the diagnostic log
    on, run in its own prefix; its output lines are collected with their times."""

    def __init__(self, args, base, source, low_speed=None):
        self.a = args
        self.base = base
        self.prefix = os.path.join(base, "prefix")
        os.makedirs(os.path.join(self.prefix, "windows"))
        with open(os.path.join(self.prefix, "system.ini"), "w") as f:
            f.write("[system]\nacp=936\n")
        with open(os.path.join(self.prefix, "windows", "kivnetwork.ini"), "w") as f:
            f.write("[stat]\ntotalusedsec=100000\n")
        self.env = dict(os.environ, KIV_PREFIX=self.prefix)
        self.dir = os.path.join(base, "host")
        os.mkdir(self.dir)
        self.exe = os.path.join(self.dir, "kivhost")
        shutil.copy2(args["kivhost"], self.exe)
        with open(os.path.join(self.dir, "kivcdn_config.ini"), "w") as f:
            f.write("[Debug]\nopen_channellist_log=1\n")
        subprocess.run([self.exe, "--register", "--lib", args["library"]], env=self.env,
                       check=True, capture_output=True, timeout=60)
        reg = [args["register"], "--vorl", args["vorl"],
               "--zmod", os.path.join(os.path.dirname(args["vorl"]), "libzmod.so"),
               "--source", source]
        if low_speed:
            reg += ["--low-speed-time", str(low_speed)]
        subprocess.run(reg, env=self.env, check=True, capture_output=True, timeout=60)
        self.cache = os.path.join(self.prefix, "appdata", "roaming", "Zelvo", "CLCache")
        self.out = os.path.join(base, "list.xml")
        self.lines = []
        self.cv = threading.Condition()

    def start(self, *extra):
        self.proc = subprocess.Popen([self.exe, "--out", self.out] + list(extra), env=self.env,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.started = time.time()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for raw in self.proc.stdout:
            with self.cv:
                self.lines.append((time.time(), raw.decode(errors="replace").rstrip("\n")))
                self.cv.notify_all()

    def wait_line(self, pattern, after=0.0, timeout=30.0):
        """The first (time, line) matching `pattern` that arrived after `after`."""
        rx = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self.cv:
            while True:
                for t, line in self.lines:
                    if t > after and rx.search(line):
                        return t, line
                left = deadline - time.monotonic()
                if left <= 0 or self.proc.poll() is not None and not self.reader.is_alive():
                    return None, None
                self.cv.wait(min(left, 0.5))

    def count(self, pattern):
        rx = re.compile(pattern)
        with self.cv:
            return sum(1 for _, line in self.lines if rx.search(line))

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        try:
            rc = self.proc.wait(30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            rc = self.proc.wait()
        self.reader.join(10)
        return rc

    def cached(self, name):
        path = os.path.join(self.cache, name)
        with open(path, "rb") as f:
            data = f.read()
        return hashlib.sha256(data).hexdigest(), os.stat(path).st_mtime_ns

    def log(self):
        path = os.path.join(self.dir, "channellist_dn.log")
        if not os.path.exists(path):
            return b""
        with open(path, "rb") as f:
            return f.read()

    def tail(self, lines=30):
        with self.cv:
            return "\n".join(line for _, line in self.lines[-lines:])


def gz_text(path):
    with gzip.open(path, "rb") as f:
        return f.read()


def compose(args, base, docroot):
    names = dict(fixed=FIXED, timevary=TIMEVARY, frequent=FREQ)
    cmd = [args["kivlist"], "compose", "--used", "100000"]
    for opt, name in names.items():
        cmd += ["--" + opt, os.path.join(docroot, name)]
    p = subprocess.run(cmd, capture_output=True, timeout=60, cwd=base)
    check(p.returncode == 0, "kivlist compose: %d %r" % (p.returncode, p.stderr))
    return p.stdout


def lifecycle(args, tmp):
    base = os.path.join(tmp, "lifecycle")
    docroot = os.path.join(base, "www")
    os.makedirs(docroot)
    samples = args["samples"]
    # A frequently-varying list with the shortest cycle (the library raises it
    # to 10 s), so that every step below takes one cycle.
    # Its channels carry figures only: a channel element inside it (a name, a
    # comment) overrides the fixed list's, and the host parses the three lists
    # in whatever order its workers finish them, while kivlist parses the
    # frequently-varying list last.
    freq1 = re.sub(rb'expCyc="\d+" minCyc="\d+"', b'expCyc="1" minCyc="1"',
                   gz_text(os.path.join(samples, FREQ)))
    freq1 = re.sub(rb"<Channel ([^>]*[^/])>.*?</Channel>", rb"<Channel \1/>", freq1, flags=re.S)
    # Without channel groups: a group's published member is picked at random,
    # so only a list without groups composes to the same bytes twice.
    fixed1 = re.sub(rb"<Group [^>]*/>", b"", gz_text(os.path.join(samples, FIXED)))
    write_atomic(os.path.join(docroot, FREQ), gzip.compress(freq1, mtime=0))
    write_atomic(os.path.join(docroot, FIXED), gzip.compress(fixed1, mtime=0))
    shutil.copy(os.path.join(samples, TIMEVARY), os.path.join(docroot, TIMEVARY))
    want1 = compose(args, base, docroot)

    nginx = Nginx(os.path.join(base, "nginx"), docroot)
    nginx.start()
    host = Host(args, base, "http://127.0.0.1:%d" % nginx.port)
    try:
        host.start("--label", "1")
        t1, line = host.wait_line(r"^list 1,", timeout=30)
        if not check(t1 is not None, "lifecycle: no first list:\n" + host.tail()):
            return
        with open(host.out, "rb") as f:
            check(f.read() == want1, "lifecycle: the first list differs from kivlist compose")
        first_fixed = nginx.requests(FIXED)[0][0]

        # 304: the next cycle finds the lists unchanged; the cached copy stays.
        before = host.cached(FREQ)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and not any(s == 304 for _, s in nginx.requests(FREQ)):
            time.sleep(0.2)
        t304 = next((t for t, s in nginx.requests(FREQ) if s == 304), None)
        if check(t304 is not None, "lifecycle: no 304 for %s: %r" % (FREQ, nginx.requests(FREQ))):
            t, _ = host.wait_line(r"^list \d+,", after=t304, timeout=10)
            check(t is not None, "lifecycle: no list after the 304")
            check(host.cached(FREQ) == before, "lifecycle: a 304 changed the cached copy")

        # Server stopped: the cached copies serve, the log shows the fallback,
        # and lists keep coming.
        log_at_stop = len(host.log())
        nginx.stop()
        stopped = time.time()
        copies = {n: host.cached(n) for n in (FREQ, FIXED, TIMEVARY)}
        t, line = host.wait_line(r"^list \d+,", after=stopped + 0.5, timeout=20)
        check(t is not None, "lifecycle: no list while nginx is stopped:\n" + host.tail())
        check(t is None or "from the cached copy of " + FREQ in line,
              "lifecycle: the list of the outage is not marked as the cached copy: %r" % line)
        # The stand-in's failure reached the host, and the log shows the task
        # parsing what the fallback read (a successful fallback ends with the
        # parse's own status; the fallback's text stays only when it fails too).
        check(host.count(r"^message 5 \(failed\): %s: failed" % re.escape(FREQ)) >= 1,
              "lifecycle: no failed download reported during the outage")
        log = host.log()[log_at_stop:]
        check(re.search(re.escape(FREQ.encode()) + rb"_" + PARSED_STATUS, log) is not None
              and FALLBACK_STATUS + FILE_MISSING not in log,
              "lifecycle: the log does not show the cached copy parsed")
        check({n: host.cached(n) for n in copies} == copies,
              "lifecycle: the outage changed a cached copy")

        # Server back: the next cycle fetches again.
        served = len(nginx.requests(FREQ))
        nginx.start()
        back = time.time()
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline and len(nginx.requests(FREQ)) <= served:
            time.sleep(0.2)
        check(len(nginx.requests(FREQ)) > served,
              "lifecycle: no fetch within 15 s of nginx coming back")
        t, _ = host.wait_line(r"^list \d+,", after=back, timeout=15)
        check(t is not None, "lifecycle: no list after nginx came back")

        # New lists: a changed fixedTimeStamp and a new fixed list. Published
        # once the fixed list's 30-second guard since its first fetch is over.
        time.sleep(max(0.0, first_fixed + 30.5 - time.time()))
        freq2 = re.sub(rb'fixedTimeStamp="\d+"', b'fixedTimeStamp="20991231"', freq1)
        fixed2 = fixed1.replace(b"pinyin00", b"pinyin99")
        check(freq2 != freq1 and fixed2 != fixed1, "lifecycle: the new lists differ")
        write_atomic(os.path.join(docroot, FIXED), gzip.compress(fixed2, mtime=0))
        write_atomic(os.path.join(docroot, FREQ), gzip.compress(freq2, mtime=0))
        published = time.time()
        # Later compositions no longer carry what only the first one held (the
        # channels named by the frequently-varying list are cleared after each
        # composition), so the new lists are recognised by what they changed.
        got = False
        deadline = time.monotonic() + 10 + 2 + 3 * SLACK  # one cycle, one item period
        while time.monotonic() < deadline and not got:
            with open(host.out, "rb") as f:
                got = b"<Index>pinyin99</Index>" in f.read()
            time.sleep(0.2)
        check(got, "lifecycle: the new lists did not reach the host within the cycle:\n" +
              host.tail())
        print("lifecycle: new lists reached the host %.1f s after publishing" %
              (time.time() - published), flush=True)
        rc = host.stop()
        check(rc == 0, "lifecycle: kivhost exit status %d:\n%s" % (rc, host.tail(200)))
    finally:
        if host.proc.poll() is None:
            host.proc.kill()
        nginx.stop()


def serving(args, tmp):
    base = os.path.join(tmp, "serving")
    docroot = os.path.join(base, "www")
    os.makedirs(os.path.join(docroot, "vod"))
    with open(os.path.join(args["samples"], FIXED), "rb") as f:
        body = f.read()
    for rel in (FIXED, "vod/" + FIXED, ".hidden.xml.gz", "notes.txt"):
        write_atomic(os.path.join(docroot, rel), body)
    nginx = Nginx(os.path.join(base, "nginx"), docroot)
    nginx.start()

    def get(path, method="GET", **headers):
        c = http.client.HTTPConnection("127.0.0.1", nginx.port, timeout=10)
        try:
            c.request(method, path, headers=headers)
            r = c.getresponse()
            return r.status, {k.lower(): v for k, v in r.getheaders()}, r.read()
        finally:
            c.close()

    try:
        for path in ("/" + FIXED, "/vod/" + FIXED):
            status, h, data = get(path, **{"Accept-Encoding": "gzip, deflate"})
            check(status == 200 and data == body, "serving: %s: %d, %d bytes" % (path, status,
                                                                                len(data)))
            check(h.get("content-type") == "application/gzip",
                  "serving: %s type %r" % (path, h.get("content-type")))
            check("content-encoding" not in h, "serving: %s has Content-Encoding %r" %
                  (path, h.get("content-encoding")))
            check("etag" in h and "last-modified" in h, "serving: %s validators %r" % (path, h))
            cc = h.get("cache-control", "")
            check("max-age=" in cc and "no-transform" in cc, "serving: Cache-Control %r" % cc)
        status, h, data = get("/" + FIXED)
        etag, modified = h.get("etag"), h.get("last-modified")
        status, h, data = get("/" + FIXED, method="HEAD")
        check(status == 200 and h.get("content-length") == str(len(body)),
              "serving: HEAD %d %r" % (status, h.get("content-length")))
        # Unchanged: both kinds of conditional request give 304, with the
        # caching headers that refresh a cache's copy.
        for cond in ({"If-None-Match": etag}, {"If-Modified-Since": modified}):
            status, h, data = get("/" + FIXED, **cond)
            check(status == 304 and data == b"" and "max-age=" in h.get("cache-control", ""),
                  "serving: %r gives %d %r" % (cond, status, h))
        status, _, data = get("/" + FIXED, **{"If-None-Match": '"0-0"'})
        check(status == 200 and data == body, "serving: another ETag gives %d" % status)
        # Replaced (a rename, a later mtime): the old validators fetch the new file.
        new = gzip.compress(gz_text(os.path.join(args["samples"], FIXED)) + b"\n", mtime=0)
        write_atomic(os.path.join(docroot, FIXED), new)
        later = time.time() + 5
        os.utime(os.path.join(docroot, FIXED), (later, later))
        for cond in ({"If-None-Match": etag}, {"If-Modified-Since": modified}):
            status, h, data = get("/" + FIXED, **cond)
            check(status == 200 and data == new and h.get("etag") != etag,
                  "serving: replaced file, %r gives %d" % (cond, status))
        for path in ("/", "/vod/", "/notes.txt", "/.hidden.xml.gz", "/vod/../" + FIXED + ".txt",
                     "/" + FIXED + "/x"):
            status, h, _ = get(path)
            check(status == 404, "serving: %s gives %d, not 404" % (path, status))
    finally:
        nginx.stop()


class StallingUpstream:
    """Answers with the whole length announced and half of the body, then
    holds the connection for `hold` seconds."""

    def __init__(self, body, hold):
        self.body, self.hold = body, hold
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.sock.settimeout(0.2)
        self.port = self.sock.getsockname()[1]
        self.began = []
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.loop, daemon=True)
        self.thread.start()

    def loop(self):
        held = []
        while not self.done.is_set():
            try:
                c, _ = self.sock.accept()
            except socket.timeout:
                continue
            self.began.append(time.time())
            try:
                c.recv(65536)
                c.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n"
                          % len(self.body) + self.body[:len(self.body) // 2])
            except OSError:
                pass
            held.append(c)
        for c in held:
            c.close()

    def close(self):
        self.done.set()
        self.thread.join()
        self.sock.close()


def stall(args, tmp):
    base = os.path.join(tmp, "stall")
    docroot = os.path.join(base, "www")
    os.makedirs(docroot)
    for name in (FREQ, TIMEVARY):
        shutil.copy(os.path.join(args["samples"], name), os.path.join(docroot, name))
    with open(os.path.join(args["samples"], FIXED), "rb") as f:
        upstream = StallingUpstream(f.read(), 60)
    nginx = Nginx(os.path.join(base, "nginx"), docroot,
                  "location = /%s { proxy_pass http://127.0.0.1:%d; proxy_buffering off; "
                  "proxy_read_timeout 120s; }" % (FIXED, upstream.port))
    nginx.start()
    # The stand-in must not give up on the silent connection before the
    # library's 40 s.
    host = Host(args, base, "http://127.0.0.1:%d" % nginx.port, low_speed=120)
    try:
        host.start("--timeout", "50")
        t, line = host.wait_line(r"^warning: ", timeout=55)
        if check(t is not None and upstream.began, "stall: no overdue warning:\n" + host.tail()):
            after = t - upstream.began[0]
            print("stall: overdue warning %.1f s after the download began" % after, flush=True)
            check(FIXED in line, "stall: the warning does not name %s: %r" % (FIXED, line))
            # The library's clock starts just before the request reaches the
            # upstream, so the warning may come a little under 40 s after it.
            check(39.5 <= after <= 44.0 + SLACK, "stall: warning after %.3f s" % after)
        rc = host.proc.wait(30)
        host.reader.join(10)
        check(rc == 0, "stall: kivhost exit status %d" % rc)
        check(host.count(r"^warning: ") == 1,
              "stall: %d overdue warnings" % host.count(r"^warning: "))
        check(len(upstream.began) == 1, "stall: %d fixed downloads" % len(upstream.began))
    finally:
        if host.proc.poll() is None:
            host.proc.kill()
        nginx.stop()
        upstream.close()


def main():
    keys = ["kivhost", "kivlist", "library", "vorl", "register", "samples"]
    args = dict(zip(keys, (os.path.abspath(a) for a in sys.argv[1:7])))
    if shutil.which("nginx") is None:
        print("nginx is not installed (deps.txt names it)")
        return 1
    scenarios = [f for f in (serving, lifecycle, stall)
                 if os.environ.get("KIV_E2E_ONLY", f.__name__) == f.__name__]
    with tempfile.TemporaryDirectory() as tmp:
        os.chmod(tmp, 0o755)
        if os.environ.get("KIV_E2E_TMP"):  # keep everything for a look afterwards
            tmp = os.environ["KIV_E2E_TMP"]
        threads = [threading.Thread(target=f, args=(args, tmp)) for f in scenarios]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    print("%d failure(s)" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
