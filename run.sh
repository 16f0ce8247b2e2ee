#!/bin/bash
# Installs what is missing, builds and runs build/bin/voxara with the arguments;
# with none, the main job: a dedicated server on a world of our own game
# (a new one in the user folder the first time, SQLite3 storage by default).
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
tools/configure.sh build
CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1 cmake --build build --target voxara
if [ $# -eq 0 ]; then
	set -- --server --gameid stonefield
fi
exec build/bin/voxara "$@"
