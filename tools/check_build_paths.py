#!/usr/bin/env python3
"""Fails when a built file names the checkout folder.

Usage: check_build_paths.py <checkout folder> <file>...

The program and its libraries must be the same from any checkout folder:
source paths in assertion texts and debug information are relative. Test
programs are not checked: they are told where the checkout is on purpose,
to find their data.
"""
import os
import sys


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    # The folder as CMake was given it, and without symbolic links.
    roots = {os.fsencode(p.rstrip('/') + '/')
             for p in (os.path.abspath(argv[1]), os.path.realpath(argv[1]))}
    bad = 0
    for path in argv[2:]:
        with open(path, 'rb') as f:
            data = f.read()
        for root in roots:
            count = data.count(root)
            if not count:
                continue
            at = data.find(root)
            end = data.find(b'\0', at)
            sample = data[at:end if 0 <= end - at < 300 else at + 300]
            print(f'{path}: names the checkout folder {count} times, '
                  f'first as {sample.decode(errors="replace")!r}')
            bad += 1
            break
    if bad:
        return 1
    print(f'{len(argv) - 2} files name no checkout folder')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
