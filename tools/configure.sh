#!/bin/bash
# Configures build/ (or the folder given as $1) for Ninja
# with ccache, once. Extra arguments after the folder go to CMake.
# A new tree is built with clang where it is installed (tools/packages.txt
# has it): it compiles our code in about three quarters of gcc's time
# (docs/building.md has the figures); CXX=g++ CC=gcc picks gcc. A
# compiler named in CXX (and CC) is used for a new tree; a tree that was
# configured with another one is configured afresh with it, as CMake would
# otherwise keep the compiler of its cache. Without CXX a tree keeps the
# compiler it has.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build}
shift || true
# Relative paths in the cache make hits across checkouts.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
cd "$root"
fresh=()
if [ -f "$dir/build.ninja" ] && [ -n "${CXX:-}" ]; then
	wanted=$(readlink -f "$(command -v "$CXX")")
	cached=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$dir/CMakeCache.txt")
	if [ -n "$cached" ] && [ "$(readlink -f "$cached")" != "$wanted" ]; then
		echo "configure.sh: $dir was configured with $cached; configuring it afresh with $CXX"
		fresh=(--fresh)
	fi
fi
if [ ! -f "$dir/build.ninja" ] && [ -z "${CXX:-}" ] && command -v clang++ > /dev/null; then
	export CC=clang CXX=clang++
fi
if [ ! -f "$dir/build.ninja" ] || [ ${#fresh[@]} -gt 0 ]; then
	cmake "${fresh[@]}" -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
fi
