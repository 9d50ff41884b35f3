#!/usr/bin/env python3
"""Checks that every folder includes only the folders its CMakeLists declares.

The source root is on the include path of every target, so the compiler alone
would let any folder reach any header. Here each folder's allowed folders are
the ones named in its CMakeLists (kiv_<folder>... targets, ${CMAKE_SOURCE_DIR}/
<folder>/ paths, the shared library target), closed over the module graph.
Tests (*_test.cpp and test support headers) may also use what TEST_DEPS and
kiv_testing name. Prints each include that breaks the rule; exit 1 if any.
"""
import os
import re
import sys

root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
SKIP = {"build", ".git", ".ci", "cmake", "samples"}
top = sorted(d for d in os.listdir(root)
             if os.path.isdir(os.path.join(root, d)) and d not in SKIP and not d.startswith("."))

# Targets that are not named after their folder.
TARGET_FOLDER = {"kiv_testing": "platform", "KivChannelListGet": "component"}


def folder_of_token(tok):
    if tok in TARGET_FOLDER:
        return TARGET_FOLDER[tok]
    m = re.match(r"kiv_([a-z]+)", tok)
    if m and m.group(1) in top:
        return m.group(1)
    m = re.match(r"kiv_standin", tok)
    if m:
        return "standins"
    return None


def declared(folder):
    """(production deps, test-only deps) named by the folder's CMakeLists files."""
    prod, test = set(), set()
    for dirpath, _, files in os.walk(os.path.join(root, folder)):
        if "CMakeLists.txt" not in files:
            continue
        text = open(os.path.join(dirpath, "CMakeLists.txt"), encoding="utf-8").read()
        text = re.sub(r"#[^\n]*", "", text)
        for m in re.finditer(r"kiv_module\(\s*\w+(.*?)\)", text, re.S):
            args = m.group(1).split()
            mode = None
            for a in args:
                if a in ("DEPS", "TEST_DEPS"):
                    mode = a
                    continue
                f = folder_of_token(a)
                if f:
                    (prod if mode == "DEPS" else test).add(f)
        rest = re.sub(r"kiv_module\(.*?\)", "", text, flags=re.S)
        for tok in re.findall(r"\b(kiv_[a-z_]+|KivChannelListGet)\b", rest):
            f = folder_of_token(tok)
            if f:
                prod.add(f)
        for f in re.findall(r"\$\{CMAKE_SOURCE_DIR\}/([a-z]+)/", rest):
            if f in top:
                prod.add(f)
    prod.discard(folder)
    test.discard(folder)
    return prod, test


decl = {f: declared(f) for f in top}


def closure(start):
    seen, todo = set(), list(start)
    while todo:
        f = todo.pop()
        if f in seen:
            continue
        seen.add(f)
        todo.extend(decl.get(f, (set(), set()))[0])
    return seen


def is_test_file(name):
    return name.endswith("_test.cpp") or "test_support" in name or name.startswith("test_")


bad = []
include_re = re.compile(r'^[ \t]*#\s*include\s+"([a-z_]+)/', re.M)
for folder in top:
    prod, test = decl[folder]
    allowed = closure(prod) | {folder}
    allowed_test = allowed | closure(test | {"platform"})
    for dirpath, dirs, files in os.walk(os.path.join(root, folder)):
        dirs[:] = [d for d in dirs if d not in SKIP]
        for name in files:
            if not name.endswith((".cpp", ".h", ".cc")):
                continue
            path = os.path.join(dirpath, name)
            ok = allowed_test if is_test_file(name) else allowed
            text = open(path, encoding="latin-1").read()
            for m in include_re.finditer(text):
                inc = m.group(1)
                if inc in top and inc not in ok:
                    line = text.count("\n", 0, m.start()) + 1
                    bad.append(f"{os.path.relpath(path, root)}:{line}: includes {inc}/ "
                               f"but its folder declares only {sorted(ok - {folder})}")

for b in bad:
    print(b)
print(f"{len(top)} folders checked, {len(bad)} includes outside the declared dependencies")
sys.exit(1 if bad else 0)
