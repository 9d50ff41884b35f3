#!/usr/bin/env python3
"""Installs the build tree into a staging directory (cmake --install with
DESTDIR), checks what is installed, builds a tiny host outside the tree against
it twice (through pkg-config, through find_package) and runs both against the
installed library, stand-ins and samples.

usage: install_test.py BUILD_DIR SOURCE_DIR INSTALL_PREFIX
"""
import glob
import os
import subprocess
import sys
import tempfile

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, flush=True)
    return ok


def run(args, **kw):
    p = subprocess.run(args, capture_output=True, timeout=600, **kw)
    return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")


def main():
    build, source, prefix = (os.path.abspath(a) for a in sys.argv[1:4])
    with tempfile.TemporaryDirectory() as tmp:
        stage = os.path.join(tmp, "stage")
        rc, out, err = run(["cmake", "--install", build],
                           env=dict(os.environ, DESTDIR=stage))
        if not check(rc == 0, "cmake --install: %s" % err[-2000:]):
            return 1
        root = stage + prefix
        libdir = next(d for d in glob.glob(root + "/lib*") + glob.glob(root + "/lib/*-linux-gnu")
                      if os.path.exists(os.path.join(d, "libKivChannelListGet.so.1")))
        # The versioned library with its links, one public header, the host
        # packages, the tools, the stand-ins and the samples.
        real = os.path.realpath(os.path.join(libdir, "libKivChannelListGet.so"))
        check(real.endswith("libKivChannelListGet.so.1.0.12.29"), "versioned library: %s" % real)
        headers = [os.path.relpath(p, root) for p in glob.glob(root + "/include/**/*", recursive=True)
                   if os.path.isfile(p)]
        check(headers == ["include/kivchannellist/channel_list_host.h"],
              "only the public header is installed: %r" % headers)
        for rel in ["pkgconfig/kivchannellist.pc", "cmake/KivChannelListGet/KivChannelListGetConfig.cmake",
                    "cmake/KivChannelListGet/KivChannelListGetConfigVersion.cmake",
                    "libvorl.so", "libzmod.so"]:
            check(os.path.exists(os.path.join(libdir, rel)), "installed: %s" % rel)
        for tool in ["kivhost", "kivlist", "kiv_register_siblings"]:
            check(os.access(os.path.join(root, "bin", tool), os.X_OK), "installed: bin/%s" % tool)
        samples = os.path.join(root, "share/kivchannellist/samples")
        check(len(glob.glob(samples + "/*.xml.gz")) == 12, "installed: 12 samples")

        # A prefix with the installed stand-ins serving the installed samples.
        kprefix = os.path.join(tmp, "prefix")
        os.mkdir(kprefix)
        with open(os.path.join(kprefix, "system.ini"), "w") as f:
            f.write("[system]\nacp=936\n")
        env = dict(os.environ, KIV_PREFIX=kprefix)
        rc, out, err = run([os.path.join(root, "bin/kiv_register_siblings"),
                            "--vorl", os.path.join(libdir, "libvorl.so"),
                            "--zmod", os.path.join(libdir, "libzmod.so"),
                            "--source", "file://" + samples], env=env)
        check(rc == 0, "kiv_register_siblings: %s" % err)
        library = os.path.join(libdir, "libKivChannelListGet.so.1")

        # Through pkg-config (the staging directory as the system root).
        pc_env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(libdir, "pkgconfig"),
                      PKG_CONFIG_SYSROOT_DIR=stage)
        rc, flags, err = run(["pkg-config", "--cflags", "--libs", "kivchannellist"], env=pc_env)
        check(rc == 0 and "-I" + root + "/include" in flags, "pkg-config: %r %r" % (flags, err))
        rc, version, _ = run(["pkg-config", "--modversion", "kivchannellist"], env=pc_env)
        check(version.strip() == "1.0.12.29", "pkg-config version %r" % version)
        host_pc = os.path.join(tmp, "host_pc")
        rc, out, err = run(["c++", "-std=c++17", "-Wall", "-Werror",
                            os.path.join(source, "examples/host/host.cpp"), "-o", host_pc]
                           + flags.split())
        if check(rc == 0, "pkg-config build: %s" % err[-2000:]):
            rc, out, err = run([host_pc, library], env=env)
            check(rc == 0 and "OnGet with" in out, "pkg-config host: %d %r %r" % (rc, out, err))

        # Through find_package: the imported target carries the header and the
        # installed library's path.
        hb = os.path.join(tmp, "hb")
        rc, out, err = run(["cmake", "-S", os.path.join(source, "examples/host"), "-B", hb,
                            "-G", "Ninja", "-DCMAKE_PREFIX_PATH=" + root])
        if check(rc == 0, "find_package configure: %s" % (out + err)[-2000:]):
            rc, out, err = run(["cmake", "--build", hb])
            if check(rc == 0, "find_package build: %s" % (out + err)[-2000:]):
                # The path compiled in is the staged one (the package is relocatable).
                rc, out, err = run([os.path.join(hb, "kiv_host_example")], env=env)
                check(rc == 0 and "OnGet with" in out, "find_package host: %d %r %r" % (rc, out, err))
    print("%d failure(s)" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
