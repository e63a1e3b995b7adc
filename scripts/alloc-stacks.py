#!/usr/bin/env python3
"""Names and counts the call stacks a QV_ALLOC_TRACE file holds (bench/support/alloc_count.hpp).

Usage: scripts/alloc-stacks.py TRACE [FRAMES_SHOWN [DIVISOR]]
Each line of the trace is one allocation: its size, then "object+offset" frames. The frames are named
with addr2line, the library's own frames (std::, the JSON library, operator new) are left out, and the
stacks are counted by their first FRAMES_SHOWN named frames (6), each count divided by DIVISOR (the
frames measured, 1). Run it from the folder the traced program was started in.
"""
import collections
import subprocess
import sys


def library_frame(name):
    # Only the function's own name counts: our functions take std::allocator in their parameter types.
    own = name.split('(')[0]
    return (name.startswith(('std::', 'void std::', '__gnu_cxx', 'nlohmann', 'operator new'))
            or 'allocator' in own or name == '??')


def main():
    path = sys.argv[1]
    shown = int(sys.argv[2]) if len(sys.argv) > 2 else 6
    divisor = float(sys.argv[3]) if len(sys.argv) > 3 else 1.0
    lines = [line.split() for line in open(path)]
    offsets = collections.defaultdict(set)
    for line in lines:
        for frame in line[1:]:
            obj, off = frame.rsplit('+', 1)
            offsets[obj].add(off)
    names = {}
    for obj, offs in offsets.items():
        offs = sorted(offs)
        out = subprocess.run(['addr2line', '-f', '-C', '-e', obj] + offs, capture_output=True, text=True).stdout
        out = out.split('\n')
        for i, off in enumerate(offs):
            names[obj + '+' + off] = out[2 * i] if 2 * i < len(out) else '??'
    counts = collections.Counter()
    for line in lines:
        ours = [names[f] for f in line[1:] if not library_frame(names[f])]
        counts[' <- '.join(ours[:shown])] += 1
    print(f'{len(lines)} allocations, {len(lines) / divisor:.2f} per frame')
    for stack, n in counts.most_common(60):
        print(f'{n / divisor:8.2f}  {stack}')


if __name__ == '__main__':
    main()
