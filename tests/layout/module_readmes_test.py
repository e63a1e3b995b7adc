#!/usr/bin/env python3
"""The READMEs orient rather than inventory. Every README.md of the checkout's top, src/ and docs/ keeps prose
lines within 120 characters and table rows within 200. Every library's README (a folder that src/CMakeLists.txt
makes a `qv_module` of) opens with its title and a one-sentence purpose, then a paragraph on its design, then a
`## Files` section of file groups whose named files and folders exist in the library's folder. src/ui/README.md's
table of where each tool lives has a row for every tool of the tools panel and names only files that exist.
Usage: module_readmes_test.py SOURCE_ROOT (exits 1 on a failed check)."""
import fnmatch
import os
import re
import sys

root = sys.argv[1]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


readmes = [os.path.join(root, "README.md")]
for top in ("src", "docs"):
    for d, _, files in os.walk(os.path.join(root, top)):
        readmes += [os.path.join(d, f) for f in files if f == "README.md"]

for path in sorted(readmes):
    rel = os.path.relpath(path, root)
    for n, line in enumerate(open(path, encoding="utf-8").read().splitlines(), 1):
        limit = 200 if line.startswith("|") else 120
        check(len(line) <= limit, "%s:%d is %d characters (at most %d)" % (rel, n, len(line), limit))

# The libraries' folders, as the module list declares them.
cmake = open(os.path.join(root, "src", "CMakeLists.txt"), encoding="utf-8").read()
libraries = set()
for name, args in re.findall(r"^qv_module\((\w+)([^)]*)\)", cmake, re.M):
    folder = re.search(r"\bDIR\s+(\S+)", args)
    libraries.add(folder.group(1) if folder else name)
check(len(libraries) > 20, "found only %d libraries in src/CMakeLists.txt" % len(libraries))


def stems(folder):
    """Every file (without its extension) and folder below a library's folder, as paths relative to it."""
    names = set()
    for d, dirs, files in os.walk(folder):
        rel = os.path.relpath(d, folder)
        prefix = "" if rel == "." else rel + "/"
        names |= {prefix + x + "/" for x in dirs}
        names |= {prefix + f.split(".")[0] for f in files}
    return names


for lib in sorted(libraries):
    folder = os.path.join(root, "src", lib)
    path = os.path.join(folder, "README.md")
    if not os.path.isfile(path):
        continue
    text = open(path, encoding="utf-8").read()
    paragraphs = [p.strip() for p in re.split(r"\n\s*\n", text) if p.strip()]
    where = "src/%s/README.md" % lib
    check(paragraphs[0] == "# `%s`" % lib, "%s: the title is not # `%s`" % (where, lib))
    purpose = paragraphs[1] if len(paragraphs) > 1 else ""
    check(not purpose.startswith(("#", "|", "-")) and purpose.endswith(".") and purpose.count(". ") == 0,
          "%s: no one-sentence purpose after the title" % where)
    files_at = next((i for i, p in enumerate(paragraphs) if p.startswith("## Files")), None)
    check(files_at is not None and files_at >= 3, "%s: no design paragraph before a ## Files section" % where)
    if files_at is None:
        continue
    rows = [r for p in paragraphs[files_at + 1:] for r in p.splitlines() if r.startswith("|")]
    check(len(rows) >= 4, "%s: the ## Files section holds no table of file groups" % where)
    if len(rows) < 4:
        continue
    header = [c.strip() for c in rows[0].strip("|").split("|")]
    columns = [i for i, c in enumerate(header) if "file" in c or "folder" in c]
    check(columns != [], "%s: the files table has no files or folder column" % where)
    known = stems(folder)
    for row in rows[2:]:
        cells = [c.strip() for c in row.strip("|").split("|")]
        for i in columns:
            for name in re.findall(r"`([^`]+)`", cells[i] if i < len(cells) else ""):
                if "<" in name:
                    continue
                # A bare name may stand for a file of a sub-folder that the row names beside it.
                check(any(fnmatch.fnmatchcase(k, name) or fnmatch.fnmatchcase(k, "*/" + name) for k in known),
                      "%s names `%s`, which is not in src/%s" % (where, name, lib))

# The interface's table of where each tool lives: every tool of the tools panel's slots has a row, and every
# file or folder the tables name exists under src/ui.
ui = os.path.join(root, "src", "ui")
strip = open(os.path.join(ui, "dock", "edge_bars.cpp"), encoding="utf-8").read()
slots = re.search(r"kSlots = \{(.*?)\};", strip, re.S)
check(slots is not None, "no kSlots list in src/ui/dock/edge_bars.cpp")
table = open(os.path.join(ui, "state", "tool_table.hpp"), encoding="utf-8").read()
names = re.findall(r"^\s*X\(\w+, \"(\w+)\"", table, re.M)
check(len(names) > 40, "found only %d tools in src/ui/state/tool_table.hpp" % len(names))
ui_readme_path = os.path.join(ui, "README.md")
ui_readme = open(ui_readme_path, encoding="utf-8").read() if os.path.isfile(ui_readme_path) else ""
tool_section = ui_readme.split("## Where each tool lives", 1)
check(len(tool_section) == 2, "src/ui/README.md has no section on where each tool lives")
rows = [r for r in tool_section[-1].splitlines() if r.startswith("| ") and not r.startswith("|---")]
listed = {n.strip() for r in rows for n in r.split("|")[1].split(",")}
for index in sorted({int(i) for i in re.findall(r"\d+", slots.group(1) if slots else "")}):
    check(index < len(names), "the tools panel names tool %d, past the tool table" % index)
    if index < len(names):
        check(names[index] in listed, "src/ui/README.md has no row for the %s tool" % names[index])
ui_files = stems(ui)
for r in rows:
    for name in re.findall(r"`((?:canvas|tools|dialogs|dock|state|menus|panels|shell|toolkit)/[\w/]+)`", r):
        check(name in ui_files, "src/ui/README.md names `%s`, which is not in src/ui" % name)

for f in failures:
    print("FAILED", f)
print("%d failed" % len(failures))
sys.exit(1 if failures else 0)
