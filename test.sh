#!/bin/bash
# Installs what is missing, builds everything (tests and benchmarks) and
# runs every test; then the thread-heavy suites again under ThreadSanitizer,
# and the memory-heavy ones under AddressSanitizer, LeakSanitizer and UBSan.
# Each build tree has its own executable (build/bin, build-tsan/bin,
# build-asan/bin).
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
tools/test-locale.sh
# Every #include points down the layer order; fails naming the file and line.
python3 tools/check_layers.py
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
jobs=$(nproc)

tools/configure.sh build
cmake --build build -j "$jobs"
# Tests labelled gl need an X display: they share one virtual X server,
# drawn by Mesa's software renderer.
(cd build && ctest --output-on-failure -j "$jobs" -LE '^gl$')
(cd build && xvfb-run -a env LIBGL_ALWAYS_SOFTWARE=1 ctest --output-on-failure -j "$jobs" -L '^gl$')

tools/configure.sh build-tsan -DVX_TSAN=ON -DVX_BUILD_BENCH=OFF
cmake --build build-tsan -j "$jobs" --target vx_tsan_tests
# TSan needs a fixed address layout on kernels with high mmap entropy.
(cd build-tsan && setarch "$(uname -m)" -R ctest --output-on-failure -j "$jobs")

tools/configure.sh build-asan -DVX_ASAN=ON -DVX_BUILD_BENCH=OFF
cmake --build build-asan -j "$jobs" --target vx_asan_tests
# Any report (a bad access, a leak at exit, undefined behaviour) fails the
# test. LuaJIT needs no allowance: its states are closed, its memory freed.
(cd build-asan && ASAN_OPTIONS=detect_stack_use_after_return=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	ctest --output-on-failure -j "$jobs" -LE '^gl$')
(cd build-asan && ASAN_OPTIONS=detect_stack_use_after_return=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 LIBGL_ALWAYS_SOFTWARE=1 \
	xvfb-run -a ctest --output-on-failure -j "$jobs" -L '^gl$')
