#!/usr/bin/env python3
"""Compares `kivlist tree` with Python's xml.etree.

First a few fixed cases check the tool itself (exit status, escaping, the
order of --attr). Then, for the well-formed XML files that Debian packages
install under /usr/share, the element tree, the attribute values and the text
of leaf elements that `kivlist tree` prints must equal what xml.etree reads.

Differences that the parser means to have are accounted for in the comparison:
no line-end or attribute white-space normalisation, numeric references that
it does not convert (above 255) or converts to a single byte (128 to 255), no
text for an element with children, and no text from white space that runs up
to a comment, CDATA section or processing instruction. Namespaces are undone
by mapping etree's {uri}name back to the prefixes in scope. A file that still
cannot be compared (other encodings, entities declared in a DTD, not
well-formed for etree) is skipped.

usage: etree_diff_test.py KIVLIST [--verbose] [--root DIR]
"""

import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

MIN_COMPARED = 300
MAX_FILE_BYTES = 2 * 1024 * 1024


def run_tree(kivlist, env, path, attrs):
    args = [kivlist, "tree", path]
    for a in attrs:
        args += ["--attr", a]
    p = subprocess.run(args, env=env, capture_output=True, timeout=60)
    return p.returncode, p.stdout, p.stderr


def unescape(b):
    out = bytearray()
    i = 0
    while i < len(b):
        c = b[i]
        if c == 0x5C and i + 1 < len(b):
            n = b[i + 1]
            out += {0x5C: b"\\", 0x72: b"\r", 0x6E: b"\n", 0x74: b"\t"}.get(n, bytes([c, n]))
            i += 2
        else:
            out.append(c)
            i += 1
    return bytes(out)


NUMERIC_REF = re.compile(r"&#(x[0-9a-fA-F]+|[0-9]+);")


def ours_to_str(raw):
    """Our decoded bytes as etree would give them: single bytes from numeric
    references 128-255 become that code point, references left as written
    are converted."""
    s = raw.decode("utf-8", "surrogateescape")
    s = "".join(chr(ord(c) - 0xDC00) if 0xDC80 <= ord(c) <= 0xDCFF else c for c in s)

    def conv(m):
        v = m.group(1)
        n = int(v[1:], 16) if v[0] == "x" else int(v)
        return chr(n) if 0 < n < 0x110000 else m.group(0)

    return NUMERIC_REF.sub(conv, s)


def line_ends(s):
    return s.replace("\r\n", "\n").replace("\r", "\n")


def same_attr(ours, theirs):
    norm = lambda s: line_ends(s).replace("\n", " ").replace("\t", " ")
    return norm(ours_to_str(ours)) == norm(theirs)


WS = re.compile(r"[ \t\r\n]+")


def same_text(ours, theirs):
    a = line_ends(ours_to_str(ours))
    b = line_ends(theirs)
    if a == b:
        return True
    # White space before a comment, CDATA section or processing instruction
    # gives no text here.
    return WS.sub("", a) == WS.sub("", b)


def declared_encoding(data):
    m = re.match(rb"\s*<\?xml[^>]*encoding\s*=\s*[\"']([^\"']+)", data)
    return m.group(1).decode("ascii", "replace").lower() if m else "utf-8"


def expected_elements(data):
    """(depth, names, {attr: value}, text or None) per element in document
    order; `names` are the qualified names the element may carry."""
    out = []
    scopes = [{"xml": "http://www.w3.org/XML/1998/namespace"}]
    pending = []
    depth = 0
    parser = ET.XMLPullParser(events=("start", "end", "start-ns"))
    parser.feed(data)
    parser.close()
    stack = []
    for event, item in parser.read_events():
        if event == "start-ns":
            pending.append(item)
        elif event == "start":
            scope = dict(scopes[-1])
            for prefix, uri in pending:
                scope[prefix] = uri
            pending = []
            scopes.append(scope)
            tag = item.tag
            if tag.startswith("{"):
                uri, local = tag[1:].split("}", 1)
                names = {(p + ":" + local if p else local) for p, u in scope.items() if u == uri}
            else:
                names = {tag}
            entry = [depth, names, item]
            out.append(entry)
            stack.append(entry)
            depth += 1
        else:
            scopes.pop()
            depth -= 1
            stack.pop()
    result = []
    for d, names, elem in out:
        attrs = {k: v for k, v in elem.attrib.items() if not k.startswith("{")}
        text = None
        if len(elem) == 0:
            text = elem.text or ""
        result.append((d, names, attrs, text))
    return result


def parse_line(line, attrs_present):
    """Splits one printed line given the attribute names it should hold, in
    order. Returns (depth, name, {attr: raw value}, raw text) or None."""
    stripped = line.lstrip(b" ")
    indent = len(line) - len(stripped)
    if indent % 2:
        return None
    sp = stripped.find(b" ")
    name = stripped if sp < 0 else stripped[:sp]
    rest = b"" if sp < 0 else stripped[sp:]
    values = {}
    for i, a in enumerate(attrs_present):
        head = b" " + a.encode() + b'="'
        if not rest.startswith(head):
            return None
        rest = rest[len(head):]
        if i + 1 < len(attrs_present):
            end = rest.find(b'" ' + attrs_present[i + 1].encode() + b'="')
        else:
            end = rest.find(b'" = ')
            if end < 0:
                end = len(rest) - 1 if rest.endswith(b'"') else -1
        if end < 0:
            return None
        values[a] = unescape(rest[:end])
        rest = rest[end + 1:]
    text = None
    if rest:
        if not rest.startswith(b" = "):
            return None
        text = unescape(rest[3:])
    return indent // 2, name, values, text


def compare_file(kivlist, env, path):
    """Returns ("skip", reason), ("ok", notes) or ("fail", message)."""
    try:
        with open(path, "rb") as f:
            data = f.read(MAX_FILE_BYTES + 1)
    except OSError as e:
        return "skip", "unreadable: %s" % e
    if len(data) > MAX_FILE_BYTES:
        return "skip", "large"
    if b"<!ENTITY" in data:
        return "skip", "entities declared"
    if declared_encoding(data) not in ("utf-8", "utf8", "us-ascii", "ascii"):
        return "skip", "encoding"
    if data.startswith((b"\xff\xfe", b"\xfe\xff")):
        return "skip", "utf-16"
    try:
        data.decode("utf-8")
        expected = expected_elements(data)
    except (ET.ParseError, UnicodeDecodeError, ValueError) as e:
        return "skip", "not well-formed for etree: %s" % e
    names = sorted({a for _, _, attrs, _ in expected for a in attrs if " " not in a})
    rc, out, err = run_tree(kivlist, env, path, names)
    if rc != 0:
        return "fail", "exit status %d: %s" % (rc, err.decode("utf-8", "replace").strip())
    lines = out.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    if len(lines) != len(expected):
        return "fail", "%d elements printed, etree has %d" % (len(lines), len(expected))
    for n, (line, (depth, tags, attrs, text)) in enumerate(zip(lines, expected), 1):
        present = [a for a in names if attrs.get(a, "") != ""]
        got = parse_line(line, present)
        where = "element %d %r" % (n, sorted(tags))
        if got is None:
            return "fail", "%s: line %r does not hold the attributes %r" % (where, line[:200], present)
        gdepth, gname, gvalues, gtext = got
        if gdepth != depth:
            return "fail", "%s: depth %d, etree %d" % (where, gdepth, depth)
        if gname.decode("utf-8", "replace") not in tags:
            return "fail", "%s: name %r" % (where, gname)
        for a in present:
            if not same_attr(gvalues[a], attrs[a]):
                return "fail", "%s: attribute %s=%r, etree %r" % (where, a, gvalues[a], attrs[a])
        theirs = text or ""
        ours = gtext or b""
        if not same_text(ours, theirs):
            return "fail", "%s: text %r, etree %r" % (where, ours[:200], theirs[:200])
    return "ok", ""


def self_test(kivlist, env, tmp):
    """The tool's own behaviour on small fixtures."""
    failures = []

    def case(name, content, attrs, want_rc, want_out, want_err=None):
        path = os.path.join(tmp, name)
        if content is not None:
            with open(path, "wb") as f:
                f.write(content)
        rc, out, err = run_tree(kivlist, env, path, attrs)
        if rc != want_rc or (want_out is not None and out != want_out) or (
                want_err is not None and want_err not in err):
            failures.append("%s: status %d, output %r, error %r" % (name, rc, out, err))

    case("ok.xml", b'<r b="2" a="x\\y"><c a="1">t\tx\r\n</c><d/><e>&lt;&#65;</e></r>',
         ["a", "b"], 0,
         b'r a="x\\\\y" b="2"\n  c a="1" = t\\tx\\r\\n\n  d\n  e = <A\n')
    case("bad.xml", b"<r><c></r>", [], 1, b"r\n  c\n",
         b"End tag 'r' at offset 7 does not match start tag 'c' at offset 3")
    case("empty.xml", b"", [], 1, b"", b"Empty document")
    case("missing.xml", None, [], 2, b"", b"no such file")
    rc, out, _ = subprocess.run([kivlist, "tree", "--help"], env=env, capture_output=True).returncode, \
        None, None
    if rc != 0:
        failures.append("--help: status %d" % rc)
    return failures


def main():
    args = sys.argv[1:]
    if not args:
        print(__doc__)
        return 2
    kivlist = os.path.abspath(args[0])
    verbose = "--verbose" in args
    root = "/usr/share"
    if "--root" in args:
        root = args[args.index("--root") + 1]

    with tempfile.TemporaryDirectory() as tmp:
        prefix = os.path.join(tmp, "prefix")
        os.makedirs(prefix)
        # The files are UTF-8: a single-byte code page reads them byte by byte.
        with open(os.path.join(prefix, "system.ini"), "w") as f:
            f.write("[system]\nacp=65001\n")
        env = dict(os.environ, KIV_PREFIX=prefix, LC_ALL="C.UTF-8")

        failures = self_test(kivlist, env, tmp)
        for f in failures:
            print("FAIL self-test:", f)

        paths = []
        for dirpath, _, files in os.walk(root):
            for name in files:
                if name.endswith(".xml"):
                    p = os.path.join(dirpath, name)
                    if os.path.isfile(p) and not os.path.islink(p):
                        paths.append(p)
        paths.sort()

        results = {}
        with concurrent.futures.ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 2)) as pool:
            futures = {pool.submit(compare_file, kivlist, env, p): p for p in paths}
            for fut in concurrent.futures.as_completed(futures):
                try:
                    results[futures[fut]] = fut.result()
                except Exception as e:  # a comparison that broke is a failure
                    results[futures[fut]] = ("fail", "comparison raised %r" % e)

    compared = sum(1 for k, _ in results.values() if k == "ok")
    failed = [(p, m) for p, (k, m) in sorted(results.items()) if k == "fail"]
    skipped = [(p, m) for p, (k, m) in sorted(results.items()) if k == "skip"]
    for p, m in failed:
        print("FAIL %s: %s" % (p, m))
    if verbose:
        for p, m in skipped:
            print("skip %s: %s" % (p, m))
    print("%d files: %d compared, %d skipped, %d failed" %
          (len(results), compared, len(skipped), len(failed)))
    if compared < MIN_COMPARED:
        print("FAIL: only %d files compared, at least %d needed" % (compared, MIN_COMPARED))
        return 1
    return 1 if failed or failures else 0


if __name__ == "__main__":
    sys.exit(main())
