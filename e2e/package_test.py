#!/usr/bin/env python3
"""The Debian packages of `make package`, checked as a fresh install sees them:
each package's control data and files (the library alone with its symbols,
shlibs and ldconfig trigger; the development files; the tools with manual
pages, the stand-ins in the private folder and the samples; copyright and
changelogs in every documentation folder), then all of them unpacked into one
throw-away root (dpkg -x), where the checks of e2e/install_test.py run: the
installed tree, the example host built against it through pkg-config and
find_package, and run on the installed stand-ins and samples.

usage: package_test.py PACKAGE_DIR
"""
import glob
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import install_test  # noqa: E402
from install_test import check, run  # noqa: E402

LIB, DEV, TOOLS = "libkivchannellistget1", "libkivchannellistget-dev", "kivchannellist-tools"


def field(deb, name):
    return run(["dpkg-deb", "-f", deb, name])[1].strip()


def contents(deb):
    """The package's files and links, as absolute paths ('/usr/...')."""
    rc, out, _ = run(["dpkg-deb", "-c", deb])
    paths = []
    for line in out.splitlines():
        name = line.split(None, 5)[5].split(" -> ")[0]
        if not name.endswith("/"):
            paths.append(name[1:])
    return paths


def control_file(deb, name):
    rc, out, _ = run(["dpkg-deb", "-I", deb, name])
    return out if rc == 0 else None


def main():
    pkgdir = os.path.abspath(sys.argv[1])
    debs = {}
    for deb in glob.glob(os.path.join(pkgdir, "*.deb")):
        debs[field(deb, "Package")] = deb
    for pkg in (LIB, DEV, TOOLS):
        if not check(pkg in debs, "no package %s among %r" % (pkg, sorted(debs))):
            return 1
    arch = run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"])[1].strip()
    libdir = "/usr/lib/" + arch
    version = field(debs[LIB], "Version")
    check(re.fullmatch(re.escape(install_test.VERSION) + r"-[0-9A-Za-z.+~]+", version) is not None,
          "a Debian revision: %r" % version)

    # Every package: copyright, the Debian changelog and the upstream one.
    for pkg in (LIB, DEV, TOOLS):
        files = contents(debs[pkg])
        for doc in ("copyright", "changelog.Debian.gz", "changelog.gz"):
            check("/usr/share/doc/%s/%s" % (pkg, doc) in files, "%s: no %s" % (pkg, doc))
        check(field(debs[pkg], "Maintainer") and "localhost" not in field(debs[pkg], "Maintainer"),
              "%s: maintainer %r" % (pkg, field(debs[pkg], "Maintainer")))
        check(len(field(debs[pkg], "Description").splitlines()) > 2,
              "%s: a description" % pkg)

    # The runtime: the library and its link by soname only, its symbols and
    # shlibs files, the ldconfig trigger.
    lib_files = [f for f in contents(debs[LIB]) if not f.startswith("/usr/share/doc/")]
    check(sorted(lib_files) == [libdir + "/libKivChannelListGet.so.1",
                                libdir + "/libKivChannelListGet.so." + install_test.VERSION],
          "%s holds %r" % (LIB, lib_files))
    shlibs = control_file(debs[LIB], "shlibs") or ""
    check(re.search(r"^libKivChannelListGet 1 %s " % LIB, shlibs, re.M) is not None,
          "shlibs: %r" % shlibs)
    symbols = control_file(debs[LIB], "symbols") or ""
    check("DllGetClassObject@Base" in symbols, "symbols: %r" % symbols)
    check("activate-noawait ldconfig" in (control_file(debs[LIB], "triggers") or ""),
          "no ldconfig trigger")
    check(field(debs[LIB], "Multi-Arch") == "same", "%s: Multi-Arch same" % LIB)

    # The development files depend on exactly this runtime.
    dev_files = contents(debs[DEV])
    for f in ["/usr/include/kivchannellist/channel_list_host.h", libdir + "/libKivChannelListGet.so",
              libdir + "/pkgconfig/kivchannellist.pc",
              libdir + "/cmake/KivChannelListGet/KivChannelListGetConfig.cmake"]:
        check(f in dev_files, "%s: no %s" % (DEV, f))
    check(any(f.startswith("/usr/share/doc/%s/examples/host/" % DEV) for f in dev_files),
          "%s: no example host" % DEV)
    check("%s (= %s)" % (LIB, version) in field(debs[DEV], "Depends"),
          "%s depends on %r" % (DEV, field(debs[DEV], "Depends")))

    # The tools: programs, manual pages, the stand-ins in the private folder.
    tool_files = contents(debs[TOOLS])
    for tool in install_test.TOOLS:
        check("/usr/bin/" + tool in tool_files, "%s: no %s" % (TOOLS, tool))
        check("/usr/share/man/man1/%s.1.gz" % tool in tool_files, "%s: no %s.1" % (TOOLS, tool))
    for so in ("libvorl.so", "libzmod.so"):
        check(libdir + "/kivchannellist/" + so in tool_files, "%s: no private %s" % (TOOLS, so))
    check(not any(re.fullmatch(re.escape(libdir) + r"/[^/]+\.so[.0-9]*", f) for f in tool_files),
          "%s puts a library in the public folder" % TOOLS)
    check("%s (= %s)" % (LIB, version) in field(debs[TOOLS], "Depends"),
          "%s depends on %r" % (TOOLS, field(debs[TOOLS], "Depends")))

    # A fresh root with the three packages unpacked: the installed tree's checks.
    with tempfile.TemporaryDirectory() as tmp:
        stage = os.path.join(tmp, "root")
        for pkg in (LIB, DEV, TOOLS):
            rc, _, err = run(["dpkg", "-x", debs[pkg], stage])
            check(rc == 0, "dpkg -x %s: %s" % (pkg, err))
        root = stage + "/usr"
        example = install_test.check_tree(root, stage + libdir)
        if example:
            install_test.build_hosts(tmp, stage, root, stage + libdir, example)

    print("%d failure(s)" % len(install_test.failures))
    return 1 if install_test.failures else 0


if __name__ == "__main__":
    sys.exit(main())
