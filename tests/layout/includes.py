#!/usr/bin/env python3
"""Every source under src/ includes only its own module's headers and those of the modules it links.

The modules and their links are read from the qv_module(...) declarations in src/CMakeLists.txt; a
header belongs to the module whose folder is the longest prefix of its path (commands/layer/ is the
layer family, commands/catalogue.hpp the commands module itself). A module may include what it links
directly (DEPS and PRIVATE_DEPS) and, through those, what they link publicly. Folders outside every
module (app, the program on top) are not checked. Usage: includes.py [REPO_ROOT]."""
import os
import re
import sys

root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', '..')
src = os.path.join(root, 'src')

def read_modules():
    text = open(os.path.join(src, 'CMakeLists.txt'), encoding='utf-8').read()
    text = re.sub(r'#[^\n]*', '', text)
    modules = {}
    for m in re.finditer(r'\bqv_module\s*\(([^)]*)\)', text):
        words = m.group(1).split()
        name, rest = words[0], words[1:]
        entry = {'dirs': [], 'flat': False, 'deps': [], 'private': []}
        key = None
        for w in rest:
            if w == 'FLAT':
                entry['flat'] = True
            elif w in ('DIR', 'DEPS', 'PRIVATE_DEPS'):
                key = w
            elif key == 'DIR':
                entry['dirs'].append(w)
            elif key == 'DEPS':
                entry['deps'].append(w)
            elif key == 'PRIVATE_DEPS':
                entry['private'].append(w)
        if not entry['dirs']:
            entry['dirs'] = [name]
        modules[name] = entry
    return modules


def module_names(deps):
    return [d[3:] for d in deps if d.startswith('qv_')]


def allowed_sets(modules):
    public = {}

    def public_closure(name):
        if name not in public:
            out = {name}
            for d in module_names(modules.get(name, {}).get('deps', [])):
                out |= public_closure(d)
            public[name] = out
        return public[name]

    allowed = {}
    for name, entry in modules.items():
        out = {name}
        for d in module_names(entry['deps'] + entry['private']):
            out |= public_closure(d)
        allowed[name] = out
    return allowed


def owner(path, modules):
    """The module owning a path relative to src/ (a header as included, or a source file)."""
    best, best_len = None, -1
    for name, entry in modules.items():
        for d in entry['dirs']:
            prefix = d.rstrip('/') + '/'
            if not path.startswith(prefix):
                continue
            if entry['flat'] and '/' in path[len(prefix):]:
                continue
            if len(prefix) > best_len:
                best, best_len = name, len(prefix)
    return best


def main():
    modules = read_modules()
    allowed = allowed_sets(modules)
    faults = []
    for dirpath, _, files in os.walk(src):
        for f in sorted(files):
            if not f.endswith(('.cpp', '.hpp', '.h', '.c', '.inc')):
                continue
            full = os.path.join(dirpath, f)
            rel = os.path.relpath(full, src).replace(os.sep, '/')
            mine = owner(rel, modules)
            if mine is None:
                continue
            for n, line in enumerate(open(full, encoding='utf-8', errors='replace'), 1):
                m = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
                if not m:
                    continue
                target = owner(m.group(1), modules)
                if target is None or target in allowed[mine]:
                    continue
                faults.append(f'src/{rel}:{n}: module {mine} includes "{m.group(1)}" of module {target}, '
                              f'which it does not link')
    for fault in faults:
        print(fault)
    if faults:
        print(f'{len(faults)} include(s) outside the module graph')
        return 1
    print(f'{len(modules)} modules: every include follows the module graph')
    return 0


if __name__ == '__main__':
    sys.exit(main())
