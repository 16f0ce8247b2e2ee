#!/bin/bash
# Configures build/ (or the folder given as $1) for Ninja
# with ccache, once. Extra arguments after the folder go to CMake.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build}
shift || true
# Relative paths in the cache make hits across checkouts.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
cd "$root"
if [ ! -f "$dir/build.ninja" ]; then
	cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
fi
