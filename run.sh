#!/bin/bash
# Installs what is missing, builds and runs build/bin/voxara with the arguments.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
tools/configure.sh build
CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1 cmake --build build --target voxara
exec build/bin/voxara "$@"
