#!/usr/bin/env python3
"""The documentation check on a small tree: each case writes one README
line and expects the check to refuse it (naming the line) or to pass it."""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, 'check_docs.py')

# The tree the README lines are checked against.
FILES = {
    'run.sh': '',
    'src/main.cpp': '',
    'src/app/startup.cpp': 'add("server", VALUE_FLAG, "");\nadd("go", VALUE_FLAG, "");\n',
    'src/world/map/map.h': '',
    'engine/include/engine/core/vector3d.h': '',
    'bench/net/transport_enet.cpp': '',
    'tests/script/lua/script_errors_test.cpp': '',
    'tests/base/encoding/compression_fuzz.cpp': '',
    'tools/check_layers.py': '',
    'docs/shot.png': '',
    'docs/guide.md': 'See the [README](../README.md).\n',
    'docs/architecture.md': '`src/app/`, `src/world/map/`\n',
}

# (what the case shows, the README line, whether the check must refuse it);
# the architecture document of the tree names its code folders.
CASES = [
    ('a path from the root that exists', 'Run `tools/check_layers.py`.', False),
    ('a path from the root that was moved', 'Run `tools/check_includes.py`.', True),
    ('an include path under src/', 'Write `#include "world/map/map.h"`.', False),
    ('an include path of the engine', 'Write `engine/core/vector3d.h`.', False),
    ('an include path that names nothing', 'Write `src/world/map/mapp.h`.', True),
    ('a bare source name found in the tree', 'Open `check_layers.py`.', False),
    ('a bare source name found nowhere', 'Open `server_step.cpp`.', True),
    ('a link that leads to a file', '![the game](docs/shot.png)', False),
    ('a link that leads nowhere', '![the game](docs/screenshot.png)', True),
    ('a benchmark program with a source', '```sh\nbuild/bench/bench_transport_enet\n```', False),
    ('a benchmark program without one', '```sh\nbuild/bench/bench_transport_udp\n```', True),
    ('a test program of a test folder', '`build/tests/test_script_lua`', False),
    ('a test program of no folder', '`build/tests/test_script_api`', True),
    ('a fuzz program with its harness', '`build-fuzz/tests/fuzz_compression_fuzz`', False),
    ('a fuzz program without one', '`build-fuzz/tests/fuzz_settings_fuzz`', True),
    ('an option the program takes', '```sh\n./run.sh --server  # a server\n```', False),
    ('an option the program lacks', '```sh\nbuild/bin/voxara --serve\n```', True),
    ('a bare option the program lacks', 'Start with `--hosting`.', True),
    ('an option of another program', '```sh\nctest --output-on-failure\n```', False),
    ('a path in the user folder', 'See `worlds/myworld/map.sqlite`.', False),
    ('a placeholder', 'Each `bench/<group>/<name>.cpp`.', False),
    ('a command run from the root that is missing', '```sh\n./serve.sh\n```', True),
    # The tree has no build/ folder: where a tree was built does not matter.
    ('the program of a build tree', '`./build/bin/voxara --go`', False),
    ('a program of a build tree with no source', '`./build/bench/bench_udp_send`', True),
]


def write_tree(root):
    for rel, text in FILES.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'w', encoding='utf-8') as fh:
            fh.write(text)


def main():
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        write_tree(tmp)
        for what, line, refused in CASES:
            with open(os.path.join(tmp, 'README.md'), 'w', encoding='utf-8') as fh:
                fh.write('# Title\n\n' + line + '\n')
            r = subprocess.run([sys.executable, CHECK, tmp], capture_output=True, text=True)
            named = 'README.md:3' in r.stdout or 'README.md:4' in r.stdout
            ok = (r.returncode == 1 and named) if refused else r.returncode == 0
            print(('ok: ' if ok else 'FAIL: ') + what)
            if not ok:
                failures += 1
                print(r.stdout + r.stderr)
        # A code folder the architecture document does not name.
        os.makedirs(os.path.join(tmp, 'src', 'net', 'http'))
        with open(os.path.join(tmp, 'src', 'net', 'http', 'fetch.h'), 'w', encoding='utf-8') as fh:
            fh.write('')
        with open(os.path.join(tmp, 'README.md'), 'w', encoding='utf-8') as fh:
            fh.write('# Title\n')
        r = subprocess.run([sys.executable, CHECK, tmp], capture_output=True, text=True)
        ok = r.returncode == 1 and 'names no folder `src/net/http/`' in r.stdout
        print(('ok: ' if ok else 'FAIL: ') + 'a code folder the architecture leaves out')
        if not ok:
            failures += 1
            print(r.stdout + r.stderr)
    print(f'{len(CASES) + 1 - failures} passed, {failures} failed')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
