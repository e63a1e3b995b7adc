#!/usr/bin/env python3
"""Groups a library's sources into unity batches whose files cannot meet.

The sanitizer and clang builds compile each module library in batches: one generated source that
includes a few of the library's sources, so the headers they share are parsed once per batch instead
of once per file (cmake/modules.cmake, qv_library_batches). Library sources, unlike the test files,
keep their helpers in anonymous namespaces of the module's own namespace, so two files of a batch
could clash (a redefinition) or, worse, one file's helper could take the place of the one another
file meant (an overload or a name found first). This script keeps such files apart:

- the names each file declares at namespace scope (anonymous or named: functions, variables, types,
  aliases, nested namespaces) are read from its text; two files that declare one name, whatever its
  namespace, never share a batch;
- files with different namespace-scope using-directives never share a batch (a directive would reach
  the files after it);
- a file that defines a macro it does not #undef, or that the build gives options of its own, is
  compiled alone (the caller passes those with --alone).

Batches take the files in the order given, each file going into the first open batch that has room
and no clash with it. Each batch_<n>.cpp is written into OUT only when its text changes, and the
script prints the batch files, then `alone <file>` for each file compiled on its own. A clash the
reading misses shows as a compile error in a batch_<n>.cpp; mark the file with the source property
SKIP_UNITY_BUILD_INCLUSION, or rename the helper, and say which in the commit.

Usage: unity-batches.py --root SRC --out DIR --size N [--target NAME] [--alone FILE]... FILE...
       unity-batches.py --names FILE...     (prints what the reading finds in each file)
"""
import argparse
import pathlib
import re
import sys

TOKEN = re.compile(
    r"""(?P<raw>R"(?P<delim>[^()\\\s]{0,16})\((?:.|\n)*?\)(?P=delim)")"""
    r"""|(?P<str>"(?:\\.|[^"\\\n])*")"""
    r"""|(?P<chr>'(?:\\.|[^'\\\n])+')"""
    r"""|(?P<lc>//[^\n]*)"""
    r"""|(?P<bc>/\*(?:.|\n)*?\*/)"""
    r"""|(?P<pp>^[ \t]*\#(?:\\\n|[^\n])*)"""
    r"""|(?P<id>[A-Za-z_]\w*)"""
    r"""|(?P<num>\d[\w.']*)"""
    r"""|(?P<op>::|->|[{}()\[\];,=<>~&*:.#?!+\-/%^|])"""
    r"""|(?P<ws>\s+)""",
    re.MULTILINE,
)
DEFINE = re.compile(r"^[ \t]*#[ \t]*define[ \t]+(\w+)", re.MULTILINE)
UNDEF = re.compile(r"^[ \t]*#[ \t]*undef[ \t]+(\w+)", re.MULTILINE)
KEYWORDS = {
    "alignas", "auto", "bool", "char", "class", "const", "consteval", "constexpr", "constinit", "decltype",
    "double", "enum", "explicit", "extern", "float", "friend", "inline", "int", "long", "namespace",
    "noexcept", "operator", "requires", "short", "signed", "static", "static_assert", "struct", "template",
    "thread_local", "typename", "union", "unsigned", "using", "void", "volatile", "final", "override",
}


def tokens(text):
    out = []
    for m in TOKEN.finditer(text):
        kind = m.lastgroup
        if kind in ("ws", "lc", "bc", "pp"):
            continue
        out.append((kind if kind in ("id", "op") else "lit", m.group(0)))
    return out


def declared_name(decl):
    """The name a namespace-scope declaration (its tokens up to a top-level `;` or body) declares."""
    words = [v for k, v in decl]
    if not words:
        return None
    if words[0] == "template":  # skip the parameter list
        depth, i = 0, 1
        while i < len(words):
            depth += {"<": 1, ">": -1}.get(words[i], 0)
            i += 1
            if depth == 0:
                break
        decl, words = decl[i:], words[i:]
    if not words or words[0] in ("static_assert", "extern"):
        return None
    if "operator" in words:
        return None
    if words[0] == "using" and "=" not in words and decl[-1][0] == "id":
        # `using ns::name;`: the same name brought in again is allowed
        return (words[-1], "".join(words[1:]))
    for i, w in enumerate(words):
        if w in ("struct", "class", "enum", "union") and i + 1 < len(words):
            j = i + 1
            if words[j] in ("class", "struct"):
                j += 1
            # `struct X final {`, `struct fmt::formatter<X>`: the last plain name before a body, base
            # or template argument list
            name = None
            while j < len(words) and words[j] not in ("{", ":", "<", ";"):
                if decl[j][0] == "id" and words[j] not in KEYWORDS:
                    name = words[j]
                j += 1
            return name
        if w == "using" and i + 2 < len(words) and words[i + 2] == "=":
            # an alias: the same alias of the same type may be declared again
            return (words[i + 1], "".join(words[i + 3:]))
    angle = 0
    last = None
    for (k, w) in decl:
        if w == "<":
            angle += 1
        elif w == ">":
            angle = max(0, angle - 1)
        elif angle == 0 and w in ("(", "=", "{", ";", "[", ","):
            break
        elif k == "id" and w not in KEYWORDS:
            last = w
    return last


def read_file(path):
    """(names, directives, macro): the names declared at namespace scope, the namespace-scope
    using-directives, and whether the file leaves a macro defined."""
    text = pathlib.Path(path).read_text(errors="replace")
    macro = bool(set(DEFINE.findall(text)) - set(UNDEF.findall(text)))
    toks = tokens(text)
    names, directives, aliases = set(), set(), {}
    # stack of scopes: ("ns", name) for namespaces (name "" for an anonymous one), ("other", None)
    # for class bodies, function bodies, initialisers and the like
    stack = []
    decl = []
    i = 0
    n = len(toks)
    while i < n:
        kind, word = toks[i]
        at_ns = all(s[0] == "ns" for s in stack)
        if at_ns and word == "namespace" and not decl:
            j = i + 1
            parts = []
            while j < n and toks[j][1] not in ("{", "=", ";"):
                if toks[j][0] == "id" and toks[j][1] != "inline":
                    parts.append(toks[j][1])
                j += 1
            if j < n and toks[j][1] == "{":
                stack.append(("ns", "::".join(parts)))
                i = j + 1
                continue
            if j < n and toks[j][1] == "=" and parts:  # namespace alias
                k = j
                while k < n and toks[k][1] != ";":
                    k += 1
                aliases[parts[0]] = "".join(t[1] for t in toks[j + 1:k])
            while j < n and toks[j][1] != ";":
                j += 1
            i = j + 1
            continue
        if at_ns and word == "using" and not decl and i + 1 < n and toks[i + 1][1] == "namespace":
            j = i + 2
            target = []
            while j < n and toks[j][1] != ";":
                target.append(toks[j][1])
                j += 1
            scope = "::".join(s[1] or "(anon)" for s in stack)
            directives.add(f"{scope}:{''.join(target)}")
            i = j + 1
            continue
        if at_ns and word == 'extern' and i + 2 < n and toks[i + 1][0] == 'lit' and toks[i + 2][1] == '{':
            stack.append(("ns", ""))  # extern "C" { ... }: its names count like a namespace's
            i += 3
            continue
        if word == "{":
            if at_ns:
                _add(declared_name(decl), names, aliases)
                # a body ends the declaration, unless it is an initialiser (`= {`, `T x{...};`)
                stack.append(("other", "decl" if decl and decl[-1][1] in ("=", ",") or _init(decl) else None))
                decl = []
            else:
                stack.append(("other", None))
            i += 1
            continue
        if word == "}":
            if stack:
                stack.pop()
            i += 1
            continue
        if at_ns:
            if word == ";":
                _add(declared_name(decl), names, aliases)
                decl = []
            else:
                decl.append((kind, word))
        i += 1
    for a in aliases:
        names.discard(a)
    # a member's name (after `.` or `->`) is never found in a namespace
    used = {w for i, (k, w) in enumerate(toks) if k == "id" and (i == 0 or toks[i - 1][1] not in (".", "->"))}
    return Decls(names, aliases, used), directives, macro


class Decls:
    """The names a file (or a batch) declares, its aliases with what they stand for, and every name
    its code uses."""

    def __init__(self, names=(), aliases=None, used=()):
        self.names = set(names)
        self.aliases = dict(aliases or {})
        self.used = set(used)

    def _reaches(self, other):
        """Whether a name this one declares could be found by, or clash with, the other's code."""
        if self.names & other.used:
            return True
        for a, t in self.aliases.items():
            if a in other.aliases:
                if other.aliases[a] != t:
                    return True
            elif a in other.used and not t.endswith("::" + a):
                # `using ns::Name;` and `using Name = ns::Name;` bring in what the other file's
                # `Name` most likely means too (`ns::Name`, or its own alias of it)
                return True
        return False

    def clashes(self, other):
        return self._reaches(other) or other._reaches(self)

    def add(self, other):
        self.names |= other.names
        self.aliases.update(other.aliases)
        self.used |= other.used

    def __str__(self):
        return " ".join(sorted(self.names) + [f"{a}={t}" for a, t in sorted(self.aliases.items())])


def _add(name, names, aliases):
    if isinstance(name, tuple):
        aliases[name[0]] = name[1]
    elif name:
        names.add(name)


def _init(decl):
    """A `{` after these tokens opens a variable's braced initialiser rather than a body."""
    words = [w for k, w in decl]
    if not words or ")" in words or words[0] in ("struct", "class", "enum", "union", "namespace", "template"):
        return False
    return decl[-1][0] == "id" or words[-1] == ">"


def main(argv):
    ap = argparse.ArgumentParser()
    ap.add_argument("--root")
    ap.add_argument("--out")
    ap.add_argument("--size", type=int, default=8)
    ap.add_argument("--target", default="")
    ap.add_argument("--alone", action="append", default=[])
    ap.add_argument("--names", action="store_true")
    ap.add_argument("files", nargs="*")
    args = ap.parse_args(argv)
    if args.names:
        for f in args.files:
            names, directives, macro = read_file(f)
            print(f"{f}: macro={macro} directives={sorted(directives)}\n  {names}")
        return 0
    root = pathlib.Path(args.root).resolve()
    out = pathlib.Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    alone = set(args.alone)
    batches = []  # [files, names, directives]
    lone = []
    for f in args.files:
        names, directives, macro = read_file(f)
        if f in alone or macro or args.size <= 1:
            lone.append(f)
            continue
        for b in batches:
            if len(b[0]) < args.size and b[2] == directives and not b[1].clashes(names):
                b[0].append(f)
                b[1].add(names)
                break
        else:
            batches.append([[f], Decls(names.names, names.aliases, names.used), directives])
    written = []
    for i, (files, _, _) in enumerate(batches):
        if len(files) == 1:
            lone.append(files[0])
            continue
        text = (f"// Generated by cmake/modules.cmake (scripts/unity-batches.py): sources of {args.target}\n"
                "// compiled as one unit. A clash between them: see the script's notes.\n")
        for f in files:
            text += f'#include "{pathlib.Path(f).resolve().relative_to(root).as_posix()}"\n'
        path = out / f"batch_{len(written)}.cpp"
        if not path.exists() or path.read_text() != text:
            path.write_text(text)
        written.append(path)
    for stale in out.glob("batch_*.cpp"):
        if stale not in written:
            stale.unlink()
    for p in written:
        print(p.as_posix())
    for f in lone:
        print(f"alone {f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
