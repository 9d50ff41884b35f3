#!/usr/bin/env python3
"""`kivlist tree` on small generated fixtures: escaping works on characters of
the code page (a trail byte 0x5C of a double-byte character is not a
backslash), and depth beyond 64 is printed as a number, so the output stays
linear in the input; plus the uniform usage errors of the command line.

usage: tree_test.py KIVLIST
"""
import os
import subprocess
import sys
import tempfile


def run(kivlist, env, *args):
    p = subprocess.run([kivlist] + list(args), env=env, capture_output=True, timeout=60)
    return p.returncode, p.stdout, p.stderr


def main():
    kivlist = os.path.abspath(sys.argv[1])
    failures = []

    def check(ok, what):
        if not ok:
            failures.append(what)

    with tempfile.TemporaryDirectory() as tmp:
        prefix = os.path.join(tmp, "prefix")
        os.mkdir(prefix)
        with open(os.path.join(prefix, "system.ini"), "w") as f:
            f.write("[system]\nacp=936\n")
        env = dict(os.environ, KIV_PREFIX=prefix)

        # "\x95\x5c" is one GBK character (its trail byte is 0x5C); the lone
        # backslash after it is a character of its own.
        path = os.path.join(tmp, "dbcs.xml")
        with open(path, "wb") as f:
            f.write(b'<r a="\x95\x5c\\"><c>\x95\x5c\\\t</c></r>')
        rc, out, err = run(kivlist, env, "tree", path, "--attr", "a")
        check(rc == 0 and out == b'r a="\x95\x5c\\\\"\n  c = \x95\x5c\\\\\\t\n',
              "double-byte escaping: %d %r %r" % (rc, out, err))

        # Control bytes from the list never reach the terminal as they are:
        # ESC, BEL and the rest are escaped in values, also with --utf8.
        path = os.path.join(tmp, "ctl.xml")
        with open(path, "wb") as f:
            f.write(b'<r a="\x1b[31mred\x07"><c>x&#27;]0;title&#7;\x7f</c></r>')
        for extra in ([], ["--utf8"], ["--raw"]):
            rc, out, err = run(kivlist, env, "tree", path, "--attr", "a", *extra)
            check(rc == 0 and out == b'r a="\\x1b[31mred\\x07"\n  c = x\\x1b]0;title\\x07\\x7f\n',
                  "control bytes %r: %d %r %r" % (extra, rc, out, err))
        # --utf8 converts the code page's text; C1 controls that come out of
        # the conversion are escaped as well.
        path = os.path.join(tmp, "gbk.xml")
        with open(path, "wb") as f:
            f.write("<r><c>\u9891\u9053</c></r>".encode("gbk"))
        rc, out, err = run(kivlist, env, "tree", path, "--utf8")
        check(rc == 0 and out == "r\n  c = \u9891\u9053\n".encode(), "--utf8: %d %r" % (rc, out))

        # 20,000 levels: indentation up to 64, then the depth as a number.
        depth = 20000
        path = os.path.join(tmp, "deep.xml")
        with open(path, "wb") as f:
            f.write(b"<a>" * depth + b"</a>" * depth)
        rc, out, err = run(kivlist, env, "tree", path)
        lines = out.split(b"\n")
        check(rc == 0 and len(lines) == depth + 1, "deep: %d lines, %r" % (len(lines), err[:200]))
        if len(lines) > depth:
            check(lines[0] == b"a" and lines[64] == b"  " * 64 + b"a", "deep: indented lines")
            check(lines[65] == b"[65] a" and lines[depth - 1] == b"[%d] a" % (depth - 1),
                  "deep: numbered lines %r %r" % (lines[65], lines[depth - 1]))
        check(len(out) < 12 * depth, "deep: output of %d bytes is not linear" % len(out))

        # Usage errors are uniform: status 2 and a message; --help is status 0.
        for args, want in [(["tree"], 2), (["tree", path, "--bogus"], 2), (["bogus"], 2), ([], 2),
                           (["tree", "--help"], 0), (["--help"], 0), (["compose", "--help"], 0),
                           (["compose", "--fixed", "x"], 2),
                           (["compose", "--fixed", "a", "--timevary", "b", "--frequent", "c",
                             "--codepage", "0"], 2)]:
            rc, out, err = run(kivlist, env, *args)
            check(rc == want and (want == 0 or err), "%r: status %d %r" % (args, rc, err))
        rc, out, _ = run(kivlist, env, "tree", "--help")
        check(b"[20000] " in out and b"64" in out, "tree --help describes the depth numbers")

    for f in failures:
        print("FAIL:", f)
    print("%d failure(s)" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
