#!/usr/bin/env python3
"""unity-batches.py on small source trees: two library files that declare one name at namespace scope
(a helper in an anonymous namespace, a constant, a type, an alias of another type) never share a batch,
nor do files whose using-directives differ; a file that leaves a macro defined is compiled alone; files
with nothing in common share one, as do two files bringing in the same alias. The batches include the
files by their path under the source root. Usage: unity_batches_test.py (exits 1 on a failed case)."""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, '..', '..', 'scripts', 'unity-batches.py')

PLAIN = 'namespace qv::m {\nint plain_%s() { return 1; }\n}  // namespace qv::m\n'

# (case, text of a.cpp, text of b.cpp, share a batch)
CASES = [
    ('nothing in common', PLAIN % 'a', PLAIN % 'b', True),
    ('one helper name in anonymous namespaces',
     'namespace qv::m {\nnamespace {\nint clamp8(int v) { return v; }\n}  // namespace\n}\n',
     'namespace qv::m {\nnamespace {\nfloat clamp8(float v) { return v; }\n}  // namespace\n}\n', False),
    ('one helper name in two namespaces',
     'namespace qv::m {\nnamespace {\nint scale(int v) { return v; }\n}\n}\n',
     'namespace qv::n {\nstatic int scale(int v, int w) { return v * w; }\n}\n', False),
    ('a constant', 'namespace qv::m {\nconstexpr int kSize = 4;\n}\n',
     'namespace qv::m {\nnamespace {\nconst std::array<int, 2> kSize{1, 2};\n}\n}\n', False),
    ('a type', 'namespace qv::m {\nnamespace {\nstruct Row final : Base {\n  int x;\n};\n}\n}\n',
     'namespace qv::m {\nnamespace {\nenum class Row { a, b };\n}\n}\n', False),
    ('a template helper', 'namespace {\ntemplate <typename T, int N>\nT pick(T v) { return v; }\n}\n',
     'namespace {\nint pick(int v) { return v; }\n}\n', False),
    ('a lambda constant', 'namespace {\nconst auto kRound = [](double v) { return v; };\n}\n',
     'namespace {\nint kRound(int v) { return v; }\n}\n', False),
    ('one alias of one type', 'namespace qv::m {\nusing json = nlohmann::json;\n}\n',
     'namespace qv::m {\nusing nlohmann::json;\n}\n', True),
    ('one alias of two types', 'namespace qv::m {\nusing Span = std::span<int>;\n}\n',
     'namespace qv::m {\nusing Span = std::span<float>;\n}\n', False),
    ('different using-directives', 'namespace qv::m {\nusing namespace engine;\n' + 'int f_a();\n}\n',
     PLAIN % 'b', False),
    ('the same using-directive', 'namespace qv::m {\nusing namespace engine;\nint f_a() { return 0; }\n}\n',
     'namespace qv::m {\nusing namespace engine;\nint f_b() { return 0; }\n}\n', True),
    ('a macro left defined', '#define QV_TRY(x) x\n' + PLAIN % 'a', PLAIN % 'b', False),
    ('a macro undefined at the end', '#define QV_TRY(x) x\n' + PLAIN % 'a' + '#undef QV_TRY\n', PLAIN % 'b', True),
    ('names in bodies, strings and comments only',
     'namespace qv::m {\nint f_a() {\n  int shared = 1;\n  return shared;\n}\n// int shared2;\n'
     'const char* kTextA = "int shared3;";\n}\n',
     'namespace qv::m {\nint f_b() {\n  int shared = 2;\n  return shared;\n}\n/* int shared2; */\n'
     'const char* kTextB = R"(int shared3;)";\n}\n', True),
    ('one name in extern "C" blocks', 'extern "C" {\nint qv_entry(void) { return 0; }\n}\n',
     'namespace {\nint qv_entry() { return 1; }\n}\n', False),
]


def run(case):
    name, a, b, together = case
    with tempfile.TemporaryDirectory() as root:
        mod = os.path.join(root, 'src', 'm')
        os.makedirs(mod)
        files = []
        for stem, text in (('a', a), ('b', b)):
            path = os.path.join(mod, stem + '.cpp')
            with open(path, 'w', encoding='utf-8') as f:
                f.write(text)
            files.append(path)
        out = os.path.join(root, 'out')
        r = subprocess.run([sys.executable, SCRIPT, '--root', os.path.join(root, 'src'), '--out', out, '--size', '8',
                            '--target', 'qv_m', *files], capture_output=True, text=True)
        lines = r.stdout.split('\n')
        batches = [line for line in lines if line.endswith('.cpp') and not line.startswith('alone ')]
        alone = [line[len('alone '):] for line in lines if line.startswith('alone ')]
        texts = [open(p, encoding='utf-8').read() for p in batches]
    shared = len(batches) == 1 and not alone and all(f'#include "m/{s}.cpp"' in texts[0] for s in 'ab')
    apart = not batches and sorted(alone) == sorted(files)
    if r.returncode != 0 or (shared if together else apart) is False:
        print(f'FAIL {name}: exit {r.returncode}, output:\n{r.stdout}{r.stderr}')
        return False
    return True


if __name__ == '__main__':
    failed = [c[0] for c in CASES if not run(c)]
    print(f'{len(CASES) - len(failed)} of {len(CASES)} cases pass')
    sys.exit(1 if failed else 0)
