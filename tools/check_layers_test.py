#!/usr/bin/env python3
"""The layering check on a copy of the tree: clean, it passes; with one
planted include that breaks the order, it fails naming that file and line."""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
CHECK = os.path.join(HERE, 'check_layers.py')

# (what the case shows, file to plant into, the planted line, whether the
# check must refuse it)
CASES = [
    ('upward include from the world into the server', 'src/world/map/map.h',
     '#include "server/world/servermap.h"', True),
    ('sideways include between sibling folders', 'src/base/crypto/sha1.h',
     '#include "base/settings/settings.h"', True),
    ('bare same-folder name', 'src/world/map/map.cpp', '#include "mapsector.h"', True),
    ('climbing with ..', 'src/world/map/map.cpp', '#include "../block/mapblock.h"', True),
    ('engine layer reaching into src/', 'engine/include/engine/core/vector3d.h',
     '#include "base/system/log.h"', True),
    ('server header reaching up inside the server', 'src/server/lua/node_callbacks.h',
     '#include "server/core/server.h"', True),
    ('test reaching above the code it tests', 'tests/world/block/mapblock_test.cpp',
     '#include "server/world/servermap.h"', True),
    ('a file in a folder the order does not know', 'src/world/unplaced/thing.h',
     '#include "base/system/log.h"', True),
    ('downward include', 'src/world/map/map.cpp', '#include "world/block/mapblock.h"', False),
    ('server source reaching across its own library', 'src/server/lua/node_callbacks.cpp',
     '#include "server/core/server.h"', False),
]


def copy_tree(dest):
    for top in ('engine', 'src', 'tests', 'bench'):
        for dirpath, dirnames, filenames in os.walk(os.path.join(ROOT, top)):
            dirnames[:] = [d for d in dirnames if d != 'data']
            for name in filenames:
                if name.endswith(('.h', '.cpp')):
                    src = os.path.join(dirpath, name)
                    dst = os.path.join(dest, os.path.relpath(src, ROOT))
                    os.makedirs(os.path.dirname(dst), exist_ok=True)
                    shutil.copyfile(src, dst)


def run(root):
    return subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)


def main():
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        clean = os.path.join(tmp, 'clean')
        copy_tree(clean)
        r = run(clean)
        if r.returncode != 0:
            print('FAIL: the unchanged copy is refused:\n' + r.stdout)
            failures += 1
        for i, (what, rel, line, refused) in enumerate(CASES):
            root = os.path.join(tmp, f'case{i}')
            shutil.copytree(clean, root)
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            lines = open(path).read().split('\n') if os.path.exists(path) else ['']
            # Planted after the first line, where the file's own includes start.
            lines.insert(1, line)
            with open(path, 'w') as f:
                f.write('\n'.join(lines))
            r = run(root)
            named = f'{rel}:2:' in r.stdout or (f'{rel}:' in r.stdout and 'no place' in r.stdout)
            if refused and (r.returncode != 1 or not named):
                print(f'FAIL: {what}: exit {r.returncode}, output:\n{r.stdout}')
                failures += 1
            elif not refused and r.returncode != 0:
                print(f'FAIL: {what} is refused:\n{r.stdout}')
                failures += 1
            else:
                print(f'ok: {what}')
    print(f'{len(CASES) + 1 - failures} passed, {failures} failed')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
