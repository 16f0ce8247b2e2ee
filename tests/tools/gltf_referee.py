#!/usr/bin/env python3
"""Outside referees for the glTF fixtures of gltf_fixtures.py: the Khronos
glTF validator (npm package gltf-validator, run with node) must find no
error in every fixture written to be valid and flag every fixture written
to be invalid; Assimp must import the valid ones. The engine's own reader
is tested on the same fixtures by tests/engine/scene/gltf_fixture_test.cpp.

Usage: gltf_referee.py NPM_PREFIX WORK_DIR
NPM_PREFIX is where the validator is installed when it is missing (npm's
--prefix), from the version and checksum of gltf_validator/package-lock.json.
Exits 77 (skipped) when neither the validator nor npm is there.
"""
import json
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import gltf_fixtures  # noqa: E402

VALIDATOR = 'gltf-validator@2.0.0-dev.3.10'
SKIP = 77
# The validator reports enumeration values it does not know as warnings, so
# that files of later versions still load; for the fixtures written with a
# wrong value, that warning is the verdict.
UNKNOWN_ENUM_WARNING = 'VALUE_NOT_IN_LIST'


def validator_module(prefix):
    """The validator as the committed lock file names it: npm ci refuses a
    package whose bytes differ from the recorded sha512, so what runs is
    what was reviewed, whatever the registry serves."""
    module = os.path.join(prefix, 'node_modules', 'gltf-validator')
    lock_dir = os.path.join(HERE, 'gltf_validator')
    installed_lock = os.path.join(prefix, 'package-lock.json')
    with open(os.path.join(lock_dir, 'package-lock.json'), 'rb') as f:
        wanted_lock = f.read()
    if os.path.isfile(os.path.join(module, 'index.js')) and os.path.isfile(installed_lock):
        with open(installed_lock, 'rb') as f:
            if f.read() == wanted_lock:
                return module
    npm = shutil.which('npm')
    if not npm or not shutil.which('node'):
        print('skipped: node and npm are needed for the glTF validator')
        sys.exit(SKIP)
    shutil.rmtree(prefix, ignore_errors=True)
    os.makedirs(prefix)
    for name in ('package.json', 'package-lock.json'):
        shutil.copyfile(os.path.join(lock_dir, name), os.path.join(prefix, name))
    try:
        subprocess.run([npm, 'ci', '--ignore-scripts', '--no-audit', '--no-fund', '--prefix', prefix],
                       check=True, capture_output=True, text=True, timeout=600)
    except (subprocess.CalledProcessError, subprocess.TimeoutExpired) as e:
        # The registry out of reach is no fault of the reader; a package
        # that fails its checksum is not run either.
        print('skipped: npm could not install %s: %s' % (VALIDATOR, getattr(e, 'stderr', '') or e))
        sys.exit(SKIP)
    return module


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    module = validator_module(sys.argv[1])
    work = sys.argv[2]
    shutil.rmtree(work, ignore_errors=True)
    gltf_fixtures.write_all(work)
    with open(os.path.join(work, 'manifest.json')) as f:
        manifest = json.load(f)

    files = [os.path.join(work, m['file']) for m in manifest]
    out = subprocess.run(['node', os.path.join(HERE, 'gltf_validate.js'), module] + files,
                         check=True, capture_output=True, text=True, timeout=600).stdout
    reports = {r['file']: r for r in map(json.loads, out.splitlines())}

    passed = failed = 0

    def verdict(ok, what):
        nonlocal passed, failed
        if ok:
            passed += 1
        else:
            failed += 1
            print('FAILED: ' + what)

    for m in manifest:
        r = reports[m['file']]
        flagged = r['errors'] > 0 or UNKNOWN_ENUM_WARNING in r['warnings']
        note = ' (known divergence: %s)' % m['divergence'] if m['divergence'] else ''
        if m['schema_valid']:
            verdict(r['errors'] == 0, '%s: the validator found errors %s%s' % (m['file'], r['codes'], note))
        else:
            verdict(flagged, '%s: the validator found nothing wrong%s' % (m['file'], note))

    assimp = shutil.which('assimp')
    if not assimp:
        print('FAILED: assimp (Debian assimp-utils) is not installed')
        failed += 1
    else:
        for m in manifest:
            if not (m['schema_valid'] and m['expect'] == 'document'):
                continue
            run = subprocess.run([assimp, 'info', os.path.join(work, m['file'])],
                                 capture_output=True, text=True, timeout=120)
            if m['assimp_refuses']:
                # Assimp's own limit: say so, and notice when it goes away.
                print('assimp refuses %s: %s' % (m['file'], m['assimp_refuses']))
                verdict(run.returncode != 0, '%s: Assimp imports it now; drop its note' % m['file'])
            else:
                verdict(run.returncode == 0, '%s: Assimp did not import it: %s' % (
                    m['file'], (run.stdout + run.stderr).strip().splitlines()[-1:]))

    print('%d passed, %d failed' % (passed, failed))
    sys.exit(1 if failed else 0)


if __name__ == '__main__':
    main()
