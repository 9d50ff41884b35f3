#!/usr/bin/env python3
"""Installs the build tree into a staging directory (cmake --install with
DESTDIR), checks what is installed, registers the library with the installed
kivhost and runs its --demo, builds the installed example host outside the
tree against it twice (through pkg-config, through find_package) and runs both
against the installed library, stand-ins and samples.

e2e/package_test.py runs the same checks on the Debian packages, unpacked.

usage: install_test.py BUILD_DIR SOURCE_DIR INSTALL_PREFIX
"""
import glob
import os
import shutil
import subprocess
import sys
import tempfile

failures = []
VERSION = "1.0.12.29"
TOOLS = ["kivhost", "kivlist", "kiv_register_siblings"]
# The example's executable: its CMake target name (older trees: outside_host).
EXAMPLE_TARGETS = ["kiv_host_example", "outside_host", "host"]


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, flush=True)
    return ok


def run(args, **kw):
    p = subprocess.run(args, capture_output=True, timeout=600, **kw)
    return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")


def find_libdir(root):
    """The folder of libKivChannelListGet.so.1 under the installed prefix `root`."""
    for d in glob.glob(root + "/lib/*-linux-gnu") + glob.glob(root + "/lib*"):
        if os.path.exists(os.path.join(d, "libKivChannelListGet.so.1")):
            return d
    return None


def check_tree(root, libdir):
    """What an installed prefix holds: the versioned library with its links, one
    public header, the host packages, the tools with their manual pages, the
    stand-ins in their private folder (not beside the public libraries), the
    samples and the example host. Returns the example's folder."""
    real = os.path.realpath(os.path.join(libdir, "libKivChannelListGet.so"))
    check(real.endswith("libKivChannelListGet.so." + VERSION), "versioned library: %s" % real)
    headers = [os.path.relpath(p, root) for p in glob.glob(root + "/include/**/*", recursive=True)
               if os.path.isfile(p)]
    check(headers == ["include/kivchannellist/channel_list_host.h"],
          "only the public header is installed: %r" % headers)
    for rel in ["pkgconfig/kivchannellist.pc",
                "cmake/KivChannelListGet/KivChannelListGetConfig.cmake",
                "cmake/KivChannelListGet/KivChannelListGetConfigVersion.cmake",
                "kivchannellist/libvorl.so", "kivchannellist/libzmod.so"]:
        check(os.path.exists(os.path.join(libdir, rel)), "installed: %s" % rel)
    public = sorted(os.path.basename(p) for p in glob.glob(libdir + "/*.so*"))
    check(all(p.startswith("libKivChannelListGet.so") for p in public),
          "only the library in the public library folder: %r" % public)
    for tool in TOOLS:
        check(os.access(os.path.join(root, "bin", tool), os.X_OK), "installed: bin/%s" % tool)
        if shutil.which("help2man"):
            pages = glob.glob(os.path.join(root, "share/man/man1", tool + ".1*"))
            check(len(pages) == 1, "manual page of %s: %r" % (tool, pages))
    samples = os.path.join(root, "share/kivchannellist/samples")
    check(len(glob.glob(samples + "/*.xml.gz")) == 12, "installed: 12 samples")
    examples = glob.glob(os.path.join(root, "share/doc/*/examples/host"))
    if not check(len(examples) == 1, "one example host folder: %r" % examples):
        return None
    for name in ["host.cpp", "CMakeLists.txt"]:
        check(glob.glob(os.path.join(examples[0], name + "*")), "example: %s" % name)
    return examples[0]


def build_hosts(tmp, stage, root, libdir, example):
    """Registers the installed stand-ins on the installed samples in a prefix of
    its own, builds the installed example host against the installed files
    through pkg-config and through find_package, and runs both: each must
    receive a channel list."""
    samples = os.path.join(root, "share/kivchannellist/samples")
    kprefix = os.path.join(tmp, "prefix")
    os.mkdir(kprefix)
    with open(os.path.join(kprefix, "system.ini"), "w") as f:
        f.write("[system]\nacp=936\n")
    env = dict(os.environ, KIV_PREFIX=kprefix)
    private = os.path.join(libdir, "kivchannellist")
    rc, out, err = run([os.path.join(root, "bin/kiv_register_siblings"),
                        "--vorl", os.path.join(private, "libvorl.so"),
                        "--zmod", os.path.join(private, "libzmod.so"),
                        "--source", "file://" + samples], env=env)
    check(rc == 0, "kiv_register_siblings: %s" % err)
    library = os.path.join(libdir, "libKivChannelListGet.so.1")

    # The installed host finds the installed files relative to itself: the
    # library it registers is the soname's file (which an upgrade keeps), and
    # --demo runs on the installed stand-ins and samples.
    kivhost = os.path.join(root, "bin/kivhost")
    rc, out, err = run([kivhost, "--register"], env=env)
    reg = ""
    if os.path.exists(os.path.join(kprefix, "registry.reg")):
        with open(os.path.join(kprefix, "registry.reg"), errors="replace") as f:
            reg = f.read()
    # Said in the host's line or seen in the registry file (which keeps the
    # Windows form of the path).
    said = library in out or library.replace("/", "\\x5C") in reg
    versioned = "libKivChannelListGet.so." + VERSION
    check(rc == 0 and said and versioned not in out and versioned not in reg,
          "kivhost --register: %d %r %r" % (rc, out, err))
    rc, out, err = run([kivhost, "--demo", "--once", "--timeout", "60"],
                       env=dict(os.environ, KIV_PREFIX=os.path.join(tmp, "unused")))
    if check(rc == 0 and "list 1," in out, "kivhost --demo: %d %r %r" % (rc, out[-1000:], err)):
        print("installed kivhost --demo:", next(l for l in out.splitlines() if "list 1," in l),
              flush=True)

    # A copy of the example, as a developer would start from it (the package
    # may have compressed a file of it).
    src = os.path.join(tmp, "example")
    shutil.copytree(example, src)
    for gz in glob.glob(src + "/*.gz"):
        run(["gunzip", gz])

    # Through pkg-config (the staging directory as the system root).
    pc_env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(libdir, "pkgconfig"),
                  PKG_CONFIG_SYSROOT_DIR=stage)
    rc, flags, err = run(["pkg-config", "--cflags", "--libs", "kivchannellist"], env=pc_env)
    check(rc == 0 and "-I" + root + "/include" in flags, "pkg-config: %r %r" % (flags, err))
    rc, version, _ = run(["pkg-config", "--modversion", "kivchannellist"], env=pc_env)
    check(version.strip() == VERSION, "pkg-config version %r" % version)
    host_pc = os.path.join(tmp, "host_pc")
    rc, out, err = run(["c++", "-std=c++17", "-Wall", "-Werror", os.path.join(src, "host.cpp"),
                        "-o", host_pc] + flags.split())
    if check(rc == 0, "pkg-config build: %s" % err[-2000:]):
        rc, out, err = run([host_pc, library], env=env)
        if check(rc == 0 and "OnGet with" in out, "pkg-config host: %d %r %r" % (rc, out, err)):
            print("built through pkg-config:", out.strip().splitlines()[-1], flush=True)

    # Through find_package: the imported target carries the header and the
    # installed library's path.
    hb = os.path.join(tmp, "hb")
    rc, out, err = run(["cmake", "-S", src, "-B", hb, "-G", "Ninja",
                        "-DCMAKE_PREFIX_PATH=" + root])
    if check(rc == 0, "find_package configure: %s" % (out + err)[-2000:]):
        rc, out, err = run(["cmake", "--build", hb])
        if check(rc == 0, "find_package build: %s" % (out + err)[-2000:]):
            exe = next((os.path.join(hb, t) for t in EXAMPLE_TARGETS
                        if os.access(os.path.join(hb, t), os.X_OK)), None)
            if check(exe is not None, "find_package: no example executable in %r" %
                     os.listdir(hb)):
                # The path compiled in is the staged one (the package is relocatable).
                rc, out, err = run([exe], env=env)
                if check(rc == 0 and "OnGet with" in out,
                         "find_package host: %d %r %r" % (rc, out, err)):
                    print("built through find_package:", out.strip().splitlines()[-1], flush=True)


def main():
    build, source, prefix = (os.path.abspath(a) for a in sys.argv[1:4])
    with tempfile.TemporaryDirectory() as tmp:
        stage = os.path.join(tmp, "stage")
        rc, out, err = run(["cmake", "--install", build], env=dict(os.environ, DESTDIR=stage))
        if not check(rc == 0, "cmake --install: %s" % err[-2000:]):
            return 1
        root = stage + prefix
        libdir = find_libdir(root)
        if check(libdir is not None, "no libKivChannelListGet.so.1 under %s" % root):
            example = check_tree(root, libdir)
            if example:
                build_hosts(tmp, stage, root, libdir, example)
    print("%d failure(s)" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
