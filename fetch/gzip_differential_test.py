#!/usr/bin/env python3
"""Compares `kivlist decode` with GNU gzip (`gzip -dc`) on a corpus built here.

The corpus: sizes from 0 bytes to several MB, levels 1 to 9, names and comments
in the header, FEXTRA and FHCRC written by hand, members from pigz, two and three
members concatenated, and damaged files. Where the list reader differs from gzip
by design, the case says how:
  tail      bytes after the last member that are no gzip header are passed
            through (gzip drops them with a warning, or calls a lone trailing
            byte a member cut short);
  fault     gzip refuses (cut short, wrong CRC); the expected output is what
            was decoded up to the fault;
  nothing   the reader gives no text ("but decompression failed"), also for an
            empty member, which gzip accepts as empty;
  plain     no gzip magic: passed through unchanged, as `gzip -dcf` does.

usage: gzip_differential_test.py KIVLIST
"""
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

UNPACKED = "解压成功".encode("gbk")
UNPACK_FAILED = "但解压失败".encode("gbk")


def list_text(size, seed):
    rnd = random.Random(seed)
    parts = ['<?xml version="1.0" encoding="gb2312"?>\r\n<channels>\r\n'.encode()]
    n = len(parts[0])
    while n < size:
        line = ('<channel id="%d" name="\u4e2d\u6587%d" users="%d"/>\r\n' % (
            rnd.randrange(100000), rnd.randrange(977), rnd.randrange(65536))).encode("gbk")
        parts.append(line)
        n += len(line)
    return b"".join(parts)[:size]


def noise(size, seed):
    return random.Random(seed).randbytes(size)


def raw_deflate(data, level):
    c = zlib.compressobj(level, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def member(data, level=6, method=8, name=None, comment=None, extra=None, hcrc=False,
           bad_crc=False):
    flags = (0x08 if name is not None else 0) | (0x10 if comment is not None else 0) | \
            (0x04 if extra is not None else 0) | (0x02 if hcrc else 0)
    head = bytes([0x1F, 0x8B, method, flags]) + struct.pack("<I", 1700000000) + b"\x00\x03"
    if extra is not None:
        head += struct.pack("<H", len(extra)) + extra
    if name is not None:
        head += name + b"\x00"
    if comment is not None:
        head += comment + b"\x00"
    if hcrc:
        head += struct.pack("<H", zlib.crc32(head) & 0xFFFF)
    crc = zlib.crc32(data) ^ (1 if bad_crc else 0)
    return head, head + raw_deflate(data, level) + struct.pack("<II", crc, len(data) & 0xFFFFFFFF)


def run(cmd, stdin=None):
    p = subprocess.run(cmd, stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return p.returncode, p.stdout, p.stderr


class Corpus:
    def __init__(self, work):
        self.work = work
        self.cases = []  # (name, file, kind, extra)
        self.count = 0

    def put(self, name, blob, kind, **extra):
        self.count += 1
        path = os.path.join(self.work, "%03d.xml.gz" % self.count)
        with open(path, "wb") as f:
            f.write(blob)
        self.cases.append((name, path, kind, extra))
        return path

    def tool(self, cmd, data):
        src = os.path.join(self.work, "src.bin")
        with open(src, "wb") as f:
            f.write(data)
        rc, out, err = run(cmd + [src])
        if rc != 0:
            raise RuntimeError("%s failed: %s" % (cmd, err.decode(errors="replace")))
        return out


def build(c, have_zopfli):
    text3m = list_text(3_000_000, 1)
    noise3m = noise(3_000_000, 2)
    sizes = [0, 1, 1000, 4095, 4096, 65535, 65536, 65537, 300000]
    for size in sizes:
        c.put("gzip -6 text %d" % size, c.tool(["gzip", "-6", "-c", "-n"], list_text(size, size)),
              "same" if size else "nothing")
        c.put("gzip -6 noise %d" % size, c.tool(["gzip", "-6", "-c", "-N"], noise(size, size)),
              "same" if size else "nothing")
    for level in range(1, 10):
        c.put("gzip -%d text 3 MB (name stored)" % level,
              c.tool(["gzip", "-%d" % level, "-c", "-N"], text3m), "same")
    for level in (1, 6, 9):
        c.put("gzip -%d noise 3 MB" % level, c.tool(["gzip", "-%d" % level, "-c"], noise3m), "same")
    c.put("pigz -6 text 3 MB", c.tool(["pigz", "-6", "-c", "-p", "4"], text3m), "same")
    c.put("pigz -9 small blocks", c.tool(["pigz", "-9", "-c", "-b", "32", "-p", "4"], text3m),
          "same")
    c.put("pigz independent blocks", c.tool(["pigz", "-c", "-i", "-b", "64"], noise3m), "same")
    c.put("pigz -1 text 300000", c.tool(["pigz", "-1", "-c"], list_text(300000, 7)), "same")
    if have_zopfli:
        c.put("pigz -11 (zopfli)", c.tool(["pigz", "-11", "-c"], list_text(40000, 8)), "same")

    a, b, d = list_text(70000, 11), noise(5000, 12), list_text(123456, 13)
    _, ma = member(a, name=b"channels_fixed.xml", comment=b"fixed list")
    _, mb = member(b, extra=b"AB\x04\x00data" + bytes(300), hcrc=True)
    _, md = member(d, level=9, name=b"n", comment=b"c", extra=b"x" * 9000, hcrc=True)
    c.put("name and comment", ma, "same")
    c.put("FEXTRA and FHCRC", mb, "same")
    c.put("every flag, long extra field", md, "same")
    c.put("two members", ma + mb, "same")
    c.put("three members", mb + c.tool(["pigz", "-c"], d) + ma, "same")
    c.put("gzip and pigz members", c.tool(["gzip", "-c"], a) + c.tool(["pigz", "-c"], text3m),
          "same")
    c.put("stray newline after the end", ma + b"\n", "tail", tail=b"\n")
    c.put("garbage after the end", mb + b"garbage\x00\xff after", "tail",
          tail=b"garbage\x00\xff after")
    c.put("garbage after two members", ma + mb + b"\r\n\r\n", "tail", tail=b"\r\n\r\n")
    c.put("lone 0x1F after a member", ma + b"\x1f", "tail", tail=b"\x1f")

    head, full = member(d, level=6)
    body = full[len(head):-8]
    for cut in (len(head) + 200, len(head) + len(body) // 3, len(head) + len(body) - 30):
        expected = zlib.decompressobj(-15).decompress(full[len(head):cut])
        assert expected and d.startswith(expected) and len(expected) < len(d)
        c.put("cut short at %d of %d" % (cut, len(full)), full[:cut], "fault", expected=expected)
    c.put("cut short in the trailer", full[:-5], "fault", expected=d)
    c.put("cut short in the header", full[:len(head) - 3], "nothing")
    _, bad = member(a, bad_crc=True)
    c.put("wrong CRC", bad, "fault", expected=a)
    c.put("wrong CRC stops before the next member", bad + mb, "fault", expected=a)
    _, m7 = member(a, method=7)
    c.put("wrong method byte", m7, "nothing")
    c.put("empty member", member(b"")[1], "nothing")
    c.put("plain XML under a .gz name", list_text(5000, 21), "plain")
    c.put("plain bytes starting with 0x1F", b"\x1f\x00not gzip", "plain")
    c.put("a lone 0x1F", b"\x1f", "plain")


def check(kivlist, case, have_pigz_ok=True):
    name, path, kind, extra = case
    rc, out, err = run([kivlist, "decode", path])
    grc, gout, gerr = run(["gzip", "-dc", path])
    problems = []
    if kind == "same":
        if grc != 0:
            problems.append("gzip itself failed (%d): %s" % (grc, gerr.decode(errors="replace")))
        expected = gout
    elif kind == "tail":
        # gzip warns (2) about trailing garbage, and reads a lone trailing byte
        # as a member cut short (1); either way it writes the decoded members.
        if grc not in (0, 1, 2):
            problems.append("gzip failed (%d)" % grc)
        expected = gout + extra["tail"]
    elif kind == "fault":
        if grc == 0:
            problems.append("gzip accepted a damaged file")
        expected = extra["expected"]
        if not expected.startswith(gout):
            problems.append("gzip's partial output is no prefix of the expected output")
    elif kind == "plain":
        frc, fout, _ = run(["gzip", "-dcf", path])
        expected = fout
        if frc != 0:
            problems.append("gzip -dcf failed")
    else:
        expected = None

    if expected is None:
        if rc != 1 or out != b"" or UNPACK_FAILED not in err:
            problems.append("expected no text and exit 1, got exit %d, %d bytes, %r" %
                            (rc, len(out), err))
    else:
        if rc != 0:
            problems.append("exit %d, stderr %r" % (rc, err))
        if UNPACKED not in err:
            problems.append("read part %r" % err)
        if out != expected:
            at = next((i for i in range(min(len(out), len(expected))) if out[i] != expected[i]),
                      min(len(out), len(expected)))
            problems.append("output differs: %d bytes, expected %d, first difference at %d" %
                            (len(out), len(expected), at))
    return problems


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    kivlist = sys.argv[1]
    for tool in ("gzip", "pigz"):
        if shutil.which(tool) is None:
            print("FAIL: %s is not installed" % tool, file=sys.stderr)
            return 1
    work = tempfile.mkdtemp(prefix="kiv-gzipdiff-")
    try:
        os.environ["KIV_PREFIX"] = os.path.join(work, "prefix")
        c = Corpus(work)
        have_zopfli = run(["pigz", "-11", "-c"], stdin=subprocess.DEVNULL)[0] == 0
        build(c, have_zopfli)
        failed = 0
        for case in c.cases:
            problems = check(kivlist, case)
            status = "ok  " if not problems else "FAIL"
            print("%s %-7s %s" % (status, case[2], case[0]))
            for p in problems:
                print("       " + p)
            failed += bool(problems)
        print("%d cases, %d failed" % (len(c.cases), failed))
        return 1 if failed else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
