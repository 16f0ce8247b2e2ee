#!/usr/bin/env python3
"""Refuses README.md and docs/*.md when they name what the tree lacks.

Documents rot silently: a file is moved, a benchmark renamed, an option
dropped, and the text still names it. This reads every link, every
`backtick span` and every line of a code block, and checks:

- links and images to relative targets: the file exists;
- paths written from the checkout's root (their first part is a top-level
  entry of the tree, such as src/, tools/ or builtin/) and include paths
  (world/map/map.h, engine/core/vector3d.h): the file or folder exists;
- bare names of source and script files (server_chat.cpp, check_layers.py):
  a file of that name exists somewhere in the tree;
- programs of a build tree: build*/bench/bench_<name> has a benchmark
  source <name>.cpp, build*/tests/test_<folder> a test folder,
  build*/tests/fuzz_<harness> a harness <harness>.cpp, */bin/voxara the
  program's main;
- docs/architecture.md, where there is one, names every folder of src/
  that holds code, so a reader finds each part from it;
- command-line options: `--name` spans and the options on a code line that
  runs voxara or run.sh are options the program takes.

Paths in the user folder or a world folder (worlds/myworld/map.sqlite) are
not the tree's and are left alone; words with placeholders (<name>, *,
$VAR) too, and spans holding a call (a Lua or C++ expression, whose strings
are examples). Exit status 1 names each document, line and name.

Usage: check_docs.py [project root]
"""
import os
import re
import sys

import tree_check

# Names the documents use that look like tree paths but are not: they lie in
# the user folder, which has folders of the same names as the checkout.
NOT_TREE = {
    'client/recent_servers.json',  # the user folder's list of servers joined
    'opengl_geometry.glsl',        # a shader folder may add one; none of ours does
}

# Options of other programs that the documents name in passing.
OTHER_OPTIONS = {
    'gtest_filter',        # a GoogleTest program
    'benchmark_min_time',  # a Google Benchmark program
    'strip-debug',         # the linker
    'own-display',         # tools/run_whole_programs.py
}

# Bare names with these endings are looked up anywhere in the tree.
SOURCE_ENDINGS = ('.cpp', '.h', '.py', '.sh', '.md', '.lua', '.glsl', '.cmake', '.js')

LINK = re.compile(r'!?\[[^\]]*\]\(([^)\s]+)\)')
SPAN = re.compile(r'`([^`\n]+)`')
OPTION = re.compile(r'(?<![\w-])--([a-z][a-z0-9_-]*)')
PLACEHOLDER = re.compile(r'[<>*{}$|]|\.\.\.')


def documents(root):
    docs = ['README.md']
    docs_dir = os.path.join(root, 'docs')
    if os.path.isdir(docs_dir):
        docs += sorted('docs/' + n for n in os.listdir(docs_dir) if n.endswith('.md'))
    return docs


def program_options(root):
    """The options voxara takes, from its command-line table."""
    path = os.path.join(root, 'src', 'app', 'startup.cpp')
    with open(path, encoding='utf-8') as fh:
        return set(re.findall(r'\badd\("([a-z0-9-]+)"', fh.read()))


class Tree:
    def __init__(self, root):
        self.root = root
        self.top = set(os.listdir(root)) - {'.git'}
        self.names = set()
        for dirpath, dirnames, filenames in os.walk(root):
            dirnames[:] = [d for d in dirnames if d != '.git' and not d.startswith('build')]
            for n in filenames:
                self.names.add(n)

    def exists(self, rel):
        return os.path.exists(os.path.join(self.root, rel))

    def has_file(self, name):
        return name in self.names


def is_build_tree(part):
    return part == 'build' or part.startswith('build-')


def check_build_output(tree, path):
    """None when the build path names something the tree makes, else why not."""
    parts = path.rstrip('/').split('/')
    name = parts[-1]
    if len(parts) >= 3 and parts[1] == 'bench' and name.startswith('bench_'):
        src = name[len('bench_'):] + '.cpp'
        return None if tree.has_file(src) else f'no benchmark source {src} for {path}'
    if len(parts) >= 3 and parts[1] == 'tests' and name.startswith('test_'):
        folder = name[len('test_'):].replace('_', '/')
        return None if tree.exists('tests/' + folder) else f'no test folder tests/{folder} for {path}'
    if len(parts) >= 3 and parts[1] == 'tests' and name.startswith('fuzz_'):
        src = name[len('fuzz_'):] + '.cpp'
        return None if tree.has_file(src) else f'no fuzz harness {src} for {path}'
    if parts[-2:] == ['bin', 'voxara']:
        return None if tree.exists('src/main.cpp') else f'no program for {path}'
    return None  # other outputs of a build: logs, caches, whole trees


def check_path(tree, word):
    """None when the word is fine (or not a tree path), else why not."""
    word = word.lstrip('"\'(').rstrip('"\'(),;:.')
    if '=' in word:
        word = word.split('=', 1)[1].strip('"\'')
    if not word or PLACEHOLDER.search(word) or word.startswith(('/', '~', '-', 'http', '#')):
        return None
    if word in NOT_TREE:
        return None
    if '/' not in word:
        if word.startswith('.'):
            return None  # a file ending (".cpp files"), not a name
        if word.endswith(SOURCE_ENDINGS) and not tree.has_file(word) and not tree.exists(word):
            return f'no file named {word} in the tree'
        return None
    # ./build/bin/voxara is a build tree's program like build/bin/voxara:
    # what it names depends on the sources, not on where a tree was built.
    if word.startswith('./') and is_build_tree(word[2:].split('/')[0]):
        word = word[2:]
    first = word.split('/')[0]
    if first in ('.', '..'):
        return None if tree.exists(word) else f'{word} does not exist'
    if is_build_tree(first):
        return check_build_output(tree, word)
    for base in ('', 'src/', 'engine/include/'):
        if tree.exists(base + word):
            return None
    if first in tree.top:
        return f'{word} does not exist'
    return None  # a path in the user folder or a world


def check_options(options, text, where):
    problems = []
    for opt in OPTION.findall(text):
        if opt not in options and opt not in OTHER_OPTIONS:
            problems.append(f'{where}: --{opt} is not an option of voxara')
    return problems


def check_code_line(tree, options, line, where):
    problems = []
    words = line.split()
    # Leading VAR=value assignments set the environment of the command.
    while words and re.match(r'^[A-Z_][A-Z0-9_]*=', words[0]):
        words.pop(0)
    if not words:
        return problems
    command = words[0]
    if command.startswith('#'):
        return problems
    for w in words:
        if w.startswith('#'):
            break  # the rest is a comment
        why = check_path(tree, w)
        if why:
            problems.append(f'{where}: {why}')
    if command.endswith(('voxara', 'run.sh')):
        code = line.split(' #', 1)[0]
        problems += check_options(options, code, where)
    return problems


def check_document(tree, options, rel):
    problems = []
    doc_dir = os.path.dirname(rel)
    with open(os.path.join(tree.root, rel), encoding='utf-8') as fh:
        lines = fh.read().split('\n')
    in_code = False
    for lineno, line in enumerate(lines, 1):
        where = f'{rel}:{lineno}'
        if line.lstrip().startswith('```'):
            in_code = not in_code
            continue
        if in_code:
            problems += check_code_line(tree, options, line, where)
            continue
        for target in LINK.findall(line):
            if re.match(r'^[a-z]+:', target) or target.startswith('#'):
                continue
            path = os.path.normpath(os.path.join(doc_dir, target.split('#')[0]))
            if not tree.exists(path):
                problems.append(f'{where}: the link to {target} leads nowhere')
        for span in SPAN.findall(line):
            if span.startswith('--'):
                problems += check_options(options, span.split()[0], where)
                continue
            if '(' in span:
                continue  # an expression of Lua or C++, its strings examples
            for w in span.split():
                why = check_path(tree, w)
                if why:
                    problems.append(f'{where}: {why}')
    return problems


def code_folders(root):
    """The folders of src/ that hold source files, as src/<folder>/."""
    folders = []
    for dirpath, dirnames, filenames in os.walk(os.path.join(root, 'src')):
        dirnames.sort()
        if dirpath != os.path.join(root, 'src') and any(n.endswith(('.cpp', '.h')) for n in filenames):
            folders.append(os.path.relpath(dirpath, root) + '/')
    return folders


def check_architecture(root):
    path = os.path.join(root, 'docs', 'architecture.md')
    if not os.path.isfile(path):
        return []
    with open(path, encoding='utf-8') as fh:
        text = fh.read()
    return [f'docs/architecture.md: names no folder `{f}`' for f in code_folders(root)
            if f'`{f}`' not in text]


def check(root):
    tree = Tree(root)
    options = program_options(root)
    problems = []
    for rel in documents(root):
        problems += check_document(tree, options, rel)
    return problems + check_architecture(root)


def main(argv):
    return tree_check.run(argv, check, 'documents: every name they give is in the tree',
                          'name(s) in the documents are not in the tree')


if __name__ == '__main__':
    sys.exit(main(sys.argv))
