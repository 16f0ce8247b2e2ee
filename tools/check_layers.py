#!/usr/bin/env python3
"""Refuses #include lines that point up or sideways in the layer order.

Every folder of src/ is a layer; a file may include headers of its own
folder and of the folders below it, never of a folder above it or of a
sibling the order does not put below. Includes are written from their root
("world/map/map.h", "engine/core/vector3d.h", "tests/support/temp_dir.h"),
never as bare same-folder names or with "../". Tests and benchmarks are held
to the folder they mirror. Exit status 1 names every offending file and line.

Usage: check_layers.py [project root]
"""
import os
import re
import sys

import tree_check

# Each folder of src/ with the folders directly below it; a folder may
# include from everything it reaches downwards. A new folder gets a line here
# when it is made: the check refuses files in folders it does not know.
BELOW = {
    'engine': [],
    'base/system': ['engine'],
    'base/threads': ['base/system'],
    'base/encoding': ['base/system'],
    'base/math': ['base/threads', 'base/encoding'],
    'base/text': ['base/math'],
    'base/crypto': ['base/text'],
    'base/settings': ['base/text'],
    'base/chat': ['base/settings'],
    'world/common': ['base/crypto', 'base/chat'],
    'world/items': ['world/common'],
    'world/nodes': ['world/items'],
    'world/block': ['world/nodes'],
    'world/map': ['world/block'],
    'world/objects': ['world/map'],
    'storage': ['world/objects'],
    'net/protocol': ['world/objects'],
    'net/transport': ['net/protocol'],
    'net/http': ['net/protocol'],
    'content': ['world/objects'],
    'mapgen': ['storage', 'net/transport', 'net/http', 'content'],
    # Lua state core < converters between Lua and engine types < the API
    # objects every state shares.
    'script/lua': ['mapgen'],
    'script/convert': ['script/lua'],
    'script/api': ['script/convert'],
    'server/lua': ['script/api'],
    'server/world': ['server/lua'],
    'server/clients': ['server/world'],
    'server/core': ['server/clients'],
    'client/sound': ['server/core'],
    'client/mesh': ['client/sound'],
    'client/render': ['client/mesh'],
    'client/textures': ['client/render'],
    'client/core': ['client/textures'],
    'client/objects': ['client/core'],
    'client/game': ['client/core', 'client/objects'],
    'gui/fonts': ['client/game'],
    'gui/widgets': ['gui/fonts'],
    'gui/formspec': ['gui/widgets'],
    # The main menu opens the touch layout editor.
    'gui/menus': ['gui/formspec', 'gui/touch'],
    # Touch controls: buttons, joystick and taps, over the widgets.
    'gui/touch': ['gui/widgets'],
    'play': ['gui/menus', 'gui/touch'],
    'app': ['play'],
    '': ['app'],  # src/main.cpp
}

# Folders built into one library because their parts call each other both
# ways: inside it, .cpp files may include any of its headers; headers still
# keep the order above.
KNOTS = [
    ['server/lua', 'server/world', 'server/clients', 'server/core'],
]

# Benchmarks are grouped coarsely; each group may use what its top folders reach.
BENCH_GROUPS = {
    'base': ['base/crypto', 'base/chat'],
    'world': ['world/objects'],
    'storage': ['storage'],
    'net': ['net/transport', 'net/http'],
    'content': ['content'],
    'mapgen': ['mapgen'],
    'script': ['script/api'],
    'server': ['server/core'],
    'client': ['client/core', 'client/objects', 'client/game'],
    'gui': ['gui/formspec', 'gui/touch', 'gui/menus'],
    'play': ['play'],
}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_ENDINGS = ('.h', '.hpp', '.cpp', '.c')


def reach(folder):
    """Every folder that `folder` may include from, itself included."""
    seen = set()
    todo = [folder]
    while todo:
        f = todo.pop()
        if f in seen:
            continue
        seen.add(f)
        todo.extend(BELOW.get(f, []))
    return seen


def knot_of(folder):
    for knot in KNOTS:
        if folder in knot:
            return knot
    return []


def header_folder(root, inc):
    """The layer folder of a header written from its root, or None."""
    if inc.startswith('engine/'):
        if os.path.isfile(os.path.join(root, 'engine', 'include', inc)):
            return 'engine'
        return None
    if os.path.isfile(os.path.join(root, 'src', inc)):
        return os.path.dirname(inc)
    return None


def mirrored_folder(rel, known):
    """The src/ folder a tests/ file stands for: its longest known prefix."""
    parts = os.path.dirname(rel).split('/')[1:]
    if parts[:1] == ['engine']:
        return 'engine'
    while parts:
        cand = '/'.join(parts)
        if cand in known:
            return cand
        parts.pop()
    return None


def check(root):
    problems = []
    known = set(BELOW)
    for top in ('engine', 'src', 'tests', 'bench'):
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
            dirnames[:] = sorted(d for d in dirnames if d != 'data')
            for name in sorted(filenames):
                if not name.endswith(SOURCE_ENDINGS):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root)
                problems += check_file(root, rel, path, known)
    return problems


def check_file(root, rel, path, known):
    top = rel.split('/')[0]
    is_header = rel.endswith(('.h', '.hpp'))
    if top == 'engine':
        allowed, knot, own = {'engine'}, [], 'engine'
    elif top == 'src':
        own = os.path.dirname(rel)[len('src/'):]
        if own not in known:
            return [f'{rel}: folder "src/{own}" has no place in the layer order '
                    f'(add it to BELOW in tools/check_layers.py)']
        allowed = reach(own)
        knot = [] if is_header else knot_of(own)
    elif top == 'tests':
        own = mirrored_folder(rel, known)
        # Shared helpers (support/) and test tools serve every level.
        allowed = reach(own) if own is not None else set(known)
        knot = knot_of(own) if own is not None else []
    else:
        group = rel.split('/')[1] if rel.count('/') > 1 else ''
        own = 'bench/' + group
        allowed = set()
        for f in BENCH_GROUPS.get(group, []):
            allowed |= reach(f)
        if not allowed:
            allowed = set(known)
        knot = []
    for f in knot:
        allowed |= reach(f)

    problems = []
    with open(path, encoding='utf-8', errors='replace') as fh:
        for lineno, line in enumerate(fh, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            inc = m.group(1)
            where = f'{rel}:{lineno}'
            if '..' in inc.split('/'):
                problems.append(f'{where}: "{inc}" climbs with "..": write it from its root')
                continue
            if inc.startswith(('tests/', 'bench/')) and top in ('tests', 'bench'):
                if not os.path.isfile(os.path.join(root, inc)):
                    problems.append(f'{where}: "{inc}" names no file of the project')
                continue
            folder = header_folder(root, inc)
            if folder is None:
                problems.append(f'{where}: "{inc}" is not written from its root '
                                f'(src/, engine/include/ or the project root for tests/)')
                continue
            if folder not in allowed:
                problems.append(f'{where}: includes "{inc}" of "{folder or "src"}", which is not '
                                f'below "{own or "src"}" in the layer order')
    return problems


def main(argv):
    return tree_check.run(argv, check, 'layer order: every include points down',
                          'include(s) break the layer order')


if __name__ == '__main__':
    sys.exit(main(sys.argv))
