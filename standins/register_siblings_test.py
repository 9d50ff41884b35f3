#!/usr/bin/env python3
"""kiv_register_siblings as a user runs it: --help and --version, the default
stand-ins (beside the program, or in the install folder relative to it), and
refusals of what the readers cannot hold, with nothing written then.

usage: register_siblings_test.py TOOL VORL ZMOD RELDIR [INSTALLDIR]"""
import os
import shutil
import subprocess
import sys
import tempfile

tool, vorl, zmod, reldir = sys.argv[1:5]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAILED:", what)


def run(prefix, *args, exe=tool):
    env = dict(os.environ, KIV_PREFIX=prefix)
    p = subprocess.run([exe] + list(args), env=env, capture_output=True, timeout=60)
    return p.returncode, p.stdout.decode(), p.stderr.decode()


def registry(prefix):
    path = os.path.join(prefix, "registry.reg")
    return open(path, "rb").read() if os.path.exists(path) else b""


with tempfile.TemporaryDirectory() as tmp:
    prefix = os.path.join(tmp, "prefix")
    os.mkdir(prefix, 0o700)

    rc, out, err = run(prefix, "--help")
    check(rc == 0 and not err, "--help exits 0: %d %r" % (rc, err))
    for opt in ("--vorl", "--zmod", "--source", "--connect-timeout", "--low-speed-time",
                "--total-timeout", "--unregister", "--version"):
        check(opt in out, "--help explains " + opt)
    rc, out, err = run(prefix, "--version")
    check(rc == 0 and out.startswith("kiv_register_siblings "), "--version: %d %r" % (rc, out))

    # Defaults: the stand-ins beside the program (the build tree).
    rc, out, err = run(prefix, "--source", "http://127.0.0.1:9/lists")
    check(rc == 0 and vorl in out and zmod in out and "registry.reg" in out,
          "default stand-ins: %d %r %r" % (rc, out, err))
    good = registry(prefix)
    check(b"libvorl.so" in good and b"http://127.0.0.1:9/lists" in good, "written: %r" % good)

    # Refused, and nothing written.
    deep = tmp
    while len(deep) < 250:
        deep = os.path.join(deep, "d" * 40)
    os.makedirs(deep)
    long_lib = os.path.join(deep, "libvorl.so")
    shutil.copy(vorl, long_lib)
    base = "http://127.0.0.1:9/"
    cases = [
        (["--vorl", os.path.join(tmp, "missing.so")], "no such file"),
        (["--zmod", tmp], "no such file"),
        (["--vorl", long_lib], "at most 259"),
        (["--source", base + "p" * (2048 - len(base))], "at most 2047"),
        (["--low-speed-time", "0"], "not in range"),
        (["--bogus"], "not expected"),
    ]
    check(len(long_lib) >= 260, "a long path")
    for args, why in cases:
        rc, out, err = run(prefix, *args)
        check(rc in (1, 2) and why in err and registry(prefix) == good,
              "%r refused: %d %r" % (args[0], rc, err))
    rc, out, err = run(prefix, "--source", base + "p" * (2047 - len(base)))
    check(rc == 0, "a source of 2047 bytes: %d %r" % (rc, err))

    # Installed: the stand-ins in the install folder relative to the program.
    root = os.path.join(tmp, "root")
    os.makedirs(os.path.join(root, "bin"))
    libdir = os.path.normpath(os.path.join(root, "bin", reldir))
    os.makedirs(libdir, exist_ok=True)
    shutil.copy(tool, os.path.join(root, "bin"))
    for lib in (vorl, zmod):
        shutil.copy(lib, libdir)
    rc, out, err = run(prefix, exe=os.path.join(root, "bin", os.path.basename(tool)))
    found = [l.split(" = ", 1)[1] for l in out.splitlines() if "Zelvo.VORL = " in l]
    check(rc == 0 and found and os.path.normpath(found[0]) == os.path.join(libdir, "libvorl.so"),
          "installed stand-ins: %d %r %r" % (rc, out, err))
    os.remove(os.path.join(libdir, "libvorl.so"))
    rc, out, err = run(prefix, exe=os.path.join(root, "bin", os.path.basename(tool)))
    installed = len(sys.argv) > 5 and os.path.exists(os.path.join(sys.argv[5], "libvorl.so"))
    check(installed or rc == 1 and "cannot find the stand-in libvorl.so" in err and "--vorl" in err,
          "no stand-in: %d %r" % (rc, err))

    rc, out, err = run(prefix, "--unregister")
    check(rc == 0 and b"libvorl.so" not in registry(prefix), "--unregister: %d %r" % (rc, err))

    # A registry with a line that cannot be read is never rewritten: the tool
    # names the line and fails, and every other key stays.
    bad = registry(prefix) + b"[Viewer.Keep]\n\"country\"=1:cn\\x00\n\"oops\"=zz:not a type\n"
    with open(os.path.join(prefix, "registry.reg"), "wb") as f:
        f.write(bad)
    for args in ([], ["--unregister"]):
        rc, out, err = run(prefix, *args)
        check(rc == 1 and "could not be read whole" in err and "line" in err
              and registry(prefix) == bad, "unreadable registry %r: %d %r" % (args, rc, err))

    # A prefix others can write to is refused, naming the folder, and left as it is.
    shared = os.path.join(tmp, "shared")
    os.mkdir(shared)
    os.chmod(shared, 0o777)
    rc, out, err = run(shared, "--source", "http://127.0.0.1:9/lists")
    check(rc == 1 and shared in err and "other users" in err and registry(shared) == b"",
          "shared prefix refused: %d %r" % (rc, err))

sys.exit(1 if failures else 0)
