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
	echo "Starting a dedicated server of our game (stonefield); the log below" \
		"names its world folder and the address and port it listens on." \
		"Stop it with Ctrl+C: it saves the world, then exits."
	set -- --server --gameid stonefield
elif [ "$1" = --help ]; then
	echo "Usage: ./run.sh [options]"
	echo "Builds and runs build/bin/voxara with the options; with none, as"
	echo "  ./run.sh --server --gameid stonefield"
	echo "a dedicated server of our game on the world in worlds/ of the user folder."
	echo
fi
exec build/bin/voxara "$@"
