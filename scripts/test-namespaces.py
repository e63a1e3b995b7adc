#!/usr/bin/env python3
"""Test files whose code is not in a namespace named after the file.

The test programs compile their sources in unity batches (cmake/modules.cmake, qv_test_batches), so
each test file keeps its code in qv::MODULE::FILE_test: its anonymous namespace, helpers and
using-directives then never meet those of another file in the same batch. Lists the files under
tests/ (the *_test.cpp sources) that open a top-level `namespace qv::...` without that last part;
exits 1 when there are any.
With --fix, renames each such file's top-level `namespace qv::X {` (and its closing comment
`}  // namespace qv::X`) to `qv::X::FILE_test`.
Usage: scripts/test-namespaces.py [--fix] [FILE...]   (no files: every test source under tests/)
"""
import pathlib
import re
import sys

OPEN = re.compile(r"namespace (qv(?:::\w+)*) \{")
CLOSE = re.compile(r"\}  // namespace (qv(?:::\w+)*)")


def fixed(path):
    """The file's lines with its top-level qv namespaces renamed, or None when they already are."""
    name = path.stem
    lines = path.read_text().split("\n")
    out, opened, changed = [], [], False
    for line in lines:
        m = OPEN.fullmatch(line)
        if m:
            ns = m.group(1)
            new = ns if ns.endswith("::" + name) else f"{ns}::{name}"
            opened.append((ns, new))
            changed |= new != ns
            out.append(f"namespace {new} {{")
            continue
        m = CLOSE.fullmatch(line)
        if m and opened and m.group(1) == opened[-1][0]:
            out.append(f"}}  // namespace {opened.pop()[1]}")
            continue
        out.append(line)
    if opened or not any(OPEN.fullmatch(line) for line in lines):
        raise SystemExit(f"{path}: no top-level `namespace qv::...` with its closing comment to rename")
    return "\n".join(out) if changed else None


def main(argv):
    fix = "--fix" in argv
    root = pathlib.Path(__file__).resolve().parent.parent
    files = [pathlib.Path(a) for a in argv if a != "--fix"]
    if not files:
        # The sources qv_tests batches (the others, such as tests/plugin/wasm_dir.cpp, compile alone).
        files = sorted((root / "tests").glob("*/**/*_test.cpp"))
    bad = []
    for path in files:
        text = fixed(path)
        if text is None:
            continue
        bad.append(path)
        if fix:
            path.write_text(text)
    for path in bad:
        print(f"{'fixed' if fix else 'not in its own namespace'}: {path}")
    return 0 if fix or not bad else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
