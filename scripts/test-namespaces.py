#!/usr/bin/env python3
"""Test files whose code is not in a namespace of its own.

The test programs compile their sources in unity batches (cmake/modules.cmake, qv_test_batches), so
each test file keeps its code in a namespace no other file of its program uses, named after the file
(qv::MODULE::FILE_test): its anonymous namespace, helpers and using-directives then never meet those of
another file in the same batch. Lists the *_test.cpp files under tests/ whose top-level `namespace
qv::...` does not end in such a name, or that share it with another file of the same program (the
folder under tests/); exits 1 when there are any. With --fix, renames each such file's top-level
`namespace qv::X {` (and its closing comment `}  // namespace qv::X`) to `qv::X::FILE_test`, or to a
name with the file's subfolders in front where another file of the program has that one.
Usage: scripts/test-namespaces.py [--fix]
"""
import collections
import pathlib
import re
import sys

OPEN = re.compile(r"namespace (qv(?:::\w+)*) \{")
CLOSE = re.compile(r"\}  // namespace (qv(?:::\w+)*)")


def outer_namespaces(text):
    return [m.group(1) for m in map(OPEN.fullmatch, text.split("\n")) if m]


def own(ns):
    """The namespace without a last part ending in _test, and that part (None without one)."""
    head, _, last = ns.rpartition("::")
    return (head, last) if head and last.endswith("_test") else (ns, None)


def renamed(text, name):
    """The text with each top-level qv namespace given `name` as its own last part."""
    out, opened = [], []
    for line in text.split("\n"):
        m = OPEN.fullmatch(line)
        if m:
            new = f"{own(m.group(1))[0]}::{name}"
            opened.append((m.group(1), new))
            line = f"namespace {new} {{"
        else:
            m = CLOSE.fullmatch(line)
            if m and opened and m.group(1) == opened[-1][0]:
                line = f"}}  // namespace {opened.pop()[1]}"
        out.append(line)
    if opened:
        raise SystemExit(f"namespace {opened[-1][0]} has no closing `}}  // namespace` comment")
    return "\n".join(out)


def main(argv):
    fix = "--fix" in argv
    tests = pathlib.Path(__file__).resolve().parent.parent / "tests"
    programs = collections.defaultdict(list)
    for path in sorted(tests.glob("*/**/*_test.cpp")):
        programs[path.relative_to(tests).parts[0]].append(path)
    bad = []
    for files in programs.values():
        names = {p: outer_namespaces(p.read_text()) for p in files}
        users = collections.defaultdict(list)
        for p in files:
            if not names[p]:
                raise SystemExit(f"{p}: no top-level `namespace qv::...` to put its code in")
            for n in set(names[p]):
                users[n].append(p)
        # Of the files sharing a namespace, the one it is named after (or else the first) keeps it.
        shared = set()
        for n, ps in users.items():
            keep = next((p for p in ps if own(n)[1] == p.stem), ps[0])
            shared.update(p for p in ps if p != keep)
        for p in files:
            lasts = {own(n)[1] for n in names[p]}
            if None not in lasts and len(lasts) == 1 and p not in shared:
                continue
            bad.append(p)
            if fix:
                name = p.stem
                taken = {own(n)[1] for q in files if q != p for n in names[q]}
                if name in taken:
                    name = "_".join(p.relative_to(tests).parts[1:])[: -len(".cpp")]
                text = renamed(p.read_text(), name)
                p.write_text(text)
                names[p] = outer_namespaces(text)
    for p in bad:
        print(f"{'renamed' if fix else 'not in a namespace of its own'}: {p.relative_to(tests.parent)}")
    return 0 if fix or not bad else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
