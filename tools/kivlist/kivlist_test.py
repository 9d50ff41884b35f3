#!/usr/bin/env python3
"""kivlist as a person uses it: --version, texts converted for the terminal
(version, log), explain's verdicts against compose's list on the samples and
on random lists, the report page rendered in headless Chromium against
explain, and a list past the reader's 256 MiB output cap named as such.

usage: kivlist_test.py KIVLIST SAMPLES
"""
import gzip
import html.parser
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import zlib

FAILURES = []


def check(ok, what):
    if not ok:
        FAILURES.append(what)


def run(kivlist, *args, env=None, timeout=120):
    p = subprocess.run([kivlist] + list(args), capture_output=True, timeout=timeout,
                       env=env or ENV)
    return p.returncode, p.stdout, p.stderr


ENV = dict(os.environ, LC_ALL="C.UTF-8")
ENV.pop("LANGUAGE", None)

VIEWERS = [
    [],
    ["--country", "CN", "--used", "100"],
    ["--country", "CN", "--area", "\u5317\u4eac".encode("gbk").decode("latin-1"), "--used",
     "5000000000"],
    ["--vod", "--country", "CN", "--used", "4000"],
]


def list_files(samples, vod):
    pre = "vodchannels" if vod else "channels"
    return ["--fixed", os.path.join(samples, pre + "_fixed.xml.gz"),
            "--timevary", os.path.join(samples, pre + "_timevary.xml.gz"),
            "--frequent", os.path.join(samples, pre + "_frequentvary.xml.gz")]


def composed_ids(text):
    return [int(m) & 0xFFFFFFFF for m in re.findall(rb"<Channel>\s*<ID>(-?\d+)</ID>", text)]


LINE = re.compile(r"^\s*(\d+)  (\S+)\s+\"(.*?)\"(?:  (.*))?$")


def explain(kivlist, args):
    rc, out, err = run(kivlist, "explain", *args)
    check(rc == 0, "explain %r: %d %r" % (args, rc, err))
    lines = out.decode("utf-8", "replace").split("\n")
    if len(lines) < 2:
        lines = ["", ""]
    rows = {}
    for line in lines[1:-2]:
        m = LINE.match(line)
        check(m is not None, "explain line %r" % line)
        if m:
            rows[int(m.group(1))] = (m.group(2), m.group(3), m.group(4) or "")
    counts = lines[-2]
    return rows, counts


def counts_of(counts_line):
    m = re.match(r"(\d+) channels: (.*)$", counts_line)
    check(m is not None, "no counts line: %r" % counts_line)
    if m is None:
        return -1, []
    parts = [int(p.split(" ", 1)[0]) for p in m.group(2).split(", ")]
    return int(m.group(1)), parts


def explain_equals_compose(kivlist, files, viewer, what):
    for seed in ["1", "77"]:
        args = files + viewer + ["--seed", seed]
        # Region values given as GBK bytes must reach the prefix as such.
        argv = [a.encode("latin-1") if isinstance(a, str) else a for a in args]
        p = subprocess.run([kivlist, "compose"] + argv, capture_output=True, env=ENV, timeout=120)
        check(p.returncode in (0, 3), "%s compose: %d %r" % (what, p.returncode, p.stderr))
        want = sorted(composed_ids(p.stdout))
        p = subprocess.run([kivlist, "explain"] + argv, capture_output=True, env=ENV, timeout=120)
        check(p.returncode == 0, "%s explain: %d %r" % (what, p.returncode, p.stderr))
        lines = p.stdout.decode("utf-8", "replace").split("\n")
        if len(lines) < 2:
            lines = ["", ""]
        rows = [LINE.match(l) for l in lines[1:-2]]
        got = sorted(int(m.group(1)) for m in rows if m and m.group(2) == "published")
        check(got == want, "%s seed %s: explain publishes %r, compose %r" % (what, seed, got, want))
        total, per = counts_of(lines[-2])
        check(per[:1] == [len(want)] and total == len(rows) and sum(per) == total,
              "%s: counts %r against %d published, %d lines" % (what, lines[-2], len(want),
                                                                len(rows)))


def random_lists(tmp, seed):
    rng = random.Random(seed)
    fixed = ['<?xml version="1.0" encoding="GB18030"?>\r\n<Channels expCyc="600">']
    tv = ['<Channels>']
    fq = ['<Channels fixedTimeStamp="5" varyTimeStamp="6" ON="7" CN="8">']
    cid = 0
    for _ in range(rng.randint(100, 600)):
        cid += rng.randint(1, 3)
        group = rng.choice([0, 0, 0] + list(range(1, 25)))
        if rng.random() < 0.95:
            name = "\u9891\u9053%d" % cid if rng.random() < 0.5 else "ch %d" % cid
            fixed.append('<Channel><ID ID="%d"/><Name>%s</Name><Genera Name="g%d"/>'
                         '<Group ID="%d"/></Channel>' % (cid, name, rng.randint(0, 3), group))
        tv.append('<Channel ID="%d"><pro duration="60" time="0" name="p"/></Channel>' % cid)
        if rng.random() < 0.85:
            attrs = ' SafeLevel="%d"' % rng.choice([0, 0, 50, 150])
            if rng.random() < 0.4:
                rules = ";".join(",".join(rng.choice(["CN", "North", "X", "Telecom"])
                                          for _ in range(rng.randint(1, 2)))
                                 for _ in range(rng.randint(1, 3)))
                import base64
                attrs += ' %s="%s"' % (rng.choice(["Bl", "Wl"]),
                                       base64.b64encode(rules.encode()).decode())
            fq.append('<Channel ID="%d"%s/>' % (cid, attrs))
    files = []
    for name, parts in [("r_fixed.xml.gz", fixed), ("r_timevary.xml.gz", tv),
                        ("r_frequentvary.xml.gz", fq)]:
        path = os.path.join(tmp, "%d_%s" % (seed, name))
        with gzip.open(path, "wb") as f:
            f.write(("\r\n".join(parts) + "\r\n</Channels>\r\n").encode("gb18030"))
        files.append(path)
    return ["--fixed", files[0], "--timevary", files[1], "--frequent", files[2]]


class PageRows(html.parser.HTMLParser):
    """Rows of the channel tables, the counts table and every tag and
    attribute, as Chromium's DOM holds them."""

    def __init__(self):
        super().__init__()
        self.rows, self.counts, self.tags, self.cell, self.row, self.count = {}, {}, [], None, None, None
        self.attr_names = set()
        self.text = []

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        self.tags.append(tag)
        self.attr_names.update(a.keys())
        if tag == "tr" and "data-id" in a:
            self.row = {"id": int(a["data-id"]), "verdict": a["data-verdict"], "cells": []}
        elif tag == "tr" and "data-verdict" in a:
            self.count = [a["data-verdict"], ""]
        elif tag == "td" and self.row is not None:
            self.cell = []
        elif tag == "td" and self.count is not None:
            self.count[1] = ""

    def handle_endtag(self, tag):
        if tag == "td" and self.row is not None and self.cell is not None:
            self.row["cells"].append("".join(self.cell))
            self.cell = None
        elif tag == "tr" and self.row is not None:
            self.rows[self.row["id"]] = self.row
            self.row = None
        elif tag == "tr" and self.count is not None:
            self.counts[self.count[0]] = int(self.count[1])
            self.count = None

    def handle_data(self, data):
        self.text.append(data)
        if self.cell is not None:
            self.cell.append(data)
        elif self.count is not None:
            self.count[1] += data.strip()


def chromium_dom(page, tmp):
    exe = shutil.which("chromium") or shutil.which("chromium-browser")
    check(exe is not None, "chromium is not installed (deps.txt installs it)")
    if exe is None:
        return None
    profile = tempfile.mkdtemp(dir=tmp, prefix="chromium-")
    args = [exe, "--headless", "--disable-gpu", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--user-data-dir=" + profile]
    if os.geteuid() == 0:
        args.append("--no-sandbox")
    p = subprocess.run(args + ["--dump-dom", "file://" + page], capture_output=True, timeout=120)
    check(p.returncode == 0 and p.stdout, "chromium: %d %r" % (p.returncode, p.stderr[-500:]))
    return p.stdout.decode("utf-8")


def report_matches_explain(kivlist, files, viewer, tmp, what):
    page = os.path.join(tmp, "report.html")
    args = files + viewer + ["--seed", "9"]
    rc, out, err = run(kivlist, "report", "--html", page, *args)
    check(rc == 0 and os.path.exists(page), "%s report: %d %r" % (what, rc, err))
    if not os.path.exists(page):
        return None
    # Self-contained: no script, nothing fetched from anywhere.
    raw = open(page, "rb").read()
    for bad in [b"<script", b"src=", b"href=", b"url(", b"@import", b"<link"]:
        check(bad not in raw.lower(), "%s: the page holds %r" % (what, bad))
    check(b"Content-Security-Policy" in raw and b"default-src 'none'" in raw,
          "%s: no content policy" % what)
    dom = chromium_dom(page, tmp)
    if dom is None:
        return
    rows, counts_line = explain(kivlist, args)
    total, per = counts_of(counts_line)
    parsed = PageRows()
    parsed.feed(dom)
    keys = ["published", "not-current", "no-name", "use-time", "region", "group"]
    check([parsed.counts.get(k) for k in keys] == per and parsed.counts.get("all") == total,
          "%s: page counts %r, explain %r" % (what, parsed.counts, counts_line))
    check(set(parsed.rows) == set(rows), "%s: page channels %r, explain %r" %
          (what, sorted(parsed.rows), sorted(rows)))
    for cid, (verdict, name, reason) in rows.items():
        r = parsed.rows.get(cid)
        if r is None:
            continue
        cells = r["cells"]
        ok = (r["verdict"] == verdict and cells[0] == str(cid) and cells[1] == name and
              cells[3] == reason)
        check(ok, "%s: channel %d: page %r, explain %r" % (what, cid, r, (verdict, name, reason)))
    return parsed


def main():
    kivlist = os.path.abspath(sys.argv[1])
    samples = os.path.abspath(sys.argv[2])

    rc, out, err = run(kivlist, "--version")
    check(rc == 0 and re.match(rb"kivlist \d+\.\d+\.\d+\.\d+ ", out), "--version: %d %r" % (rc, out))
    # The module's texts are code page 936: shown as UTF-8 on a UTF-8 terminal.
    rc, out, err = run(kivlist, "version")
    check(rc == 0 and "FileDescription: Kiv\u7f51\u7edc\u7535\u89c6 \u9891\u9053\u5217\u8868\u5e93\n"
          .encode() in out, "version is not converted: %r" % out[:200])

    with tempfile.TemporaryDirectory() as tmp:
        # A log with a forged line, a control sequence and a bell.
        log = os.path.join(tmp, "channellist_dn.log")
        with open(log, "wb") as f:
            f.write("2027-01-01 00:00:00\t\u9891\u9053 x\x1b[2J\r\n".encode("gbk") +
                    b"2027-01-01 00:00:01\tname=a\tb\rc\x07\r\ntail")
        rc, out, err = run(kivlist, "log", log)
        check(rc == 0 and out == "2027-01-01 00:00:00\t\u9891\u9053 x\\x1b[2J\n"
              "2027-01-01 00:00:01\tname=a\\tb\\rc\\x07\ntail\n".encode(),
              "log: %d %r %r" % (rc, out, err))
        rc, out, err = run(kivlist, "log", os.path.join(tmp, "missing.log"))
        check(rc == 1 and b"cannot be opened" in err, "log of a missing file: %d %r" % (rc, err))

        # explain's published set is compose's: samples, several viewers, both
        # families; then random lists.
        for viewer in VIEWERS:
            explain_equals_compose(kivlist, list_files(samples, "--vod" in viewer), viewer,
                                   "samples %r" % viewer)
        for seed in range(1, 6):
            files = random_lists(tmp, seed)
            explain_equals_compose(kivlist, files, ["--country", "CN", "--area", "North",
                                                    "--used", "100"], "random %d" % seed)

        # The rules on the samples, as a person reads them.
        rows, counts = explain(kivlist, list_files(samples, False) + ["--country", "CN", "--used",
                                                                      "100", "--seed", "3"])
        reasons = {v for v, _, _ in rows.values()}
        check(reasons >= {"published", "not-current", "no-name", "use-time", "region", "group"},
              "samples: verdicts %r" % reasons)
        check(any("use time 100 s is below its safety level 3600 s" in r
                  for _, _, r in rows.values()), "samples: no use-time reason")
        check(any(re.search(r"group \d+ publishes channel \d+ instead", r)
                  for _, _, r in rows.values()), "samples: no group reason")
        check(any(n == "\u5317\u4eac\u65b0\u95fb\u9891\u9053" for _, n, _ in rows.values()),
              "samples: names are not converted")

        # A region value typed in the terminal's charset (UTF-8 here) matches the
        # lists' code page 936 area rules, as the same value given in GBK bytes does.
        typed, _ = explain(kivlist, list_files(samples, False) +
                           ["--country", "CN", "--area", "\u5317\u4eac", "--seed", "3"])
        p = subprocess.run([kivlist, "explain"] + list_files(samples, False) +
                           ["--country", "CN", "--area", "\u5317\u4eac".encode("gbk"), "--seed", "3"],
                           capture_output=True, env=ENV, timeout=120)
        check(any(r == 'blacklist rule "\u5317\u4eac" matches the region "CN/\u5317\u4eac"'
                  for _, _, r in typed.values()) and
              p.stdout.split(b"\n")[1:] == subprocess.run(
                  [kivlist, "explain"] + list_files(samples, False) +
                  ["--country", "CN", "--area", "\u5317\u4eac", "--seed", "3"],
                  capture_output=True, env=ENV).stdout.split(b"\n")[1:],
              "a typed region does not match: %r" % sorted(typed.items())[:5])

        # --own-viewer takes this machine's region and use time; options override them.
        own = os.path.join(tmp, "own-prefix")
        os.makedirs(os.path.join(own, "windows"), mode=0o700)
        os.chmod(own, 0o700)
        with open(os.path.join(own, "registry.reg"), "w") as f:
            f.write('KIVREG 1\n[Zelvo.VORL]\n"country"=1:CN\\x00\n"city"=1:Beijing\\x00\n')
        os.chmod(os.path.join(own, "registry.reg"), 0o600)
        with open(os.path.join(own, "windows", "kivnetwork.ini"), "w") as f:
            f.write("[stat]\r\ntotalusedsec=3600\r\n")
        own_env = dict(ENV, KIV_PREFIX=own)
        for extra, want in [([], b'region "CN/Beijing", use time 3600 s'),
                            (["--used", "5", "--city", "Shanghai"],
                             b'region "CN/Shanghai", use time 5 s')]:
            rc, out, err = run(kivlist, "explain", "--own-viewer", "--counts",
                               *(list_files(samples, False) + extra), env=own_env)
            check(rc == 0 and out.startswith(b"viewer (from this machine's own settings): " + want),
                  "--own-viewer %r: %d %r %r" % (extra, rc, out[:200], err))

        # The page, as Chromium shows it, against explain.
        parsed = report_matches_explain(kivlist, list_files(samples, False),
                                        ["--country", "CN", "--used", "100"], tmp, "samples")
        if parsed:
            text = "".join(parsed.text)
            for shown in ["fixedTimeStamp=20261222", "varyTimeStamp=2026122215", "expCyc=60",
                          "TimeGen=2026-12-22 15:00:00", "\u65b0\u95fb", "Group 5",
                          "whitelist:"]:
                check(shown in text, "page does not show %r" % shown)
        report_matches_explain(kivlist, random_lists(tmp, 11),
                               ["--country", "CN", "--used", "100"], tmp, "random 11")

        # A list whose decoded text passes the 256 MiB cap is named as such.
        big = os.path.join(tmp, "big_timevary.xml.gz")
        with open(big, "wb") as f:
            z = zlib.compressobj(1, zlib.DEFLATED, 31)
            f.write(z.compress(b"<Channels>"))
            block = b"<Channel ID=\"1\"/>" * 4096
            for _ in range((257 << 20) // len(block)):
                f.write(z.compress(block))
            f.write(z.compress(b"</Channels>") + z.flush())
        limit = b"the decoded list exceeds the 256 MiB limit"
        fixed = os.path.join(samples, "channels_fixed.xml.gz")
        freq = os.path.join(samples, "channels_frequentvary.xml.gz")
        for args, want_rc, stream in [(["check", big], 1, 1), (["decode", big], 1, 2),
                                      (["tree", big], 2, 2),
                                      (["compose", "--fixed", fixed, "--timevary", big,
                                        "--frequent", freq], 1, 2)]:
            rc, out, err = run(kivlist, *args)
            text = out if stream == 1 else err
            check(rc == want_rc and limit in text and b"not a readable gzip" not in text,
                  "%s of a list past the cap: %d %r %r" % (args[0], rc, out[:300], err[:300]))

    for f in FAILURES:
        print("FAIL:", f)
    print("%d failure(s)" % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
