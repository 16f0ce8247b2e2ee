#!/bin/bash
# Installs what is missing, builds and runs build/bin/voxara with the arguments;
# with none, the game's main menu when there is a display to open it on, and
# otherwise a dedicated server on a world of our own game (a new one in the
# user folder the first time, SQLite3 storage by default).
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
tools/configure.sh build
CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1 cmake --build build --target voxara
if [ $# -eq 0 ]; then
	if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
		echo "Opening the game's main menu on ${DISPLAY:-${WAYLAND_DISPLAY}}."
	else
		echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set), so the game" \
			"window cannot open: starting a dedicated server of our game" \
			"(stonefield) instead. The log below names its world folder and the" \
			"address and port it listens on; stop it with Ctrl+C (it saves the" \
			"world, then exits). To play, run ./run.sh from a desktop session," \
			"or join this server from one with Join game in the menu."
		set -- --server --gameid stonefield
	fi
elif [ "$1" = --help ]; then
	echo "Usage: ./run.sh [options]"
	echo "Builds and runs build/bin/voxara with the options; with none, the game's"
	echo "main menu when DISPLAY or WAYLAND_DISPLAY is set, else as"
	echo "  ./run.sh --server --gameid stonefield"
	echo "a dedicated server of our game on the world in worlds/ of the user folder."
	echo
fi
exec build/bin/voxara "$@"
