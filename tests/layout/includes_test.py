#!/usr/bin/env python3
"""includes.py on small source trees: an include that goes up the module list, or across to a module
that is not linked, is reported with its file and line; includes of a module's own headers and of what it
links (directly, or publicly through them) pass. Usage: includes_test.py (exits 1 on a failed case)."""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# The interface's top as src/CMakeLists.txt declares it: the dialogs on the state, the panels beside the
# dialogs (not linking them), the shell over both; the state links the toolkit publicly.
CMAKE = """
qv_module(ui_toolkit DIR ui/toolkit DEPS)
qv_module(ui_state DIR ui/state DEPS qv_ui_toolkit)
qv_module(ui_dialogs DIR ui/dialogs DEPS qv_ui_state PRIVATE_DEPS PkgConfig::IMGUI)
qv_module(ui_panels DIR ui/panels DEPS qv_ui_state)
qv_module(ui_shell DIR ui/shell DEPS qv_ui_panels qv_ui_dialogs)
"""

# (case, file, its include, fault expected)
CASES = [
    ('own header', 'ui/dialogs/stack.cpp', 'ui/dialogs/stack.hpp', False),
    ('a dialog folder of its own module', 'ui/dialogs/views.cpp', 'ui/dialogs/color_picker/picker.hpp', False),
    ('a linked module', 'ui/dialogs/stack.cpp', 'ui/state/app_state.hpp', False),
    ('publicly through a linked module', 'ui/shell/frame.cpp', 'ui/toolkit/widgets.hpp', False),
    ('up: a dialog reaching the shell', 'ui/dialogs/stack.cpp', 'ui/shell/router.hpp', True),
    ('up: the state reaching a dialog', 'ui/state/app_state.cpp', 'ui/dialogs/stack.hpp', True),
    ('across: a panel reaching the dialogs', 'ui/panels/layers/layers.cpp', 'ui/dialogs/stack.hpp', True),
    ('up from a header', 'ui/dialogs/form.hpp', 'ui/shell/imgui_ui.hpp', True),
]


def run(case):
    name, path, include, fault = case
    with tempfile.TemporaryDirectory() as root:
        src = os.path.join(root, 'src')
        os.makedirs(src)
        with open(os.path.join(src, 'CMakeLists.txt'), 'w', encoding='utf-8') as f:
            f.write(CMAKE)
        full = os.path.join(src, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, 'w', encoding='utf-8') as f:
            f.write('// fixture\n#include <vector>\n#include "%s"\n' % include)
        r = subprocess.run([sys.executable, os.path.join(HERE, 'includes.py'), root], capture_output=True, text=True)
    reported = r.returncode != 0 and f'src/{path}:3:' in r.stdout and include in r.stdout
    if reported != fault or (r.returncode != 0) != fault:
        print(f'FAIL {name}: exit {r.returncode}, output:\n{r.stdout}{r.stderr}')
        return False
    return True


def main():
    failed = [c[0] for c in CASES if not run(c)]
    print(f'{len(CASES) - len(failed)} of {len(CASES)} cases as expected')
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
