#!/usr/bin/env python3
"""scripts/test.sh and scripts/warnings.sh on a fake checkout: the real scripts beside stand-ins for the
installer, the build, ctest and the corpus replay. A failed stage leaves the later ones running and
reported, a stage whose build failed is reported skipped, the run exits 1 when any stage did not pass,
and the stage table names each build tree's size. Only the compilers' warnings count: ninja's own
("premature end of file; recovering") is printed apart and passes. Usage: test_script_test.py (exits 1
on a failed case)."""
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPTS = os.path.join(HERE, '..', '..', 'scripts')

NINJA_WARNING = 'ninja: warning: premature end of file; recovering'
GCC_WARNING = "{root}/src/base/a.cpp:3:5: warning: unused variable 'x' [-Wunused-variable]"

# build.sh FLAVOUR: a log like ninja's with its own warning; FAKE_FAIL_BUILD names the flavours whose
# compile fails, FAKE_WARN those with a compiler warning.
FAKE_BUILD = r'''#!/usr/bin/env bash
root=$(cd "$(dirname "$0")/.." && pwd)
flavour=$1
mkdir -p "$root/build/$flavour/Testing/Temporary"
echo "built" >"$root/build/$flavour/program"
echo "{ninja}"
echo "[1/2] Building CXX object src/CMakeFiles/qv_base.dir/base/a.cpp.o"
[[ " $FAKE_WARN " == *" $flavour "* ]] && echo "{gcc}"
[[ " $FAKE_FAIL_BUILD " == *" $flavour "* ]] && {{ echo "FAILED: src/base/a.cpp.o"; exit 1; }}
echo "[2/2] Linking CXX executable veska"
'''.format(ninja=NINJA_WARNING, gcc=GCC_WARNING.replace('{root}', '$root'))

# ctest in build/FLAVOUR: fails where FAKE_FAIL_TESTS names the flavour.
FAKE_CTEST = r'''#!/usr/bin/env bash
flavour=$(basename "$PWD")
echo "$flavour" >>"$FAKE_RAN"
echo "log of $flavour" >Testing/Temporary/LastTest.log
[[ " $FAKE_FAIL_TESTS " == *" $flavour "* ]] && exit 8
exit 0
'''

FAKE_REPLAY = '#!/usr/bin/env bash\necho replay >>"$FAKE_RAN"\nexit ${FAKE_REPLAY_STATUS:-0}\n'


def write(path, text):
    with open(path, 'w') as f:
        f.write(text)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)


def checkout(tmp):
    root = os.path.join(tmp, 'repo')
    os.makedirs(os.path.join(root, 'scripts'))
    for name in ('test.sh', 'warnings.sh'):
        shutil.copy(os.path.join(SCRIPTS, name), os.path.join(root, 'scripts', name))
    write(os.path.join(root, 'scripts', 'install-deps.sh'), '#!/usr/bin/env bash\nexit 0\n')
    write(os.path.join(root, 'scripts', 'build.sh'), FAKE_BUILD)
    write(os.path.join(root, 'scripts', 'fuzz-regress.sh'), FAKE_REPLAY)
    bin_dir = os.path.join(tmp, 'bin')
    os.makedirs(bin_dir)
    write(os.path.join(bin_dir, 'ctest'), FAKE_CTEST)
    return root, bin_dir


def run_test_sh(args=(), **env):
    with tempfile.TemporaryDirectory() as tmp:
        root, bin_dir = checkout(tmp)
        ran = os.path.join(tmp, 'ran')
        e = dict(os.environ, PATH=bin_dir + ':' + os.environ['PATH'], FAKE_RAN=ran, FAKE_FAIL_BUILD='',
                 FAKE_WARN='', FAKE_FAIL_TESTS='', QV_PRUNE_BUILDS='0')
        e.update(env)
        p = subprocess.run(['bash', os.path.join(root, 'scripts', 'test.sh'), *args], env=e,
                           capture_output=True, text=True, timeout=120)
        table = {}
        if 'test.sh: stages' in p.stderr:
            for line in p.stderr.split('test.sh: stages', 1)[1].splitlines():
                m = re.match(r'  (\S+(?: \S+)?)\s+(?:\d+ s|-)\s+(PASSED|FAILED|SKIPPED)', line)
                if m:
                    table[m.group(1)] = m.group(2)
                m = re.match(r'  (build/\S+)\s+(\S+)  \(', line)
                if m:
                    table[m.group(1)] = m.group(2)
        runs = open(ran).read().split() if os.path.exists(ran) else []
        trees = sorted(d for d in os.listdir(os.path.join(root, 'build')) if d != 'logs') \
            if os.path.isdir(os.path.join(root, 'build')) else []
        kept_logs = sorted(os.listdir(os.path.join(root, 'build', 'logs')))
        return p, table, runs, trees, kept_logs


STAGES = ['install', 'release build', 'release tests', 'asan build', 'asan tests', 'clang build',
          'corpus replay']

# (case, arguments, environment, exit status, stage results, test runs)
CASES = [
    ('every stage passes, a ninja warning does not count', [], {}, 0,
     ['PASSED'] * 7, ['release', 'asan', 'replay']),
    ('a failed release compile: its tests skipped, the rest run', [], {'FAKE_FAIL_BUILD': 'release'}, 1,
     ['PASSED', 'FAILED', 'SKIPPED', 'PASSED', 'PASSED', 'PASSED', 'PASSED'], ['asan', 'replay']),
    ('a compiler warning fails its build, its tests still run', [], {'FAKE_WARN': 'release'}, 1,
     ['PASSED', 'FAILED', 'PASSED', 'PASSED', 'PASSED', 'PASSED', 'PASSED'], ['release', 'asan', 'replay']),
    ('a failed release test: the sanitizer, clang and corpus stages run', [],
     {'FAKE_FAIL_TESTS': 'release'}, 1,
     ['PASSED', 'PASSED', 'FAILED', 'PASSED', 'PASSED', 'PASSED', 'PASSED'], ['release', 'asan', 'replay']),
    ('a failed clang compile: the replay skipped', [], {'FAKE_FAIL_BUILD': 'clang'}, 1,
     ['PASSED', 'PASSED', 'PASSED', 'PASSED', 'PASSED', 'FAILED', 'SKIPPED'], ['release', 'asan']),
    ('a failed replay', [], {'FAKE_REPLAY_STATUS': '1'}, 1,
     ['PASSED'] * 6 + ['FAILED'], ['release', 'asan', 'replay']),
    ('--fast: the optimised build and its tests only', ['--fast'], {'FAKE_FAIL_TESTS': 'release'}, 1,
     ['PASSED', 'PASSED', 'FAILED'], ['release']),
]


def check_warnings(failures):
    with tempfile.TemporaryDirectory() as tmp:
        log = os.path.join(tmp, 'build.log')

        def warnings(lines):
            write(log, '\n'.join(lines) + '\n')
            return subprocess.run(['bash', os.path.join(SCRIPTS, 'warnings.sh'), '--check', log],
                                  env=dict(os.environ, QV_WARNINGS_ALLOWED=''), capture_output=True, text=True)

        step = '[1/2] Building CXX object src/CMakeFiles/qv_base.dir/base/a.cpp.o'
        ninja_only = warnings([NINJA_WARNING, step, '[2/2] Linking CXX executable veska'])
        if ninja_only.returncode != 0 or 'warnings: 0' not in ninja_only.stdout \
                or NINJA_WARNING not in ninja_only.stdout:
            failures.append('warnings.sh: a ninja warning alone: %d %r' % (ninja_only.returncode, ninja_only.stdout))
        both = warnings([NINJA_WARNING, step, GCC_WARNING.format(root='/work/x')])
        if both.returncode != 1 or 'warnings: 1' not in both.stdout or '1 src/base/a.cpp' not in both.stdout:
            failures.append('warnings.sh: a gcc warning beside a ninja one: %d %r' % (both.returncode, both.stdout))


def main():
    failures = []
    check_warnings(failures)
    for name, args, env, status, results, runs in CASES:
        p, table, ran, _, _ = run_test_sh(args, **env)
        got = [table.get(s) for s in STAGES[:len(results)]]
        if p.returncode != status or got != results or ran != runs:
            failures.append('%s: status %d, stages %r, ran %r\n%s' % (name, p.returncode, got, ran, p.stderr[-2000:]))
        if not args and 'FAKE_FAIL_BUILD' not in env:
            sizes = [table.get('build/' + f) for f in ('release', 'asan', 'clang')]
            if None in sizes:
                failures.append('%s: the table lacks a tree size: %r' % (name, table))
        if 'FAKE_WARN' not in env and ('warnings: 0' not in p.stdout or NINJA_WARNING not in p.stdout):
            failures.append('%s: the ninja warning is not printed apart:\n%s' % (name, p.stdout[-1000:]))
    # With QV_PRUNE_BUILDS=1 each tree goes once its stages have run, its test log kept.
    p, table, _, trees, logs = run_test_sh(['--fast'], QV_PRUNE_BUILDS='1')
    if p.returncode != 0 or trees != [] or 'tests-release.log' not in logs or 'build/release' not in table:
        failures.append('pruned: status %d, trees %r, logs %r, table %r' % (p.returncode, trees, logs, table))
    for f in failures:
        print('FAILED', f)
    print('%d failed' % len(failures))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
