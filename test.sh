#!/bin/bash
# Installs what is missing, builds everything (tests and benchmarks) and
# runs every test; then the thread-heavy suites again under ThreadSanitizer,
# and the memory-heavy ones under AddressSanitizer, LeakSanitizer and UBSan.
# Each build tree has its own executable (build/bin, build-tsan/bin,
# build-asan/bin).
#
# The sanitizer trees and the benchmarks compile in the background at the
# lowest CPU priority, from the main build on: they take what the main
# build and the suites leave idle (a suite waits on sockets, child
# processes and timers), and the tests still get the processor whenever
# they want it.
set -euo pipefail
cd "$(dirname "$0")"
# Each phase's wall and processor time: printed at the end, however the run
# ends, and kept in build/test-times.txt.
source tools/phase-times.sh
run_start_ms=$(phase_now_ms)
VX_PHASE_LOG=$(mktemp)
export VX_PHASE_LOG
background=
report_times() {
	local status=$?
	if [ -n "$background" ]; then
		kill -- -"$background" 2>/dev/null || true
		wait "$background" 2>/dev/null || true
	fi
	local table
	table=$(phase_report $(( $(phase_now_ms) - run_start_ms )) \
		$(( $(phase_child_ticks) * 1000 / vx_clock_ticks )))
	printf '\n%s\n' "$table"
	if [ -d build ]; then
		printf '%s\n' "$table" > build/test-times.txt
	fi
	rm -f "$VX_PHASE_LOG"
	if [ -n "${run_tmp:-}" ]; then
		rm -rf "$run_tmp"
	fi
	exit "$status"
}
trap report_times EXIT
phase "install packages" tools/install-deps.sh
phase "locale" tools/test-locale.sh
# Every #include points down the layer order; fails naming the file and line.
phase "layer check" python3 tools/check_layers.py
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
# The tests make their folders under $TMPDIR and remove them, but a death
# test's child (it runs the test's fixture again and dies in it) and a run
# stopped half-way cannot: this run's folders go in one folder of its own,
# removed when the run ends however it ends.
# Open to all like /tmp: some tests run a program as another user.
run_tmp=$(mktemp -d)
chmod 1777 "$run_tmp"
export TMPDIR="$run_tmp"
jobs=$(nproc)
asan_env=(ASAN_OPTIONS=detect_stack_use_after_return=1
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1)

# The benchmarks are only built here, to show that they still compile and
# link: without optimisation, and each folder's together in one program,
# in batches: a sixth of the processor time of a program each
# (such programs refuse to run; see docs/building.md).
configure_trees() {
	# A function run as a phase runs without errexit: each step says
	# whether to go on.
	tools/configure.sh build -DVX_BENCH_CODE_FLAGS="-O0 -g0" -DVX_BENCH_BUILD_CHECK=ON \
		-DVX_WERROR=ON || return
	# Every tree is built with clang (configure.sh's default where it is
	# installed, named here for the sanitizer trees, which need it): it
	# takes about a quarter less processor time than gcc (test code at -O0,
	# the libraries at -O1 under ThreadSanitizer and at -O0 under
	# AddressSanitizer); docs/building.md has the figures.
	CC=clang CXX=clang++ tools/configure.sh build-tsan -DVX_TSAN=ON -DVX_BUILD_BENCH=OFF || return
	CC=clang CXX=clang++ tools/configure.sh build-asan -DVX_ASAN=ON -DVX_BUILD_BENCH=OFF
}
phase "configure" configure_trees

# The background builds, in the order their results are needed; each tree
# marks itself done. A session of its own, so that leaving early (a failed
# suite) stops every compiler it started. They start with the main build,
# whose links and last units leave a core idle now and then; the
# benchmarks, in the main tree, wait for it to end.
rm -f build/.built build/.tests-built build-tsan/.built build-asan/.built
setsid bash -c "
	set -e
	source tools/phase-times.sh
	# Where the kernel groups the processor by session (autogroup, on by
	# default), nice only ranks processes within their session, and a new
	# session weighs as much as each test program: the session itself
	# takes the lowest weight, or the compilers take a core from the suites.
	{ echo 19 > /proc/\$\$/autogroup; } 2>/dev/null || true
	phase 'ThreadSanitizer build (background)' nice -n 19 cmake --build build-tsan -j $jobs --target vx_tests
	touch build-tsan/.built
	phase 'AddressSanitizer build (background)' nice -n 19 cmake --build build-asan -j $jobs --target vx_tests
	touch build-asan/.built
	while [ ! -e build/.tests-built ]; do sleep 2; done
	phase 'benchmark build (background)' nice -n 19 cmake --build build -j $jobs --target vx_benchmarks
	touch build/.built
" > build/background-build.log 2>&1 &
background=$!
phase "main build" cmake --build build -j "$jobs" --target vx_tests
touch build/.tests-built

# Waits until the background has built tree $1; fails with its log if the
# background stopped first.
wait_for_tree() {
	while [ ! -e "$1/.built" ]; do
		if ! kill -0 "$background" 2>/dev/null; then
			[ -e "$1/.built" ] && return 0
			cat build/background-build.log
			echo "test.sh: the build of $1 failed (log above)" >&2
			return 1
		fi
		sleep 2
	done
}

# Tests labelled gl need an X display: they share one virtual X server,
# drawn by Mesa's software renderer. By default an X server resets whenever
# its last client leaves and refuses connections meanwhile (one in twenty
# under a tight loop), so a test starting just as the previous one ended
# could not open its window; -noreset keeps the server steady.
xvfb_screen="-screen 0 1280x1024x24 -noreset"
xvfb=(xvfb-run -a -s "$xvfb_screen")
# The plain tree's programs run whole, every suite of a program in one
# process, so that a suite that leaves something behind for a later one
# (an environment variable, a global, a window, a library set up once per
# process) fails here; CTest's one process per suite would hide it. The
# sanitizer trees below run one process per suite, as CTest does. Whole
# programs also start a tenth as many processes: the non-display programs
# took a fifth less processor time than under CTest. Each program's whole
# output is kept in build/test-output/. Twice as many programs as cores
# run at once: most of these programs' time is waiting (for a server
# process, a time-out, a packet), and a program that waits held one of
# only two places on a two-core machine.
phase "main suite" python3 tools/run_whole_programs.py build --jobs $(( 2 * jobs )) \
	--exclude-label gl --output-dir build/test-output
# The display programs the same way, each with a virtual X server of its
# own: what they would take turns on (the display's selections, keyboard
# layout and focus) is then theirs alone, and they run side by side. One
# after another on the one display they kept little more than one core
# busy (538 CPU s in 477 s on the fifteen-core machine).
phase "display suite" env LIBGL_ALWAYS_SOFTWARE=1 \
	python3 tools/run_whole_programs.py build --jobs "$jobs" --label gl --output-dir build/test-output \
	--own-display "$xvfb_screen"

phase "waiting for the ThreadSanitizer build" wait_for_tree build-tsan
# TSan needs a fixed address layout on kernels with high mmap entropy.
phase "ThreadSanitizer suite" setarch "$(uname -m)" -R \
	ctest --test-dir build-tsan --output-on-failure -j "$jobs"

phase "waiting for the AddressSanitizer build" wait_for_tree build-asan
# Any report (a bad access, a leak at exit, undefined behaviour) fails the
# test. LuaJIT needs no allowance: its states are closed, its memory freed.
phase "AddressSanitizer suite" env "${asan_env[@]}" \
	ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE '^gl$'
phase "AddressSanitizer display suite" env "${asan_env[@]}" LIBGL_ALWAYS_SOFTWARE=1 \
	"${xvfb[@]}" ctest --test-dir build-asan --output-on-failure -j "$jobs" -L '^gl$'

# The benchmark programs are not run here, only built. The background
# builds only them: a plain build of the tree could re-link a test program
# while its suite runs. Anything else the tree holds is built last.
phase "waiting for the benchmark build" wait_for_tree build
wait "$background"
background=
phase "rest of the main tree" cmake --build build -j "$jobs"
